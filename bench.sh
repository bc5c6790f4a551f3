#!/usr/bin/env bash
# Builds and runs the benchmarks (Release). Each program's output goes to a log file
# under build-bench/logs; the terminal shows one verdict line per speed target and a
# summary. Exits non-zero when a target falls short or a program fails.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh || exit 1
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTVL_BUILD_TESTS=OFF -DTVL_BUILD_BENCH=ON \
  -DTVL_WITH_GUI=ON >/dev/null || exit 1
cmake --build build-bench >/dev/null || { echo "bench: build failed"; exit 1; }
LOGS=build-bench/logs
rm -rf "$LOGS" && mkdir -p "$LOGS"
export QT_QPA_PLATFORM=offscreen
nHold=0; nShort=0; failed=()
for b in build-bench/bench/tvl_bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  "$b" >"$LOGS/$name.log" 2>&1
  rc=$?
  verdicts=$(grep -E '(: holds|: falls short)$' "$LOGS/$name.log" | sed -E "/^VERDICT /! s/^/VERDICT $name: /" || true)
  if [ -n "$verdicts" ]; then
    echo "$verdicts"
    nHold=$((nHold + $(grep -c ': holds$' <<<"$verdicts")))
    nShort=$((nShort + $(grep -c ': falls short$' <<<"$verdicts")))
  fi
  if [ "$rc" -ne 0 ] && ! grep -q ': falls short$' <<<"$verdicts"; then failed+=("$name (exit $rc)"); fi
done
summary="bench: $((nHold + nShort)) targets, $nHold hold, $nShort fall short"
[ ${#failed[@]} -gt 0 ] && summary+="; failed: ${failed[*]}"
echo "$summary (logs in $LOGS)"
[ "$nShort" -eq 0 ] && [ ${#failed[@]} -eq 0 ]
