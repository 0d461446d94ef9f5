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

build="${1:-build/debug}"
out="$(realpath -m "${2:-build/screenshots}")"
dld="$(realpath "$build/src/gui/vkr38xx-dld")"
cli="$(realpath "$build/src/cli/vkr38xx-cli")"
sim="$(realpath "$build/src/sim/kestrel-sim")"
mkdir -p "$out"
suffix=""; [ "${QT_SCALE_FACTOR:-1}" != 1 ] && suffix="_x${QT_SCALE_FACTOR}"
# Pixels on the screen for a distance in the window's own units.
scale="${QT_SCALE_FACTOR:-1}"
px() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }'; }

source scripts/xvfb_screen.sh

# The line's database with a MAC pool for the example project.
db="$work/line.db"
cp examples/example.json examples/app.hex examples/data.bin "$work/"
"$cli" records pool "$work/example.json" --next "02 38 60 00 10 00" --last "02 38 60 00 1F FF" --record "$db" >/dev/null

for lang in en zh; do
  mode=1; [ "$lang" = zh ] && mode=0
  # Programmers of their own for each language: the same bench each time.
  rm -f "$work"/*.sock
  # The download to the chip fails on the third programmer.
  cycle=(--chip-cycle 400)
  "$sim" --socket "$work/a.sock" --serial BENCH-A --no-chip "${cycle[@]}" & pids+=($!)
  "$sim" --socket "$work/b.sock" --serial BENCH-B --report-delay 25 "${cycle[@]}" & pids+=($!)
  "$sim" --socket "$work/c.sock" --serial BENCH-C --time-scale 0 --fault fail:0x40:0 --chip-cycle 3000 & pids+=($!)
  for s in a b c; do for _ in $(seq 50); do [ -S "$work/$s.sock" ] && break; sleep 0.1; done; done

  home="$work/$lang"
  mkdir -p "$home/vkr38xx"
  cp "$work/app.hex" "$work/data.bin" "$home/"
  python3 -c 'import json, sys; p = json.load(open(sys.argv[1])); print(json.dumps({"language": int(sys.argv[2]), "rate": 5, "cur_chip": p["cur_chip"], "project": p["project"]}))' \
    "$work/example.json" "$mode" > "$home/vkr38xx download tool.temp"
  printf '{"record_database": "%s", "station_name": "east-1"}\n' "$db" > "$home/vkr38xx/tool_settings.json"
  (cd "$home" && XDG_CONFIG_HOME="$home" exec "$dld" --no-usb --link "$work/a.sock" --link "$work/b.sock" \
     --link "$work/c.sock") >/dev/null 2>&1 &
  pids+=($!)
  window=""
  for _ in $(seq 100); do
    window="$(xdotool search --name 'vkr38xx download tool' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
  sleep 2
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key ctrl+alt+t
  view=""
  for _ in $(seq 50); do
    view="$(xdotool search --name '^(Production Station|生产工位)$' 2>/dev/null | head -1 || true)"
    [ -n "$view" ] && break
    sleep 0.1
  done
  [ -n "$view" ] || { echo "the station view did not appear" >&2; exit 1; }
  sleep 1.5
  # Start All, the second button of the top row.
  xdotool mousemove --window "$view" "$(px 175)" "$(px 21)" click 1
  sleep 5
  xwd -id "$view" -silent | convert xwd:- "$out/station_${lang}${suffix}.png"
  echo "$out/station_${lang}${suffix}.png"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
done
