#!/usr/bin/env bash
# Screenshots of the station view mid-run under Xvfb, in English and in
# Chinese: three kestrel-sim programmers, one without a chip (waiting), one
# on a slow link (programming) and one whose chip download fails.
#
#   bash scripts/screenshots_station.sh [build folder] [output folder]
#       (defaults: build/debug, build/screenshots)
# SCREEN=WIDTHxHEIGHT sets the screen (default 1600x1000); for 200 %:
# SCREEN=3200x2000 QT_SCALE_FACTOR=2.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/screenshot_kit.sh
shots_setup "$@"
dld="$(built src/gui/vkr38xx-dld)"
cli="$(built src/cli/vkr38xx-cli)"
sim="$(built src/sim/kestrel-sim)"

source scripts/xvfb_screen.sh

# The line's database with a MAC pool for the example project.
db="$work/line.db"
cp examples/example.json examples/app.hex examples/data.bin "$work/"
"$cli" records pool "$work/example.json" --next "02 38 60 00 10 00" --last "02 38 60 00 1F FF" --record "$db" >/dev/null

for lang in en zh; do
  # Programmers of their own for each language: the same bench each time.
  rm -f "$work"/*.sock
  # The download to the chip fails on the third programmer.
  cycle=(--chip-cycle 400)
  start_sim "$work/a.sock" --serial BENCH-A --no-chip "${cycle[@]}"
  start_sim "$work/b.sock" --serial BENCH-B --report-delay 25 "${cycle[@]}"
  start_sim "$work/c.sock" --serial BENCH-C --time-scale 0 --fault fail:0x40:0 --chip-cycle 3000

  line_station_home "$work/$lang" "$lang" "$db"
  start_tool "$work/$lang" --no-usb --link "$work/a.sock" --link "$work/b.sock" --link "$work/c.sock"
  sleep 2
  open_view ctrl+alt+t '^(Production Station|生产工位)$'
  # Start All, the second button of the top row.
  xdotool mousemove --window "$view" "$(px 175)" "$(px 21)" click 1
  sleep 5
  shot_window "$view" "station_${lang}${suffix}"
  stop_tool
  stop_sims
done
