#!/usr/bin/env bash
# Unpacks the DEB package into a temporary root and checks what an operator's
# machine would get: the programs run from there and find their resources
# there, the desktop launcher starts the window in the user's tool folder, the
# udev rule, the launcher and the metainfo are valid, lintian finds no errors
# or warnings.
#   bash tests/package/check_package.sh PACKAGE.deb
set -euo pipefail
deb="$(realpath "${1:?usage: check_package.sh PACKAGE.deb}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

echo "== Layout"
share="$root/usr/share"
modules="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vkr38xx-dld"
expected=(
  usr/bin/vkr38xx-dld usr/bin/vkr38xx-cli usr/bin/kestrel-sim
  usr/libexec/vkr38xx-dld/desktop-start
  "$modules/libvkr38xx-update.so" "$modules/libvkr38xx-charts.so"
  usr/share/vkr38xx-dld/res/file/Kestrel2.1_bootloader_app.bin
  "usr/share/vkr38xx-dld/res/file/vkr38xx download tool user's guide.pdf"
  "usr/share/vkr38xx-dld/res/file/vkr38xx 烧录工具用户指南.pdf"
  usr/share/vkr38xx-dld/res/image/logo.ico
  lib/udev/rules.d/70-kestrel-programmer.rules
  usr/share/applications/org.vkr38xx.dld.desktop
  usr/share/metainfo/org.vkr38xx.dld.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/vkr38xx-dld.svg
  usr/share/man/man1/vkr38xx-cli.1.gz usr/share/man/man1/kestrel-sim.1.gz usr/share/man/man1/vkr38xx-dld.1.gz
  usr/share/bash-completion/completions/vkr38xx-cli usr/share/vkr38xx-dld/schema/vkr38xx-project.schema.json
  usr/share/doc/vkr38xx-dld/copyright usr/share/doc/vkr38xx-dld/changelog.gz
)
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "missing $path"
done
for program in vkr38xx-dld vkr38xx-cli kestrel-sim; do
  [ -x "$root/usr/bin/$program" ] || fail "$program is not executable"
done
# The publisher's signing command is not the operator's.
[ ! -e "$root/usr/bin/vkr38xx-publish" ] || fail "vkr38xx-publish is in the package"
# Every bitmap icon has the size its folder names.
for size in 16 22 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/vkr38xx-dld.png"
  if [ ! -f "$png" ]; then
    fail "missing icon ${size}x${size}"
    continue
  fi
  got="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")"
  [ "$got" = "${size}x${size}" ] || fail "icon ${size}x${size} is $got"
done
for page in "$share"/man/man1/*.1.gz; do
  zcat "$page" | grep -q '^\.SH NAME' || fail "$(basename "$page") has no NAME section"
done
((failures == 0)) && pass "layout"

echo "== --version from the unpacked root"
# Every program names the same tool version, and the package carries it.
want="$("$root/usr/bin/vkr38xx-dld" --version)"
package_version="$(dpkg-deb -f "$deb" Version)"
record_version="$(sed -n 's/.* V\([0-9.]*\)$/\1/p' <<<"$want" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3; if (NF > 3) printf ".%d", $4 }')"
[ "$record_version" = "$package_version" ] || fail "package version $package_version, the programs' $want"
for program in vkr38xx-cli kestrel-sim; do
  got="$("$root/usr/bin/$program" --version)" || fail "$program --version failed"
  [ "$got" = "$program $want" ] || fail "$program --version: '$got', want '$program $want'"
done
pass "$want"

echo "== The window from the desktop launcher"
# Starts as the desktop would (through the launcher, offscreen, a user with a
# fresh home), quits once its view is running, and says what it could not find.
start_window() {
  local home="$1"
  mkdir -p "$home"
  (cd / && env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen VKR38XX_QUIT_WHEN_RUNNING=1 \
    timeout 120 "$root/usr/libexec/vkr38xx-dld/desktop-start" --simulator --no-usb)
}
home="$work/home"
if out="$(start_window "$home" 2>"$work/window.err")"; then
  [ "$out" = "running" ] || fail "the window printed '$out', not 'running'"
  if grep -q "resource not found" "$work/window.err"; then
    fail "the window misses resources:"
    cat "$work/window.err" >&2
  fi
  folder="$home/.local/share/vkr38xx-dld"
  [ -f "$folder/vkr38xx download tool.temp" ] || fail "no settings file in $folder"
  pass "the window ran and quit; its folder holds: $(ls "$folder" | tr '\n' ' ')"
else
  fail "the window did not quit cleanly (status $?)"
  cat "$work/window.err" >&2
fi
# Without the installed resources it says so: the check above can fail, and the
# window has no other place (such as the source tree) to find them.
mv "$share/vkr38xx-dld/res" "$work/res.moved"
start_window "$work/home-bare" >/dev/null 2>"$work/bare.err" || true
grep -q "resource not found: res/image/logo.ico" "$work/bare.err" ||
  fail "a window without its resources did not say so"
mv "$work/res.moved" "$share/vkr38xx-dld/res"

echo "== The update module from the unpacked root"
# The window's version check at start is the update module's first call: a
# loopback server on the update port sees the query only when the unpacked
# window found and loaded its module.
home="$work/home-update"
mkdir -p "$home/.config/vkr38xx"
echo '{"update_host": "127.0.0.1"}' >"$home/.config/vkr38xx/tool_settings.json"
python3 - "$work/queries" 8383 <<'PY' &
import http.server, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as queries:
            queries.write(self.path + "\n")
        self.send_error(404)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", int(sys.argv[2])), Answer)
open(sys.argv[1] + ".ready", "w").close()
server.serve_forever()
PY
server_pid=$!
# Waits while process $3 lives, at most $4 tenths of a second, until
# `test $1 $2` holds.
await() {
  for _ in $(seq "$4"); do
    test "$1" "$2" && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
if await -e "$work/queries.ready" "$server_pid" 100; then
  (cd / && exec env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen \
    timeout 60 "$root/usr/bin/vkr38xx-dld" --simulator --no-usb >/dev/null 2>"$work/update.err") &
  window_pid=$!
  await -s "$work/queries" "$window_pid" 300 || true
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
  if grep -q '^/software/version.php' "$work/queries" 2>/dev/null; then
    pass "the unpacked window asked for the version through its update module"
  else
    fail "the unpacked window sent no version query (its update module did not load?)"
    cat "$work/update.err" >&2
  fi
else
  fail "no loopback server on the update port 8383"
fi
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true

echo "== The records view's charts from their module"
# The installed window finds its charts module; without it the view says why.
open_records() {
  (cd / && env -i PATH=/usr/bin:/bin HOME="$work/home-records" QT_QPA_PLATFORM=offscreen \
    VKR38XX_QUIT_WHEN_RUNNING=1 VKR38XX_OPEN_RECORDS_WHEN_RUNNING=1 \
    timeout 120 "$root/usr/bin/vkr38xx-dld" --simulator --no-usb 2>>"$work/records.err" | sed -n 's/^records charts: //p')
}
charts="$(open_records)"
if [ "$charts" = "loaded" ]; then
  mv "$root/$modules/libvkr38xx-charts.so" "$work/charts.moved"
  charts="$(open_records)"
  [[ "$charts" == *"$modules/libvkr38xx-charts.so"* ]] ||
    fail "a records view without its charts module did not say why: '$charts'"
  mv "$work/charts.moved" "$root/$modules/libvkr38xx-charts.so"
  ((failures == 0)) && pass "the charts module is loaded, and its absence is named"
else
  fail "the installed window's records view has no charts: '$charts'"
  cat "$work/records.err" >&2
fi

echo "== udev rule, launcher, metainfo"
rule="$root/lib/udev/rules.d/70-kestrel-programmer.rules"
for ids in 3860:5001 5632:4b54; do
  vid="${ids%:*}" pid="${ids#*:}"
  grep -E "^SUBSYSTEM==\"hidraw\", .*ATTRS\{idVendor\}==\"$vid\", ATTRS\{idProduct\}==\"$pid\", .*TAG\+=\"uaccess\"" \
    "$rule" >/dev/null || fail "the udev rule gives no uaccess to $vid:$pid"
done
desktop="$share/applications/org.vkr38xx.dld.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
exec_path="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$root$exec_path" ] || fail "the launcher's Exec $exec_path is not in the package"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the launcher's icon $icon is not in the package"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$share/metainfo/org.vkr38xx.dld.metainfo.xml" || fail "appstreamcli validate"
fi
((failures == 0)) && pass "udev rule, launcher, metainfo"

if command -v lintian >/dev/null; then
  echo "== lintian"
  if lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1; then
    pass "lintian"
  else
    fail "lintian reports errors or warnings:"
    cat "$work/lintian.out" >&2
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
