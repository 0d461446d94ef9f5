#!/usr/bin/env bash
# Screenshots of the chip download window after a failed run, under Xvfb,
# in English and in Chinese: the example project with a triad slot chosen,
# downloaded into a simulated programmer (kestrel-sim) that holds no triads,
# so the run fails at its triad step and says why under its result.
#
#   bash scripts/screenshots_failed_run.sh [build folder] [output folder]
#       (defaults: build/debug, build/screenshots)
# SCREEN=WIDTHxHEIGHT sets the screen (default 1600x1000); QT_SCALE_FACTOR
# reaches the window (for 200 %: SCREEN=3200x2000 QT_SCALE_FACTOR=2).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/screenshot_kit.sh
shots_setup "$@"
dld="$(built src/gui/vkr38xx-dld)"
sim="$(built src/sim/kestrel-sim)"
examples="$(realpath examples)"

source scripts/xvfb_screen.sh

for lang in en zh; do
  dir="$work/$lang"
  mkdir -p "$dir"
  cp "$examples/app.hex" "$examples/data.bin" "$dir/"
  python3 - "$examples/example.json" "$(language_mode "$lang")" > "$dir/vkr38xx download tool.temp" <<'PY'
import json, sys
example = json.load(open(sys.argv[1]))
project = example["project"]
project["triad"] = {"select": True, "enable": True, "sel": 1}
print(json.dumps({"language": int(sys.argv[2]), "cur_chip": example["cur_chip"],
                  "project": project, "fun_sel": 0}))
PY
  start_sim "$dir/k.sock" --time-scale 0
  XDG_STATE_HOME="$dir" start_tool "$dir" --no-usb --link "$dir/k.sock"
  sleep 2.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The run button: bottom left, above the progress bar and the status line.
  xdotool mousemove $((X + WIDTH * 13 / 100)) $((Y + HEIGHT - $(px 80))) click 1
  xdotool mousemove $((X + WIDTH * 70 / 100)) $((Y + HEIGHT / 2))
  sleep 3
  shot_window "$window" "chip_dld_failed_${lang}${suffix}"
  stop_tool
  stop_sims
done
