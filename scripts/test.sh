#!/usr/bin/env bash
# Installs what is missing, builds, runs every suite and ends with one line "N passed, N failed".
# Suites beyond CTest live in scripts/suites/*.sh; each ends its output with its own
# "N passed, N failed" line, which is added to the total.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
export BUILD_DIR=${BUILD_DIR:-build}

bash scripts/setup-deps.sh || { echo "0 passed, 1 failed"; exit 1; }
if ! bash scripts/build.sh; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
# Benchmarks are compiled and linked here, never run: their figures are not pass or fail.
if ! bash scripts/build.sh benchmarks; then
  echo "[test] a benchmark does not build"
  failed=$((failed + 1))
fi
log=$(mktemp)

ctest --test-dir "$BUILD_DIR" -j"$(nproc)" --output-on-failure --timeout 300 2>&1 | tee "$log"
line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  f=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  # A test that skipped itself or is disabled did not show that anything works: it counts as failed.
  # CTest counts a skipped test in its total as passed, and leaves a disabled one out.
  read -r skipped disabled < <(awk '/^The following tests did not run:/ { on = 1; next }
    on && /^[[:space:]]+[0-9]+ - .*\(Skipped\)$/ { s++; next }
    on && /^[[:space:]]+[0-9]+ - / { d++; next } { on = 0 } END { print s + 0, d + 0 }' "$log")
  if [ $((skipped + disabled)) -gt 0 ]; then
    echo "[test] CTest: $skipped tests skipped, $disabled disabled; each counts as failed"
  fi
  passed=$((passed + total - f - skipped))
  failed=$((failed + f + skipped + disabled))
else
  echo "[test] ctest printed no summary"
  failed=$((failed + 1))
fi

for suite in scripts/suites/*.sh; do
  [ -e "$suite" ] || continue
  echo "=== suite $(basename "$suite" .sh)"
  bash "$suite" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  sline=$(grep -E '^[A-Za-z-]*:? ?[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
  if [ -n "$sline" ]; then
    p=$(sed -E 's/^[^0-9]*([0-9]+) passed, ([0-9]+) failed.*/\1/' <<<"$sline")
    f=$(sed -E 's/^[^0-9]*([0-9]+) passed, ([0-9]+) failed.*/\2/' <<<"$sline")
    passed=$((passed + p))
    failed=$((failed + f))
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then failed=$((failed + 1)); fi
  else
    echo "[test] suite $suite printed no total (exit $rc)"
    failed=$((failed + 1))
  fi
done
rm -f "$log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
