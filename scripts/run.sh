#!/usr/bin/env bash
# Builds MorvikCalib and runs it.
#
#   With a display and the Tessiva daemon running: starts the tool.
#   With a display and no daemon: starts the substitute daemon (tessiva-sim)
#     with one simulated controller, then the tool; touches are played by
#     writing commands into the simulator's control pipe (printed below).
#   Without a display: runs everything on a private Xvfb server and plays a
#     scripted 9-point calibration: clicks "9Pts Cal", lets the simulator touch
#     the nine targets, prints the outcome and the EEPROM image the controller
#     now holds, saves a screenshot and closes the tool again. The script
#     fails when the tool's box does not say "9Pts Calibration is ok.".
#
# It builds a Release build of the tool, the substitute daemon and the text
# recorder into build-run/ (the tests build into build/), and installs only
# the packages these need.
#
# Whatever the script starts it also stops. Arguments are passed to the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh run
build="$root/build-run"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESS_TESTS=OFF -DTESS_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target MorvikCalib tessiva-sim text_recorder

tool="$build/app/MorvikCalib"
sim="$build/sim/tessiva-sim"
# Records the texts the tool shows (labels, message boxes) as it hands them to
# the toolkit: its widgets are no X windows, so nothing outside can read them.
recorder="$build/tools/libtext_recorder.so"
# The dialog's title: "MorvikCalib v" and the build's project version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dialog_name="^MorvikCalib v${version//./\\.}\$"
table_key=0x0132b408   # the daemon's device table, key 20100104

work=$(mktemp -d /tmp/morvikcalib-run.XXXXXX)
sim_pid=""
xvfb_pid=""
tool_pid=""

cleanup() {
  if [ -n "$tool_pid" ] && kill -0 "$tool_pid" 2>/dev/null; then
    kill "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    echo quit > "$work/control" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it succeeds; fails after the given seconds.
wait_until() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  for _ in $(seq "$tries"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

visible_window() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1
}

window_up() {
  [ -n "$(visible_window "$1")" ]
}

window_gone() {
  [ -z "$(visible_window "$1")" ]
}

dialog_or_error_up() {
  window_up "$dialog_name" || window_up '^Error$'
}

# Clicks a button of the dialog by its text. Where the buttons lie is kept in
# one place, tests/support/dialog_geometry.h (one {"text", x, y}, a line),
# which the tests check against the dialog's real layout.
click_button() {
  local spot
  spot=$(awk -F '"' -v text="$2" '$2 == text { gsub(/[^0-9,]/, "", $3); split($3, n, ","); print n[2], n[3] }' \
    "$root/tests/support/dialog_geometry.h")
  if ! [[ "$spot" =~ ^[0-9]+\ [0-9]+$ ]]; then
    echo "No position for the button \"$2\" in tests/support/dialog_geometry.h." >&2
    return 1
  fi
  # shellcheck disable=SC2086
  xdotool mousemove --sync --window "$1" $spot click 1
}

# The text of the last message box the tool showed, with the given title
# (the recorder writes "box<TAB>title<TAB>text", line feeds as \n).
box_text() {
  awk -F '\t' -v title="$1" '$1 == "box" && $2 == title { text = $3 } END { print text }' \
    "$work/texts" 2>/dev/null | sed -e 's/\\n$//' -e 's/\\n/ /g'
}

# The labels of the dialog's hardware box, as "Active Device: <node>, ...".
hardware_labels() {
  awk -F '\t' '$1 == "label" { n++; printf "%s%s", sep, $2; sep = (n % 2) ? " " : ", " }' \
    "$work/texts" 2>/dev/null
}

# --- the daemon ------------------------------------------------------------
# A running daemon keeps its device table attached. A table that nobody has
# attached is what the tool leaves behind when it ran without a daemon; it
# would keep the simulator from publishing its own, so it goes.
daemon_present=0
table=$(ipcs -m | awk -v key="$table_key" 'tolower($1) == key { print $2, $6 }')
if [ -n "$table" ]; then
  read -r table_id table_attached <<<"$table"
  if [ "$table_attached" -gt 0 ]; then
    daemon_present=1
    echo "A touch driver daemon is running (device table attached by $table_attached process(es))."
  else
    echo "Removing a device table that no daemon holds (left by an earlier run)."
    ipcrm -m "$table_id"
  fi
fi

start_simulator() {
  # A controller whose panel is a little off, so that the calibration has
  # something to correct.
  "$sim" --node /dev/ttyS0 --eeprom "$work/eeprom.txt" --log "$work/sim.log" \
    --control "$work/control" --no-stdin \
    --panel-x 1.04,-30,5 --panel-y 0.97,25,-4 >"$work/sim.out" 2>&1 &
  sim_pid=$!
  if ! wait_until 10 grep -q ready "$work/sim.out"; then
    echo "The substitute daemon did not start:" >&2
    cat "$work/sim.out" >&2
    exit 1
  fi
  echo "Substitute daemon started: one simulated controller on /dev/ttyS0."
}

print_eeprom() {
  local words=()
  # shellcheck disable=SC2207
  words=($(sed -e 's/#.*//' "$work/eeprom.txt"))
  if [ "${#words[@]}" -ne 64 ]; then
    echo "The controller's EEPROM image could not be read." >&2
    return 1
  fi
  echo "EEPROM image held by the controller (64 words, hexadecimal):"
  local row col sum=$((0x55))
  for row in $(seq 0 8 56); do
    printf '  %02d:' "$row"
    for col in $(seq 0 7); do
      printf ' %04X' "$((words[row + col]))"
    done
    printf '\n'
  done
  for i in $(seq 0 62); do sum=$(((sum + words[i]) & 0xFFFF)); done
  echo "  words 0-7: corners; 8-32: 5 x 5 residual table; 33-40: raw corners; 63: checksum"
  if [ "$sum" -eq "$((words[63]))" ]; then
    echo "  checksum $(printf '%04X' "$sum"): good"
  else
    echo "  checksum: word 63 is $(printf '%04X' "$((words[63]))"), expected $(printf '%04X' "$sum")"
  fi
}

# --- with a display ----------------------------------------------------------
if [ -n "${DISPLAY:-}" ]; then
  if [ "$daemon_present" -eq 1 ]; then
    trap - EXIT
    rm -rf "$work"
    exec "$tool" "$@"
  fi
  start_simulator
  echo "Touches for the simulated controller (from another terminal), e.g.:"
  echo "  echo 'calibrate 9' > $work/control      # after pressing \"9Pts Cal\""
  echo "  echo 'stroke 0 200 200 1800 1800' > $work/control   # in the draw test"
  status=0
  "$tool" "$@" || status=$?
  echo "MorvikCalib ended with status $status."
  exit 0
fi

# --- without a display: a scripted 9-point calibration on Xvfb ------------------
display_number=""
for n in $(seq 90 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display_number=$n
    break
  fi
done
if [ -z "$display_number" ]; then
  echo "No free X display number for Xvfb." >&2
  exit 1
fi
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
if ! wait_until 20 xdpyinfo; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.out" >&2
  exit 1
fi
echo "No display: running on Xvfb $DISPLAY (1024 x 768)."

if [ "$daemon_present" -eq 0 ]; then
  start_simulator
fi

LD_PRELOAD="$recorder${LD_PRELOAD:+ $LD_PRELOAD}" MORVIK_TEXT_LOG="$work/texts" \
  "$tool" "$@" >"$work/tool.out" 2>&1 &
tool_pid=$!
shots="$build/screenshots"
mkdir -p "$shots"

wait_until 30 dialog_or_error_up || true
if window_up '^Error$'; then
  import -window root "$shots/run-no-device.png"
  echo "MorvikCalib found no device: \"$(box_text Error)\" (screenshot: $shots/run-no-device.png)"
  exit 1
fi
dialog=$(visible_window "$dialog_name")
if [ -z "$dialog" ]; then
  echo "The MorvikCalib dialog did not come up:" >&2
  cat "$work/tool.out" >&2
  exit 1
fi
echo "Dialog: $(hardware_labels)"

if [ "$daemon_present" -eq 1 ]; then
  import -window root "$shots/run-dialog.png"
  echo "A real daemon serves the controller, so no touches can be scripted here."
  echo "Dialog screenshot: $shots/run-dialog.png"
  click_button "$dialog" "OK"
  wait "$tool_pid" || true
  tool_pid=""
  exit 0
fi

echo "Playing a 9-point calibration: \"9Pts Cal\" pressed, the simulator touches the nine targets."
echo "calibrate 9" > "$work/control"
click_button "$dialog" "9Pts Cal"
if ! wait_until 90 window_up '^9Pts Calibration$'; then
  echo "The calibration did not end within 90 seconds." >&2
  exit 1
fi
box=$(visible_window '^9Pts Calibration$')
import -window root "$shots/run-9pts-calibration.png"

# The outcome is what the tool's message box says.
outcome=$(box_text '9Pts Calibration')
if [ -z "$outcome" ]; then
  echo "The text of the tool's message box was not recorded." >&2
  exit 1
fi
echo "Outcome: $outcome"
print_eeprom
echo "Screenshot: $shots/run-9pts-calibration.png"

xdotool windowfocus --sync "$box" key Return
wait_until 10 window_gone '^9Pts Calibration$' || true
click_button "$dialog" "OK"
status=0
wait "$tool_pid" || status=$?
tool_pid=""
echo "MorvikCalib closed (exit status $status)."
# A scripted calibration that did not complete is a failed run.
[ "$outcome" = "9Pts Calibration is ok." ]
