#!/usr/bin/env bash
# Installs what is missing, builds the programs (Release) and makes the Debian packages
# build-release/tovenlark_<version>_<arch>.deb (the desktop program) and
# build-release/tovenlark-sync-endpoint_<version>_<arch>.deb (the endpoint, without Qt).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The same tree as ./run.sh, so the program is built once for both.
PKG_BUILD_DIR=${PKG_BUILD_DIR:-build-release}
# Debian's hardening flags (fortify, stack protector, relro and bindnow) and its build-path map,
# so the binaries name no folder of this machine; no debugging symbols, the package strips them.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed -e 's/\(^\| \)-g\( \|$\)/ /'; }
cmake -S . -B "$PKG_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVL_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)"
# Without the tests this is the programs, their libraries and the icon.
cmake --build "$PKG_BUILD_DIR" -j "${TVL_JOBS:-$(nproc)}"
rm -f "$PKG_BUILD_DIR"/tovenlark_*.deb "$PKG_BUILD_DIR"/tovenlark-sync-endpoint_*.deb
(cd "$PKG_BUILD_DIR" && cpack -G DEB)
