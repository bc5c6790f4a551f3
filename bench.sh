#!/usr/bin/env bash
# Builds and runs the benchmarks (Release).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVL_BUILD_TESTS=OFF -DTVL_BUILD_BENCH=ON -DTVL_WITH_GUI=ON
cmake --build build-bench
for b in build-bench/bench/tvl_bench_*; do
  [ -x "$b" ] && "$b"
done
