#!/usr/bin/env bash
# The back end, the shell and the C++ suites built again under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan, beside the usual build), then the C++ suites and the GUI
# suite run on that build: an invalid free, a use-after-free or undefined behaviour in our code, the
# shell's hand-overs to GLib and WebKit among it, ends the process with a report and fails the run.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
case "$ASAN_DIR" in /*) ;; *) ASAN_DIR="$ROOT/$ASAN_DIR" ;; esac

if [ ! -f "$ASAN_DIR/build.ninja" ]; then
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARET_SANITIZE=ON >/dev/null ||
    { echo "sanitized: configure failed"; echo "0 passed, 1 failed"; exit 1; }
fi
if ! ninja -C "$ASAN_DIR"; then
  echo "sanitized: the sanitizer build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

# Leaks are not looked for: GTK, WebKit and the libraries they load keep memory for the life of the
# process by design. Everything else stops the process at the first report.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

ctest --test-dir "$ASAN_DIR" -j"$(nproc)" --output-on-failure --timeout 600 2>&1 | tee "$log"
line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  f=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - f))
  failed=$((failed + f))
else
  echo "sanitized: ctest printed no summary"
  failed=$((failed + 1))
fi

echo "=== the GUI suite on the sanitizer build"
BUILD_DIR="$ASAN_DIR" bash scripts/suites/shell-gui.sh 2>&1 | tee "$log"
sline=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
if [ -n "$sline" ]; then
  passed=$((passed + $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$sline")))
  failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$sline")))
else
  echo "sanitized: the GUI suite printed no total"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
