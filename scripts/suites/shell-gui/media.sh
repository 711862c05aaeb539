# Sourced by shell-gui.sh (its helpers, $T, $BIN and $HERE): the screens that hand the shell real data,
# in a run of their own. media-probe.js walks them as a person would: a contact's picture in the list
# and on its page (served by the files scheme), the crop dialog with a chosen picture, its upload, and a
# converted document in the editor. The app must stay up with a clean standard error.

mkdir -p "$T/data4" "$T/docs4"
printf '<h1>季度报告</h1><p>转换来的正文</p>\n' >"$T/docs4/report.html"
{ printf 'window.__lumaretProbeDoc = %s;\n' "\"$T/docs4/report.html\""; cat "$HERE/media-probe.js"; } >"$T/media-probe.js"

L4="$T/app4.err"
wait_name_free
LUMARET_DATA_DIR="$T/data4" LUMARET_TEST_SCRIPT="$T/media-probe.js" "$BIN" >"$T/app4.out" 2>"$L4" &
APP4=$!
PIDS+=($APP4)

media() { wait_for "$L4" "[test] media $1" "${2:-30}"; }
check "media: a contact's picture shows in the list" 'media "list-picture 300x200"'
check "media: and on the contact's page" 'media "detail-picture 300x200"'
check "media: the crop dialog opens with the chosen picture" 'media "crop-dialog shown"'
check "media: the cropped picture is saved and shown (256x256)" 'media "cropped-picture 256x256"'
check "media: a converted document opens in the editor" 'media "converted \"# 季度报告"'
check "media: the walk ran to its end" 'media done 10 && ! grep -qF "[test] media failed" "$L4"'
grep -F "[test] media" "$L4" | sed 's/^/     /'
import -window root "$ART/gui-media.png" 2>/dev/null
check "media: the app is still running" 'kill -0 "$APP4"'
kill -HUP "$APP4"
for _ in $(seq 1 75); do kill -0 "$APP4" 2>/dev/null || break; sleep 0.2; done
