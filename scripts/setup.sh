#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run the tool.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qtbase5-dev
  qt6-charts-dev libqt5charts5-dev
  libqt6sql6-sqlite libqt5sql5-sqlite libqt6sql6-psql libqt5sql5-psql postgresql
  libhidapi-dev zlib1g-dev nlohmann-json3-dev libzip-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  binutils python3 python3-jsonschema
  clang libclang-rt-14-dev
  xvfb xauth fonts-noto-cjk
  librsvg2-bin x11-apps x11-utils xdotool imagemagick
  help2man dpkg-dev lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
