#!/usr/bin/env bash
# Builds and runs the benchmarks (Release).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVL_BUILD_TESTS=OFF -DTVL_BUILD_BENCH=ON -DTVL_WITH_GUI=ON
cmake --build build-bench
# A benchmark whose target falls short exits non-zero; the others still run.
rc=0
for b in build-bench/bench/tvl_bench_*; do
  if [ -x "$b" ]; then "$b" || rc=1; fi
done
exit $rc
