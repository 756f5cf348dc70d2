#!/usr/bin/env bash
# Measures what a user of MorvikCalib feels and prints one table: each figure
# beside a reference measured in the same run, and their ratio (medians of
# several runs). The screens' and the parser's own figures follow it.
#
# Installs what is missing, builds a Release build into build-bench/, starts
# an Xvfb server of its own and runs the benchmarks in an IPC namespace of
# their own (unshare --ipc), where they start the substitute daemon, so they
# meet no one else's display or shared memory. Whatever it starts it stops.
#
#   bash scripts/bench.sh [--runs N]    (N runs of each measure, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

runs=5
if [ $# -gt 0 ]; then
  if [ $# -ne 2 ] || [ "$1" != "--runs" ]; then
    echo "usage: bash scripts/bench.sh [--runs N]" >&2
    exit 2
  fi
  runs=$2
fi

bash scripts/deps.sh >&2
build="$root/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESS_TESTS=OFF -DTESS_BENCH=ON >&2
cmake --build "$build" -j"$(nproc)" \
  --target user_costs_bench reference_dialog MorvikCalib tessiva-sim screens_bench linz_draw_bench port_bench >&2

work=$(mktemp -d /tmp/morvikcalib-bench.XXXXXX)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display and names it once it accepts
# connections. -noreset: the screens' figures each open and close a connection.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.err" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# Only root makes an IPC namespace outright; another user makes it inside a
# user namespace of their own.
ipc_namespace=(unshare --ipc)
[ "$(id -u)" -eq 0 ] || ipc_namespace+=(--map-root-user)
"${ipc_namespace[@]}" "$build/bench/user_costs_bench" --runs "$runs"

echo
echo "Figures of the screens on the receive thread and of the packet parser (no reference):"
"$build/bench/screens_bench" --benchmark_min_time=0.5
"$build/bench/linz_draw_bench" --benchmark_min_time=0.5
"$build/bench/port_bench"
