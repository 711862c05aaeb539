#!/usr/bin/env bash
# GUI suite: starts the real desktop binary under a private D-Bus session and Xvfb, with mock
# notification and tray hosts, and checks the window, the call channel, events, the hand-over,
# the safety rules, the quit path (tray item and SIGTERM, the WAL merged into dev.db), the page's
# dialogs and file choosers, pictures, the crop dialog and a converted document, and that no run
# crashed or left a critical warning or sanitizer report. Ends with one line "N passed, N failed".
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
BIN="$BUILD_DIR/backend/shell/lumaret"
HERE="$ROOT/scripts/suites/shell-gui"

if [ -z "${LUMARET_GUI_INNER:-}" ]; then
  if [ ! -x "$BIN" ]; then
    echo "[shell-gui] $BIN is missing (desktop shell not built)"
    echo "0 passed, 1 failed"
    exit 1
  fi
  export LUMARET_GUI_INNER=1 BUILD_DIR
  exec timeout -k 10 480 dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi

PASS=0
FAIL=0
ok() { PASS=$((PASS + 1)); echo "ok   - $1"; }
bad() { FAIL=$((FAIL + 1)); echo "FAIL - $1"; }
check() { if eval "$2"; then ok "$1"; else bad "$1"; fi; }

T=$(mktemp -d /tmp/lumaret-gui.XXXXXX)
ART="$BUILD_DIR/artifacts"
mkdir -p "$ART" "$T/home/.local/share/applications" "$T/home/.config" "$T/data" "$T/docs/sub"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.3
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$T"
}
trap cleanup EXIT

# stored KEY: true when dev.db by itself, any WAL beside it ignored, holds the setting KEY.
stored() {
  /usr/bin/python3 - "$T/data/dev.db" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro&immutable=1", uri=True)
n = db.execute("SELECT COUNT(*) FROM Setting WHERE key = ?", (sys.argv[2],)).fetchone()[0]
sys.exit(0 if n == 1 else 1)
PY
}
# The WAL is merged at quit: no -wal file is left, or an empty one.
wal_merged() { [ ! -s "$T/data/dev.db-wal" ]; }

# wait_exit PID: waits up to 15 s for the process to end; sets rc to its status (124: still running).
wait_exit() {
  rc=124
  for _ in $(seq 1 75); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; rc=$?; return; fi
    sleep 0.2
  done
}

# A new run of the app must find the last one's bus name released, or it hands its command line to
# that run and exits: the bus sees a process end a moment after the process has ended.
wait_name_free() {
  for _ in $(seq 1 50); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner com.lumaret.desktop 2>/dev/null | grep -q false && return 0
    sleep 0.2
  done
  return 1
}

# wait_for FILE PATTERN SECONDS: true once a line matching the pattern is in the file.
wait_for() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# A "browser" that only writes down what it was asked to open.
cat >"$T/home/.local/share/applications/lumaret-test-browser.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Test browser
Exec=sh -c 'echo "\$1" >> $T/opened.txt' sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESK
cat >"$T/home/.config/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=lumaret-test-browser.desktop
x-scheme-handler/https=lumaret-test-browser.desktop
MIME

export HOME="$T/home" XDG_CONFIG_HOME="$T/home/.config" XDG_DATA_HOME="$T/home/.local/share"
export XDG_CACHE_HOME="$T/home/.cache" LUMARET_DATA_DIR="$T/data" LUMARET_TEST_HOOKS=1
export LUMARET_TEST_SCRIPT="$HERE/page-probe.js" LUMARET_TEST_FOREIGN_HTML="$HERE/foreign.html"
export NO_AT_BRIDGE=1

PY=/usr/bin/python3
$PY -m dbusmock --session -t notification_daemon -l "$T/notify.log" >/dev/null 2>&1 &
PIDS+=($!)
$PY -m dbusmock --session org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.kde.StatusNotifierWatcher \
  -l "$T/tray.log" >/dev/null 2>&1 &
PIDS+=($!)
gdbus wait --session --timeout 15 org.freedesktop.Notifications
gdbus wait --session --timeout 15 org.kde.StatusNotifierWatcher
mock() { gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher -m "$@" >/dev/null; }
mock org.freedesktop.DBus.Mock.AddMethod org.kde.StatusNotifierWatcher RegisterStatusNotifierItem s '' ''
mock org.freedesktop.DBus.Mock.AddMethod org.kde.StatusNotifierWatcher RegisterStatusNotifierHost s '' ''
mock org.freedesktop.DBus.Mock.AddProperty org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered '<true>'
mock org.freedesktop.DBus.Mock.AddProperty org.kde.StatusNotifierWatcher ProtocolVersion '<0>'
mock org.freedesktop.DBus.Mock.AddProperty org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems '<@as []>'

FIRST_DOC="$T/docs/first.md"
LOG="$T/app.err"
"$BIN" "$FIRST_DOC" "$T/docs/other.md" >"$T/app.out" 2>"$LOG" &
APP=$!
PIDS+=($APP)

check "the page made its first command call" 'wait_for "$LOG" "[shell] first command call:" 30'
check "the shell object is defined before page scripts and the probe ran" 'wait_for "$LOG" "[test] ready" 15'
sleep 1
import -window root "$ART/shell-gui-main.png" 2>/dev/null
colors=$(identify -format '%k' "$ART/shell-gui-main.png" 2>/dev/null || echo 0)
check "the screenshot is not blank ($colors colours)" '[ "${colors:-0}" -gt 8 ]'

check "take_pending_md_path answers the first launch's document once, then null" \
  'wait_for "$LOG" "[test] pending \"$FIRST_DOC\" null" 5'
check "an unknown command is rejected with an Error of the plain text and its kind" \
  'wait_for "$LOG" "[test] unknown-rejected Error not_found \"Command no_such_command not found\"" 5'
check "the notification facility reached the notification daemon, body escaped" \
  'wait_for "$LOG" "[test] notify ok" 10 && wait_for "$T/notify.log" "&lt;b&gt;a &amp; b&lt;/b&gt;" 5'
check "the tray registered with the status-notifier watcher" \
  'wait_for "$T/tray.log" "RegisterStatusNotifierItem" 10'
check "a same-origin about:blank frame has no shell object" \
  'wait_for "$LOG" "[test] blank-frame shell=undefined same-origin=true" 5'
check "a same-origin about:blank frame cannot reach the call channel" \
  'wait_for "$LOG" "[test] blank-frame refused" 5 && ! grep -qF "[test] blank-frame answer {\"ok\":true" "$LOG"'
check "inline script in an app page is refused by the security policy" \
  '! grep -qF "[test] inline-ran" "$LOG"'

check "navigation to https://example.invalid stays in the app" \
  'wait_for "$LOG" "[test] after-nav app://localhost/" 10'
check "the refused https link went to the default browser" 'wait_for "$T/opened.txt" "https://example.invalid/" 10'

xdotool key backslash 2>/dev/null
check "the global shortcut sends ctrl-k-pressed once" 'wait_for "$LOG" "[test] event ctrl-k-pressed null" 5'
sleep 0.5
n=$(grep -cF "[test] event ctrl-k-pressed" "$LOG")
check "one press, one event (saw $n)" '[ "$n" -eq 1 ]'

check "a command answers while a native question is open" 'wait_for "$LOG" "[test] during-dialog {" 10'
check "the native question shows the page's title, its text and the buttons 取消 and 确定" \
  'wait_for "$LOG" "[test] dialog {\"kind\":\"question\",\"title\":\"确认测试\",\"text\":\"确认测试？\",\"buttons\":[\"取消\",\"确定\"]}" 5'
DLG=$(xdotool search --onlyvisible --name '^确认测试$' 2>/dev/null | head -1)
[ -n "$DLG" ] && /usr/bin/python3 "$HERE/close-window.py" "$DLG"
check "closing the question answers false" 'wait_for "$LOG" "[test] confirm false" 10'

WIN=$(xdotool search --onlyvisible --name '^Lumaret$' 2>/dev/null | head -1)
visible() { [ -n "$(xdotool search --onlyvisible --name '^Lumaret$' 2>/dev/null)" ]; }
wait_visible() { for _ in $(seq 1 50); do visible && return 0; sleep 0.1; done; return 1; }
wait_hidden() { for _ in $(seq 1 50); do visible || return 0; sleep 0.1; done; return 1; }
check "the window \"Lumaret\" is shown at start" '[ -n "$WIN" ]'
size=$(xdotool getwindowgeometry "$WIN" 2>/dev/null | sed -n 's/.*Geometry: //p')
check "the window's inner size is 1280x820 (got $size)" '[ "$size" = "1280x820" ]'

# The tray's menu, driven over D-Bus the way a status-notifier host drives it.
MENU=(--session -d com.lumaret.desktop -o /org/ayatana/NotificationItem/main/Menu)
layout=$(gdbus call "${MENU[@]}" -m com.canonical.dbusmenu.GetLayout -- 0 -1 "@as []" 2>&1)
SHOW_ID=$(sed -n "s/.*<(\([0-9]*\), {'label': <'显示 Lumaret'>.*/\1/p" <<<"$layout")
QUIT_ID=$(sed -n "s/.*<(\([0-9]*\), {'label': <'退出'>.*/\1/p" <<<"$layout")
check "the tray menu holds \"显示 Lumaret\" then \"退出\"" \
  '[ -n "$SHOW_ID" ] && [ -n "$QUIT_ID" ] && [ "$SHOW_ID" -lt "$QUIT_ID" ]'
tray_click() { gdbus call "${MENU[@]}" -m com.canonical.dbusmenu.Event -- "$1" clicked "<0>" 0 >/dev/null 2>&1; }

/usr/bin/python3 "$HERE/close-window.py" "$WIN"
check "closing the window hides it and the application keeps running" 'wait_hidden && kill -0 "$APP"'

# A later launch from another folder with a relative document: hands over and exits 0.
(cd "$T/docs" && timeout 20 "$BIN" sub/second.md >"$T/second.out" 2>"$T/second.err")
rc=$?
check "the later launch exits with status 0 (got $rc)" '[ "$rc" -eq 0 ]'
check "the running page received open-md-from-argv with the absolute path" \
  'wait_for "$LOG" "[test] event open-md-from-argv \"$T/docs/sub/second.md\"" 10'
check "the hand-over shows the hidden window again" 'wait_visible'
check "the later launch did not open the database" '[ "$(grep -c "=== boot at" "$T/data/boot.log")" -eq 1 ]'

/usr/bin/python3 "$HERE/close-window.py" "$WIN"
wait_hidden
[ -n "$SHOW_ID" ] && tray_click "$SHOW_ID"
check "the tray's show item brings the window back" 'wait_visible'

# A page of another origin in the same view cannot call commands.
kill -USR2 "$APP"
check "a page of another origin has neither the shell object nor the call channel" \
  'wait_for "$LOG" "[test] foreign-loaded shell=undefined channel=undefined" 10'
check "nothing from another origin got an answer" '! grep -qF "[test] foreign answer {\"ok\":true" "$LOG"'

check "the session's change was written (into the WAL: $(stat -c %s "$T/data/dev.db-wal" 2>/dev/null || echo none) bytes)" \
  'wait_for "$LOG" "[test] write gui-run-1 ok" 10 && [ -s "$T/data/dev.db-wal" ]'

[ -n "$QUIT_ID" ] && tray_click "$QUIT_ID"
wait_exit "$APP"
check "the tray's quit item ends the application with status 0 (got $rc)" '[ "$rc" -eq 0 ]'
check "the quit merged the WAL into dev.db and removed it" 'wal_merged && [ ! -e "$T/data/dev.db-shm" ] && stored gui-run-1'

# A second run of the application sees what the first stored in the page's local storage.
wait_name_free
"$BIN" >"$T/app2.out" 2>"$T/app2.err" &
APP2=$!
PIDS+=($APP2)
check "local storage survives a restart" 'wait_for "$T/app2.err" "[test] storage kept" 30'
check "take_pending_md_path answers null without a document argument" 'wait_for "$T/app2.err" "[test] pending null null" 10'
check "the second run wrote its change" 'wait_for "$T/app2.err" "[test] write gui-run-2 ok" 10'
# SIGTERM (a logout, a shutdown) quits as the tray's item does.
kill -TERM "$APP2"
wait_exit "$APP2"
check "SIGTERM ends the application with status 0 (got $rc)" '[ "$rc" -eq 0 ]'
check "after SIGTERM the WAL is merged into dev.db and removed" \
  'wal_merged && [ ! -e "$T/data/dev.db-shm" ] && stored gui-run-2'

# The data folder was made 0755 above: the application tightens it, and WebKit's site data
# (local storage included) is written owner-only.
check "the data folder is tightened to 0700 (got $(stat -c %a "$T/data"))" '[ "$(stat -c %a "$T/data")" = 700 ]'
check "boot.log is owner-only" '[ "$(stat -c %a "$T/data/boot.log")" = 600 ]'
loose=$(find "$T/data/webkit" \( -type d ! -perm 700 \) -o \( -type f ! -perm 600 \) 2>/dev/null | head -3)
# Local storage reaches the disk whenever WebKit flushes it; the files WebKit makes at start (HSTS
# store, salts) are there every time.
nfiles=$(find "$T/data/webkit" -type f 2>/dev/null | wc -l)
check "WebKit's site data is owner-only, folders 0700 and files 0600 ($nfiles files)${loose:+; loose: $loose}" \
  '[ -z "$loose" ] && [ "$nfiles" -ge 3 ]'

# The page's dialogs and file choosers, in a run of their own.
source "$HERE/dialogs.sh"
# Pictures, the crop dialog and a converted document, in a run of their own.
source "$HERE/media.sh"

# No run may have crashed or left a report: a fatal signal's record, a GTK critical warning, a
# sanitizer's report (the sanitizer build runs this suite too).
CRASH='PANIC at|fatal signal|Gtk-CRITICAL|GLib-CRITICAL|GLib-GObject-CRITICAL|ERROR: AddressSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer'
for f in "$LOG" "$T/app2.err" "$L3" "$L4"; do
  check "no crash, critical warning or sanitizer report in $(basename "$f")" '! grep -qE "$CRASH" "$f"'
done
for d in "$T/data" "$T/data3" "$T/data4"; do
  check "no panic record in $(basename "$d")/boot.log" '! grep -q "PANIC at" "$d/boot.log"'
done

if [ "$FAIL" -gt 0 ]; then
  echo "--- app stderr"; grep -v "^dbus-daemon" "$LOG" | tail -40
  echo "--- dialogs run stderr"; grep -v "^dbus-daemon" "$L3" | tail -40
  echo "--- media run stderr"; grep -v "^dbus-daemon" "$L4" | tail -40
fi
echo "$PASS passed, $FAIL failed"
[ "$FAIL" -eq 0 ]
