#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVL_BUILD_TESTS=OFF
cmake --build build-release --target tovenlark
exec ./build-release/src/tovenlark "$@"
