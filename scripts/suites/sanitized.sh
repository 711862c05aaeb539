#!/usr/bin/env bash
# The back end, the shell and the C++ suites built again under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan, beside the usual build), then the C++ suites and the GUI
# suite run on that build: an invalid free, a use-after-free or undefined behaviour in our code, the
# shell's hand-overs to GLib and WebKit among it, ends the process with a report and fails the run.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
source scripts/lib/counts.sh
ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
case "$ASAN_DIR" in /*) ;; *) ASAN_DIR="$ROOT/$ASAN_DIR" ;; esac

PLAIN_DIR=${BUILD_DIR:-build}
case "$PLAIN_DIR" in /*) ;; *) PLAIN_DIR="$ROOT/$PLAIN_DIR" ;; esac
# The front end is the same bytes in both builds: this one embeds what the plain build made instead
# of installing and bundling it a second time.
if [ ! -f "$PLAIN_DIR/web-spa/dist/index.html" ]; then
  echo "sanitized: the plain build's front end ($PLAIN_DIR/web-spa/dist) is missing; build it first"
  echo "0 passed, 1 failed"
  exit 1
fi
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARET_SANITIZE=ON -DLUMARET_BUILD_FRONTEND=OFF \
  -DLUMARET_FRONTEND_DIST="$PLAIN_DIR/web-spa/dist" >/dev/null ||
  { echo "sanitized: configure failed"; echo "0 passed, 1 failed"; exit 1; }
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
counts=$(ctest_counts "$log")
[ -n "$counts" ] || { echo "sanitized: ctest printed no summary"; counts="0 1"; }
read -r p f <<<"$counts"
passed=$((passed + p))
failed=$((failed + f))

echo "=== the GUI suite on the sanitizer build"
BUILD_DIR="$ASAN_DIR" bash scripts/suites/shell-gui.sh 2>&1 | tee "$log"
counts=$(suite_counts "$log")
[ -n "$counts" ] || { echo "sanitized: the GUI suite printed no total"; counts="0 1"; }
read -r p f <<<"$counts"
passed=$((passed + p))
failed=$((failed + f))

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
