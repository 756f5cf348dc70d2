#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing (as root).
#
#   bash scripts/deps.sh run    what scripts/run.sh needs: the build tools, Qt,
#                               the X libraries, and the X server and X tools
#                               of its scripted run without a display
#   bash scripts/deps.sh        all of that and what the tests, the fuzz
#                               targets and the benchmarks need
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools
  libx11-dev
  xvfb xdotool x11-utils xfonts-base imagemagick
  util-linux
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libxtst-dev libxcb1-dev
  clang llvm
  procps
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: bash scripts/deps.sh [run]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
