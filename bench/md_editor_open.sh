#!/usr/bin/env bash
# Opening a 5 MB Markdown file in the editor screen in Chromium (see md_editor_open.mjs).
#   BUILD_DIR=build bash bench/md_editor_open.sh [runs] [megabytes]
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
BRIDGE="$BUILD_DIR/tests/bridge/lumaret-bridge"
[ -x "$BRIDGE" ] || { echo "build the bridge first (bash scripts/build.sh)"; exit 1; }
exec node "$ROOT/bench/md_editor_open.mjs" "$BRIDGE" "${1:-5}" "${2:-5}"
