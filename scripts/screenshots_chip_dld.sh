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

source scripts/screenshot_kit.sh
shots_setup "$@"
dld="$(built src/gui/vkr38xx-dld)"
sim="$(built src/sim/kestrel-sim)"
examples="$(realpath examples)"
example_dir="${EXAMPLE_DIR:-/tmp/vkr38xx}"

# Never over someone's files, nor under another run's feet.
mkdir "$example_dir" || { echo "$example_dir exists: remove it or set EXAMPLE_DIR" >&2; exit 1; }
example_dir="$(realpath "$example_dir")"
cp "$examples/app.hex" "$examples/data.bin" "$example_dir/"
source scripts/xvfb_screen.sh
scratch_dirs=("$example_dir")

for lang in en zh; do
  dir="$work/$lang"
  mkdir -p "$dir"
  python3 - "$examples/example.json" "$(language_mode "$lang")" "$example_dir" > "$dir/vkr38xx download tool.temp" <<'PY'
import json, os, sys
example = json.load(open(sys.argv[1]))
project = example["project"]
for program in project["program"]["file"]:
    program[1] = os.path.join(sys.argv[3], program[1])
print(json.dumps({"language": int(sys.argv[2]), "cur_chip": example["cur_chip"],
                  "project": project, "fun_sel": 1}))
PY
  start_sim "$dir/k.sock" --report-delay 4
  start_tool "$dir" --no-usb --link "$dir/k.sock"
  # The load and the first link check.
  sleep 2.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  shot_window "$window" "chip_dld_idle_$lang"

  # The run button: bottom left, above the progress bar and the status line.
  xdotool mousemove $((X + WIDTH * 13 / 100)) $((Y + HEIGHT - $(px 80))) click 1
  sleep 1.2
  shot_window "$window" "chip_dld_running_$lang"
  # Off the button, so it shows its idle look when the run ends.
  xdotool mousemove $((X + WIDTH * 70 / 100)) $((Y + HEIGHT / 2))
  sleep 12
  shot_window "$window" "chip_dld_done_$lang"

  # The function tab is selected: three double clicks on its free area show
  # the self-test button, which opens the self-test window.
  # Right of the last button of the tab's second row.
  tab_x=$((X + WIDTH * 55 / 100)); tab_y=$((Y + HEIGHT - $(px 138)))
  for _ in 1 2 3; do xdotool mousemove "$tab_x" "$tab_y" click --repeat 2 --delay 40 1; sleep 0.1; done
  sleep 0.5
  shot_window "$window" "chip_dld_self_test_button_$lang"
  # The button takes the place that was free.
  xdotool mousemove "$tab_x" "$tab_y" click 1
  test_window="$(find_window 'KESTREL2.0')"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$test_window")"
  # Start test: bottom right of the window.
  xdotool mousemove $((X + WIDTH - $(px 130))) $((Y + HEIGHT - $(px 20))) click 1
  sleep 2
  shot_window "$test_window" "self_test_$lang"
  stop_tool
  stop_sims
done
