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

build="${1:-build/debug}"
out="$(realpath -m "${2:-build/screenshots}")"
dld="$(realpath "$build/src/gui/vkr38xx-dld")"
sim="$(realpath "$build/src/sim/kestrel-sim")"
examples="$(realpath examples)"
mkdir -p "$out"
scale="${QT_SCALE_FACTOR:-1}"
px() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }'; }
suffix=""; [ "$scale" != 1 ] && suffix="_x$scale"

source scripts/xvfb_screen.sh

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
  cp "$examples/app.hex" "$examples/data.bin" "$dir/"
  python3 - "$examples/example.json" "$mode" > "$dir/vkr38xx download tool.temp" <<'PY'
import json, sys
example = json.load(open(sys.argv[1]))
project = example["project"]
project["triad"] = {"select": True, "enable": True, "sel": 1}
print(json.dumps({"language": int(sys.argv[2]), "cur_chip": example["cur_chip"],
                  "project": project, "fun_sel": 0}))
PY
  "$sim" --socket "$dir/k.sock" --time-scale 0 >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 50); do [ -S "$dir/k.sock" ] && break; sleep 0.1; done
  (cd "$dir" && XDG_CONFIG_HOME="$dir" XDG_STATE_HOME="$dir" exec "$dld" --no-usb --link "$dir/k.sock") >/dev/null 2>&1 &
  app=$!
  window="$(find_window 'vkr38xx download tool')"
  sleep 2.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The run button: bottom left, above the progress bar and the status line.
  xdotool mousemove $((X + WIDTH * 13 / 100)) $((Y + HEIGHT - $(px 80))) click 1
  xdotool mousemove $((X + WIDTH * 70 / 100)) $((Y + HEIGHT / 2))
  sleep 3
  shot "$window" "chip_dld_failed_${lang}${suffix}"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
done
