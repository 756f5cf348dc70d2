#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [ ! -x build/app/MorvikCalib ]; then
  echo "The front end is not built yet." >&2
  exit 1
fi
exec build/app/MorvikCalib "$@"
