#!/usr/bin/env bash
# Screenshots of the production records view with its charts under Xvfb, in
# English and in Chinese, over a generated line database (a shift of four
# programmers on two stations, with failures and a MAC pool running low).
#
#   bash scripts/screenshots_records.sh [build folder] [output folder]
#       (defaults: build/debug, build/screenshots)
# SCREEN=WIDTHxHEIGHT sets the screen (default 1600x1000); for 200 %:
# SCREEN=3200x2000 QT_SCALE_FACTOR=2.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/debug}"
out="$(realpath -m "${2:-build/screenshots}")"
dld="$(realpath "$build/src/gui/vkr38xx-dld")"
cli="$(realpath "$build/src/cli/vkr38xx-cli")"
mkdir -p "$out"
suffix=""; [ "${QT_SCALE_FACTOR:-1}" != 1 ] && suffix="_x${QT_SCALE_FACTOR}"

source scripts/xvfb_screen.sh

# The line's database as the tool makes it, then a shift's records.
db="$work/line.db"
cp examples/example.json examples/app.hex examples/data.bin "$work/"
"$cli" records pool "$work/example.json" --next "02 38 60 00 10 00" --last "02 38 60 00 13 FF" \
  --warn-below 500 --record "$db" >/dev/null
python3 - "$db" <<'PY'
import datetime, random, sqlite3, sys
random.seed(7)
db = sqlite3.connect(sys.argv[1])
now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
steps = ["4. Download the program to chip", "5. Download the MAC to chip", "Verify: differs", "2. Check the chip"]
rows = []
issued = []
mac = 0x1000
for i in range(900):
    t = now - datetime.timedelta(seconds=8 * 3600 - i * 32)
    programmer = i % 4
    failed = random.random() < (0.08 if programmer == 2 else 0.02)
    stopped = not failed and random.random() < 0.005
    result = "failed" if failed else "stopped" if stopped else "passed"
    duration = int((1500 if failed else 5200) + programmer * 400 + random.random() * 600)
    rows.append((t.strftime("%Y-%m-%dT%H:%M:%S.000Z"), "east-%d" % (programmer // 2 + 1), "0.0.8",
                 "link:/run/line/ks%d.sock" % programmer, "KS-%04d" % (programmer + 1), "10",
                 "VKR386x/VKR381x 256K", "Example project", "[]", "0238600%05X" % mac,
                 "", 0, 0, result, random.choice(steps) if failed else "", duration, "WO-7731"))
    issued.append(("Example project", "0238600%05X" % mac, "east-%d" % (programmer // 2 + 1), rows[-1][0]))
    mac += 1
db.executemany("INSERT INTO production_record (time_utc, station, tool_version, programmer_path,"
               " programmer_serial, programmer_firmware, chip, project, programs, mac, triad_slots, encrypted,"
               " mode, result, failed_step, duration_ms, lot) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               rows)
# Every value used by its record, and one a station took as it went down.
db.executemany("INSERT INTO identity_issued (pool, value, station, time_utc, state) VALUES (?, ?, ?, ?, 'used')", issued)
db.execute("INSERT INTO identity_issued (pool, value, station, time_utc, state) VALUES (?, ?, 'east-2', ?, 'reserved')",
           ("Example project", "0238600%05X" % mac, now.strftime("%Y-%m-%dT%H:%M:%S.000Z")))
db.execute("UPDATE identity_pool SET next_value = ? WHERE name = 'Example project'", ("0238600%05X" % (mac + 1),))
db.commit()
PY

for lang in en zh; do
  mode=1; [ "$lang" = zh ] && mode=0
  home="$work/$lang"
  mkdir -p "$home/vkr38xx"
  cp "$work/app.hex" "$work/data.bin" "$home/"
  # The example project, whose pool the database holds, as the window's own.
  python3 -c 'import json, sys; p = json.load(open(sys.argv[1])); print(json.dumps({"language": int(sys.argv[2]), "rate": 5, "cur_chip": p["cur_chip"], "project": p["project"]}))' \
    "$work/example.json" "$mode" > "$home/vkr38xx download tool.temp"
  printf '{"record_database": "%s", "station_name": "east-1"}\n' "$db" > "$home/vkr38xx/tool_settings.json"
  (cd "$home" && XDG_CONFIG_HOME="$home" exec "$dld" --simulator --no-usb) >/dev/null 2>&1 &
  app=$!
  window=""
  for _ in $(seq 100); do
    window="$(xdotool search --name 'vkr38xx download tool' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
  sleep 2
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key ctrl+alt+l
  records=""
  for _ in $(seq 50); do
    records="$(xdotool search --name '^(Production Records|生产记录)$' 2>/dev/null | head -1 || true)"
    [ -n "$records" ] && break
    sleep 0.1
  done
  [ -n "$records" ] || { echo "the records view did not appear" >&2; exit 1; }
  # The whole line, not only this station.
  sleep 1.5
  xwd -id "$records" -silent | convert xwd:- "$out/records_${lang}${suffix}.png"
  echo "$out/records_${lang}${suffix}.png"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
done
