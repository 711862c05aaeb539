#!/usr/bin/env bash
# Installs what is missing, builds, runs every suite and ends with one line "N passed, N failed".
# Suites beyond CTest live in scripts/suites/*.sh; each ends its output with its own
# "N passed, N failed" line, which is added to the total.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source scripts/lib/counts.sh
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
counts=$(ctest_counts "$log")
if [ -n "$counts" ]; then
  read -r p f <<<"$counts"
  passed=$((passed + p))
  failed=$((failed + f))
else
  echo "[test] ctest printed no summary"
  failed=$((failed + 1))
fi

for suite in scripts/suites/*.sh; do
  [ -e "$suite" ] || continue
  echo "=== suite $(basename "$suite" .sh)"
  bash "$suite" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  counts=$(suite_counts "$log")
  if [ -n "$counts" ]; then
    read -r p f <<<"$counts"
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
