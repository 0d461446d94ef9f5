# Sourced by the screenshot scripts: a scratch folder ($work) and an Xvfb
# screen of their own ($DISPLAY; $xvfb_size if the script sets it, else
# SCREEN=WIDTHxHEIGHT, default 1600x1000). At exit the processes in $app and
# pids end, the screen goes, and the scratch folder and the folders in
# scratch_dirs are removed.
work="$(mktemp -d)"
app=""
pids=()
scratch_dirs=()
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 "${xvfb_size:-${SCREEN:-1600x1000}}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
xvfb_cleanup() {
  local p
  for p in "$app" "${pids[@]}"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work" "${scratch_dirs[@]}"
}
trap xvfb_cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
