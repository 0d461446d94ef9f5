#!/usr/bin/env bash
# The tool's main job without hardware. With a display, it opens the window
# on the example project and an embedded simulated programmer, in a working
# folder of its own (build/PRESET/window: its settings, the program files and
# the next MAC stay there), in English unless the locale is Chinese. Without
# one, it builds the
# command-line tool and downloads the example project into the chip of an
# embedded simulated programmer, then reads the chip back and compares it
# with the program files and the MAC.
#
#   bash scripts/run.sh [debug|release]     (default: release)
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-release}"
case "$preset" in
  debug|release) ;;
  *) echo "usage: bash scripts/run.sh [debug|release]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
cmake --preset "$preset" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build --preset "$preset" --target vkr38xx-dld -j "$(nproc)"
  dld="$(realpath "build/$preset/src/gui/vkr38xx-dld")"
  work="build/$preset/window"
  mkdir -p "$work"
  python3 examples/make_programs.py "$work"
  cp examples/example.json "$work/"
  # The window reads its settings from its working folder: the first time,
  # they hold the example project; later, what was left there.
  settings="$work/vkr38xx download tool.temp"
  if [ ! -f "$settings" ]; then
    language=1
    case "${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}" in zh*) language=0 ;; esac
    python3 - examples/example.json "$language" > "$settings" <<'PY'
import json, sys
example = json.load(open(sys.argv[1]))
print(json.dumps({"language": int(sys.argv[2]), "cur_chip": example["cur_chip"],
                  "project": example["project"]}))
PY
  fi
  echo "== The window on the example project in $work, on a simulated programmer (close it to end)"
  cd "$work"
  exec "$dld" --simulator
fi

cmake --build --preset "$preset" --target vkr38xx-cli -j "$(nproc)"
cli="build/$preset/src/cli/vkr38xx-cli"

python3 examples/make_programs.py examples

echo
echo "== The program files"
"$cli" --lang en image-info examples/app.hex
echo
"$cli" --lang en image-info examples/data.bin --addr 0x10000
echo
echo "== The example project"
"$cli" --lang en project show examples/example.json
echo
echo "== Download with the simulated programmer, then read the chip back"
# The download keeps the next MAC in the project file it reads: it works on a
# copy, so that the example stays as it is. One process: the simulated chip
# lives as long as the tool does.
work="build/$preset/example"
mkdir -p "$work"
cp examples/example.json examples/app.hex examples/data.bin "$work/"
"$cli" --simulator --lang en download "$work/example.json" --verify
