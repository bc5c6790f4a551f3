#!/usr/bin/env bash
# Builds one fuzz program with clang and libFuzzer and runs it.
#   scripts/fuzz.sh <name> [seconds]      e.g. scripts/fuzz.sh xlsx 900
# <name> is a harness fuzz/fuzz_<name>.cpp. The committed corpus tests/data/fuzz/<name>/ seeds
# the run; new inputs go to build-fuzz/corpus/<name>/, crashes, hangs and memory blow-ups to
# build-fuzz/artifacts/<name>/. A reproducer worth keeping is minimized
# (tvl_fuzz_<name> -minimize_crash=1 <file>) and committed into tests/data/fuzz/<name>/, where
# ./test.sh replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
NAME=${1:?usage: scripts/fuzz.sh <name> [seconds]}
SECONDS_TO_RUN=${2:-600}
[ -f "fuzz/fuzz_${NAME}.cpp" ] || { echo "no harness fuzz/fuzz_${NAME}.cpp" >&2; exit 2; }
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
CC=${FUZZ_CC:-clang-14}
CXX=${FUZZ_CXX:-clang++-14}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVL_FUZZ=ON -DTVL_WITH_GUI=OFF \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
cmake --build "$BUILD_DIR" -j "${TVL_JOBS:-3}" --target "tvl_fuzz_${NAME}"
mkdir -p "$BUILD_DIR/corpus/$NAME" "$BUILD_DIR/artifacts/$NAME" "tests/data/fuzz/$NAME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$BUILD_DIR/fuzz/tvl_fuzz_${NAME}" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -artifact_prefix="$BUILD_DIR/artifacts/$NAME/" "$BUILD_DIR/corpus/$NAME" "tests/data/fuzz/$NAME"
