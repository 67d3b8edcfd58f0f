#!/usr/bin/env bash
# Takes the picture of the window shown in the README: starts the window
# program on a virtual X server, fills in a small synthetic network pair and
# a time budget, runs the search to the end so the chart holds its curve and
# the result is in view, and captures the window.
#
#   scripts/screenshot.sh [BUILD_DIR] [OUTPUT_PNG]     (defaults: build, docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-docs/screenshot.png}

if [[ -z "${VORNA_SCREENSHOT_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env VORNA_SCREENSHOT_DISPLAY=1 "$0" "$build" "$out"
fi

gui="$build/vorna-gui"
cli="$build/vorna"
for f in "$gui" "$cli"; do
  [[ -x $f ]] || { echo "missing $f: build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorna-demo.XXXXXX)
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$cli" generate --vertices 2000 --avg-degree 5 --noise 0.25 --extra-vertices 100 --seed 3 -o "$work" >/dev/null
mkdir "$work/results"

"$gui" -geometry +0+0 >"$work/stdout.txt" &
pid=$!

# Polls a command until it succeeds (at most $1 tenths of a second).
wait_for() {
  local tries=$1
  shift
  until "$@"; do
    ((tries--)) || { echo "timed out waiting for: $*" >&2; exit 1; }
    sleep 0.1
  done
}
window_title() { xdotool getwindowname "$win" 2>/dev/null; }
title_is() { [[ $(window_title) == "$1" ]]; }
find_window() { win=$(xdotool search --name '^VORNA\+\+$' 2>/dev/null | head -1) && [[ -n $win ]]; }

win=""
wait_for 100 find_window

# Clicks into a field at (x, y) of the window and types the text; "replace"
# first deletes what the field holds.
field() {
  xdotool mousemove --window "$win" "$1" "$2" click 1
  if [[ ${4:-} == replace ]]; then
    xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  fi
  xdotool type --delay 2 -- "$3"
}

field 400 45 "$work/net1.el"
field 400 79 "$work/net2.el"
field 400 113 "$work/results"
field 400 147 "demo"
field 215 650 "${VORNA_SCREENSHOT_SECONDS:-8}" # Time Budget (seconds)
field 355 650 "1"                              # Seed
xdotool mousemove --window "$win" 137 591 click 1 # Run VORNA++

wait_for 100 title_is "VORNA++ is running"
wait_for 3000 title_is "VORNA++"
# The completion message opens under the pointer; Return dismisses it.
sleep 0.3
xdotool key Return
sleep 0.5
mkdir -p "$(dirname "$out")"
import -window "$win" "$out"

# Escape closes the main window, which ends the program.
xdotool mousemove --window "$win" 320 20 key Escape
wait "$pid"
pid=""
echo "saved $out"
