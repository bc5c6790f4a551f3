#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and makes the Debian package
# build-release/tovenlark_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The same tree as ./run.sh, so the program is built once for both.
PKG_BUILD_DIR=${PKG_BUILD_DIR:-build-release}
cmake -S . -B "$PKG_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVL_BUILD_TESTS=OFF
# Without the tests this is the programs, their libraries and the icon.
cmake --build "$PKG_BUILD_DIR" -j "${TVL_JOBS:-$(nproc)}"
rm -f "$PKG_BUILD_DIR"/tovenlark_*.deb
(cd "$PKG_BUILD_DIR" && cpack -G DEB)
