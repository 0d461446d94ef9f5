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

source scripts/screenshot_kit.sh
shots_setup "$@"
dld="$(built src/gui/vkr38xx-dld)"
cli="$(built src/cli/vkr38xx-cli)"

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
  # The example project, whose pool the database holds, as the window's own.
  line_station_home "$work/$lang" "$lang" "$db"
  start_tool "$work/$lang" --simulator --no-usb
  sleep 2
  # The whole line, not only this station.
  open_view ctrl+alt+l '^(Production Records|生产记录)$'
  shot_window "$view" "records_${lang}${suffix}"
  stop_tool
done
