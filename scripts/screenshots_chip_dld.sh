#!/usr/bin/env bash
# Screenshots of the chip download window under Xvfb, in English and in
# Chinese: during and after a download of the example project into a
# simulated programmer served by kestrel-sim on a slowed link (so that the
# download lasts long enough to be seen running), and the self-test window
# after a run.
#
#   bash scripts/screenshots_chip_dld.sh [build folder] [output folder]
#       (defaults: build/debug, build/screenshots)
# SCREEN=WIDTHxHEIGHT sets the screen (default 1600x1000); QT_SCALE_FACTOR
# reaches the window (for 200 %: SCREEN=3200x2000 QT_SCALE_FACTOR=2).
# The project's program files are shown with their paths: they lie in
# EXAMPLE_DIR (default /tmp/vkr38xx), a short folder as on an operator's
# machine, made for the run and removed after it.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/debug}"
out="$(realpath -m "${2:-build/screenshots}")"
dld="$(realpath "$build/src/gui/vkr38xx-dld")"
sim="$(realpath "$build/src/sim/kestrel-sim")"
examples="$(realpath examples)"
example_dir="${EXAMPLE_DIR:-/tmp/vkr38xx}"
mkdir -p "$out"
# Pixels on the screen for a distance in the window's own units.
scale="${QT_SCALE_FACTOR:-1}"
px() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }'; }

# Never over someone's files, nor under another run's feet.
mkdir "$example_dir" || { echo "$example_dir exists: remove it or set EXAMPLE_DIR" >&2; exit 1; }
example_dir="$(realpath "$example_dir")"
cp "$examples/app.hex" "$examples/data.bin" "$example_dir/"
source scripts/xvfb_screen.sh
scratch_dirs=("$example_dir")

# One window, read on its own.
shot() {
  xwd -id "$1" -silent | convert xwd:- "$out/$2.png"
  echo "$out/$2.png"
}

find_window() {
  local id=""
  for _ in $(seq 100); do
    id="$(xdotool search --name "$1" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window named $1" >&2; exit 1; }
  echo "$id"
}

for lang in en zh; do
  mode=1; [ "$lang" = zh ] && mode=0
  dir="$work/$lang"
  mkdir -p "$dir"
  python3 - "$examples/example.json" "$mode" "$example_dir" > "$dir/vkr38xx download tool.temp" <<'PY'
import json, os, sys
example = json.load(open(sys.argv[1]))
project = example["project"]
for program in project["program"]["file"]:
    program[1] = os.path.join(sys.argv[3], program[1])
print(json.dumps({"language": int(sys.argv[2]), "cur_chip": example["cur_chip"],
                  "project": project, "fun_sel": 1}))
PY
  "$sim" --socket "$dir/k.sock" --report-delay 4 >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do [ -S "$dir/k.sock" ] && break; sleep 0.1; done
  (cd "$dir" && XDG_CONFIG_HOME="$dir" exec "$dld" --no-usb --link "$dir/k.sock") >/dev/null 2>&1 &
  app=$!
  window="$(find_window 'vkr38xx download tool')"
  # The load and the first link check.
  sleep 2.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  shot "$window" "chip_dld_idle_$lang"

  # The run button: bottom left, above the progress bar and the status line.
  xdotool mousemove $((X + WIDTH * 13 / 100)) $((Y + HEIGHT - $(px 80))) click 1
  sleep 1.2
  shot "$window" "chip_dld_running_$lang"
  # Off the button, so it shows its idle look when the run ends.
  xdotool mousemove $((X + WIDTH * 70 / 100)) $((Y + HEIGHT / 2))
  sleep 12
  shot "$window" "chip_dld_done_$lang"

  # The function tab is selected: three double clicks on its free area show
  # the self-test button, which opens the self-test window.
  # Right of the last button of the tab's second row.
  tab_x=$((X + WIDTH * 55 / 100)); tab_y=$((Y + HEIGHT - $(px 138)))
  for _ in 1 2 3; do xdotool mousemove "$tab_x" "$tab_y" click --repeat 2 --delay 40 1; sleep 0.1; done
  sleep 0.5
  shot "$window" "chip_dld_self_test_button_$lang"
  # The button takes the place that was free.
  xdotool mousemove "$tab_x" "$tab_y" click 1
  test_window="$(find_window 'KESTREL2.0')"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$test_window")"
  # Start test: bottom right of the window.
  xdotool mousemove $((X + WIDTH - $(px 130))) $((Y + HEIGHT - $(px 20))) click 1
  sleep 2
  shot "$test_window" "self_test_$lang"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
done
