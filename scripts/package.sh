#!/usr/bin/env bash
# Builds the release programs without tests in build/package and makes the
# DEB package from them: build/package/vkr38xx-dld_<version>_<arch>.deb.
#   bash scripts/package.sh                  the release package
#   bash scripts/package.sh --from BUILD     the package of an existing build tree's programs
#                                            (CI checks its debug tree's package this way)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

if [ "${1:-}" = "--from" ]; then
  build="${2:?--from needs a build folder}"
  cmake "$build" -DVKR_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
else
  build=build/package
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Debian's build flags with all hardening, as a Debian build of the package
  # would use them; no debug information, which the package strips anyway.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  flags="${flags/-g /}"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVKR_BUILD_TESTS=OFF -DVKR_PACKAGE=ON "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
fi
cmake --build "$build" --target vkr38xx-dld vkr38xx-cli kestrel-sim vkr_package_files -j "$(nproc)" >&2
rm -f "$build"/vkr38xx-dld_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vkr38xx-dld_*.deb
