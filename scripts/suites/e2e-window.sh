#!/usr/bin/env bash
# The browser end-to-end cases again, in the desktop app's own window (WebKitGTK through our shell, as
# people use it), driven through WebKitWebDriver under a private D-Bus session and Xvfb. Each case gets
# a fresh app. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
APP="$BUILD_DIR/backend/shell/lumaret"
BRIDGE="$BUILD_DIR/tests/bridge/lumaret-bridge"

fail() { echo "e2e-window: $1"; echo "0 passed, 1 failed"; exit 1; }

if [ -z "${LUMARET_WINDOW_INNER:-}" ]; then
  [ -x "$APP" ] || fail "the desktop app is not built ($APP missing)"
  [ -x "$BRIDGE" ] || fail "the bridge is not built ($BRIDGE missing); the cloud cases start its loopback server"
  [ -x /usr/bin/WebKitWebDriver ] || fail "/usr/bin/WebKitWebDriver is missing (scripts/setup-deps.sh installs webkit2gtk-driver)"
  cd apps/web-spa
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund || fail "npm ci failed"
  fi
  cd "$ROOT"
  export LUMARET_WINDOW_INNER=1 BUILD_DIR
  exec timeout -k 10 1200 dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi

# A notification service, as a desktop has one.
/usr/bin/python3 -m dbusmock --session -t notification_daemon >/dev/null 2>&1 &
MOCK=$!
trap 'kill $MOCK 2>/dev/null' EXIT
gdbus wait --session --timeout 15 org.freedesktop.Notifications

mkdir -p "$BUILD_DIR/artifacts/window"
cd apps/web-spa
node e2e/run.mjs --bridge "$BRIDGE" --window "$APP" --artifacts "$BUILD_DIR/artifacts/window"
