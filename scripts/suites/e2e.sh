#!/usr/bin/env bash
# Browser end-to-end tests: Debian's Chromium drives the built front end served by the headless
# bridge. Screenshots of each layout go to $BUILD_DIR/artifacts. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac

bridge="$BUILD_DIR/tests/bridge/lumaret-bridge"
if [ ! -x "$bridge" ]; then
  found=$(find "$BUILD_DIR" -name lumaret-bridge -type f -perm -u+x 2>/dev/null | head -1)
  [ -n "$found" ] && bridge=$found
fi
if [ ! -x "$bridge" ]; then
  echo "e2e: the headless bridge is not built ($BUILD_DIR/tests/bridge/lumaret-bridge missing); browser tests cannot run"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "e2e: /usr/bin/chromium is missing (scripts/setup-deps.sh installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi

cd apps/web-spa
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund || { echo "e2e: npm ci failed"; echo "0 passed, 1 failed"; exit 1; }
fi

mkdir -p "$BUILD_DIR/artifacts"
timeout 600 node e2e/run.mjs --bridge "$bridge" --artifacts "$BUILD_DIR/artifacts"
rc=$?
if [ "$rc" -eq 124 ]; then
  echo "e2e: timed out"
  echo "0 passed, 1 failed"
fi
exit "$rc"
