#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs every test:
#   1. the normal build and all tests (the X tests start their own Xvfb),
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build and its tests
#      (all but the Qt front end's, which it does not build: TESS_GUI=OFF),
#   3. a ThreadSanitizer build and the tests of the controller port and of the
#      screens (their three threads share one X connection); the Qt program's
#      tests are left out, since Qt's libraries are not instrumented,
#   4. each fuzz target for a short, bounded time.
# Each test case runs in an IPC namespace of its own (the test program moves
# itself into one first, inside a user namespace of its own when not run as
# root), so the tests neither see nor leave behind shared memory of the
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

jobs=$(nproc)
# Most of a test's time is spent waiting (the request engine's ticks and
# time-outs, the screens' idle end, X round trips), not computing: twice as
# many tests as cores keep the cores busy.
test_jobs=$((jobs * 2))
fuzz_seconds=${TESS_FUZZ_SECONDS:-20}
passed=0
failed=0
log_dir="$root/build-logs"
mkdir -p "$log_dir"

# Runs ctest in a build tree and adds its counts to the totals.
run_ctest() {
  local name=$1; shift
  local log="$log_dir/ctest-$name.log"
  set +e
  ctest --output-on-failure -j"$test_jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "ctest ($name) ran no test" >&2
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then failed=$((failed + 1)); fi
}

echo "=== normal build ==="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
run_ctest normal --test-dir build

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer ==="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTESS_SANITIZE=address,undefined -DTESS_GUI=OFF -DTESS_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest asan --test-dir build-asan

echo "=== ThreadSanitizer (controller port, screens) ==="
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTESS_SANITIZE=thread -DTESS_GUI=OFF -DTESS_BENCH=OFF
cmake --build build-tsan -j"$jobs"
# One expression: -L given twice would ask for tests carrying both labels.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan --test-dir build-tsan -L '^(port|calib)$'
# The in-process daemon stand-in that the port's tests talk to, with its
# receive side on a thread of its own.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest tsan-standin --test-dir build-tsan -R '^InprocDaemon\.'

echo "=== fuzzing, ${fuzz_seconds} s per target ==="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESS_FUZZ=ON -DTESS_GUI=OFF -DTESS_BENCH=OFF
for t in fuzz_parser fuzz_ring; do
  cmake --build build-fuzz -j"$jobs" --target "$t"
  mkdir -p "build-fuzz/corpus/$t"
  if (cd build-fuzz && "./tests/fuzz/$t" -max_total_time="$fuzz_seconds" -print_final_stats=1 "corpus/$t" >"$log_dir/fuzz-$t.log" 2>&1); then
    echo "fuzz $t: no crash in ${fuzz_seconds} s"
    passed=$((passed + 1))
  else
    echo "fuzz $t: FAILED (see $log_dir/fuzz-$t.log)"
    tail -n 40 "$log_dir/fuzz-$t.log"
    failed=$((failed + 1))
  fi
done

echo "all suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
