# Sourced by the screenshot scripts (before scripts/xvfb_screen.sh): the
# command line they share and the steps they take on the screen.

# [build folder] [output folder] (defaults: build/debug, build/screenshots)
# give $build and $out; QT_SCALE_FACTOR gives $scale and the file name
# suffix $suffix ("_x2" at 200 %, none at 100 %).
shots_setup() {
  build="${1:-build/debug}"
  out="$(realpath -m "${2:-build/screenshots}")"
  mkdir -p "$out"
  scale="${QT_SCALE_FACTOR:-1}"
  suffix=""
  if [ "$scale" != 1 ]; then suffix="_x$scale"; fi
}

# The full path of a program of the build.
built() { realpath "$build/$1"; }

# Pixels on the screen for a distance in the window's own units.
px() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s }'; }

# The tool's number for a language in its settings file.
language_mode() { if [ "$1" = zh ]; then echo 0; else echo 1; fi; }

# The id of the first window whose name matches, once it is there.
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

# One window, read on its own, as $out/NAME.png.
shot_window() {
  xwd -id "$1" -silent | convert xwd:- "$out/$2.png"
  echo "$out/$2.png"
}

# start_tool HOME [ARGUMENTS]: the tool run in HOME, with its settings there,
# as $app; $window is its main window.
start_tool() {
  local home="$1"
  shift
  (cd "$home" && XDG_CONFIG_HOME="$home" exec "$dld" "$@") >/dev/null 2>&1 &
  app=$!
  window="$(find_window 'vkr38xx download tool')"
}

stop_tool() {
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=""
}

# start_sim SOCKET [ARGUMENTS]: a simulated programmer on SOCKET, among $pids,
# once it listens.
start_sim() {
  local socket="$1"
  shift
  "$sim" --socket "$socket" "$@" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
}

stop_sims() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}

# open_view KEYS NAME: $view is the window NAME that KEYS open from the main
# window, once it has had time to fill.
open_view() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key "$1"
  view="$(find_window "$2")"
  sleep 1.5
}

# The settings of a station on the line: the example project in
# $work/example.json, whose program files lie in $work, in LANGUAGE, with the
# line's database DB, in HOME.
line_station_home() {
  local home="$1" language="$2" db="$3"
  mkdir -p "$home/vkr38xx"
  cp "$work/app.hex" "$work/data.bin" "$home/"
  python3 -c 'import json, sys; p = json.load(open(sys.argv[1])); print(json.dumps({"language": int(sys.argv[2]), "rate": 5, "cur_chip": p["cur_chip"], "project": p["project"]}))' \
    "$work/example.json" "$(language_mode "$language")" > "$home/vkr38xx download tool.temp"
  printf '{"record_database": "%s", "station_name": "east-1"}\n' "$db" > "$home/vkr38xx/tool_settings.json"
}
