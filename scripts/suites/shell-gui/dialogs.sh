# Sourced by shell-gui.sh (its helpers, $T, $BIN and $HERE): the page's dialogs in a run of their own.
# The page's alert, confirm, prompt and leave-page question must be the app's own dialogs (title "Lumaret", buttons 确定 /
# 取消) and answer the page; the shell's notice must not hold the page, and the import's closing
# notice must show in the page, over the finished page, with no dialog; each file input's chooser must offer the files its
# accept list names, with the page receiving the chosen ones; the avatar's crop dialog must draw the
# picture fitted and centred under its ring; the shell's own open and save choosers must show the
# app's Chinese labels. dialogs-probe.js drives the page, this part plays the user with xdotool, and
# the shell's test hooks report what each dialog shows.

CH="$T/chooser"
mkdir -p "$CH" "$T/data3"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\nEND:VCARD\r\n' >"$CH/people.vcf"
cp "$CH/people.vcf" "$CH/BOOK.VCF"
cp "$CH/people.vcf" "$CH/cards.vcard"
printf '昵称,公司\n李四,示例\n' >"$CH/table.csv"
# A 1x1 PNG; the JPEG only needs its name.
base64 -d >"$CH/face.png" <<'PNG'
iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==
PNG
printf '\xff\xd8\xff\xe0' >"$CH/SCAN.JPG"

L3="$T/app3.err"
wait_name_free
LUMARET_DATA_DIR="$T/data3" LUMARET_TEST_SCRIPT="$HERE/dialogs-probe.js" LUMARET_TEST_CHOOSER_DIR="$CH" \
  "$BIN" >"$T/app3.out" 2>"$L3" &
APP3=$!
PIDS+=($APP3)

# The main window, found while it is the only one of its name (the probe's first dialog comes later).
MAIN3=""
for _ in $(seq 1 300); do
  MAIN3=$(xdotool search --onlyvisible --name '^Lumaret$' 2>/dev/null | head -1)
  [ -n "$MAIN3" ] && break
  sleep 0.1
done
check "the dialogs run shows its window" '[ -n "$MAIN3" ]'
# Without its window every step below would wait out its own time: say why now, while the suite
# still has the time to reach its crash checks.
[ -n "$MAIN3" ] || { echo "     the dialogs run's standard error:"; grep -v "^dbus-daemon" "$L3" | tail -20 | sed 's/^/     /'; }

# press TITLE KEYS...: focuses the visible window of that title other than the main window, then
# presses the keys there.
press() {
  local title=$1 w=""
  shift
  for _ in $(seq 1 50); do
    for c in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
      [ "$c" != "$MAIN3" ] && w=$c
    done
    [ -n "$w" ] && break
    sleep 0.1
  done
  [ -n "$w" ] || { echo "     no window \"$title\" to press $* in"; return 1; }
  xdotool windowfocus --sync "$w" 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

# dialog JSON: waits for the shell's report of a shown script dialog.
dialog_shown() { wait_for "$L3" "[test] dialog $1" 20; }

check "alert: the app's name as title, the message, one button 确定" \
  'dialog_shown "{\"kind\":\"alert\",\"title\":\"Lumaret\",\"text\":\"导入完成：成功 1 个联系人。\",\"buttons\":[\"确定\"]}"'
press Lumaret Return
check "the alert returns to the page once closed" 'wait_for "$L3" "[test] alert returned undefined" 10'
check "confirm: the app's name as title, the message, buttons 取消 and 确定" \
  'dialog_shown "{\"kind\":\"confirm\",\"title\":\"Lumaret\",\"text\":\"确定删除这条笔记？此操作不可恢复。\",\"buttons\":[\"取消\",\"确定\"]}"'
press Lumaret Return
check "confirm answered with 确定 gives the page true" 'wait_for "$L3" "[test] confirm true" 10'
check "a second confirm is shown" 'dialog_shown "{\"kind\":\"confirm\",\"title\":\"Lumaret\",\"text\":\"再确认一次？\""'
press Lumaret Escape
check "confirm left with Escape gives the page false" 'wait_for "$L3" "[test] confirm false" 10'
check "prompt: the app's name as title, buttons 取消 and 确定, the default text in its field" \
  'dialog_shown "{\"kind\":\"prompt\",\"title\":\"Lumaret\",\"text\":\"输入名称：\",\"buttons\":[\"取消\",\"确定\"],\"entry\":\"默认名\"}"'
press Lumaret Return
check "prompt answered with 确定 gives the page the field's text" 'wait_for "$L3" "[test] prompt \"默认名\"" 10'
check "a second prompt is shown" 'dialog_shown "{\"kind\":\"prompt\",\"title\":\"Lumaret\",\"text\":\"输入名称：\",\"buttons\":[\"取消\",\"确定\"],\"entry\":\"不要\"}"'
press Lumaret Escape
check "prompt left with Escape gives the page null" 'wait_for "$L3" "[test] prompt null" 10'

# another_dialog TITLE: true while a window of that title other than the main window is shown.
another_dialog() {
  for c in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do [ "$c" != "$MAIN3" ] && return 0; done
  return 1
}
check "notice: the app's name as title, the message, one button 确定" \
  'dialog_shown "{\"kind\":\"notice\",\"title\":\"Lumaret\",\"text\":\"通知测试：页面照常运行。\",\"buttons\":[\"确定\"]}"'
check "the notice does not hold the page: a timer, a command and two frames ran while it stays open" \
  'wait_for "$L3" "[test] notice returned" 5 && wait_for "$L3" "[test] notice page went on answered" 10 && another_dialog Lumaret'
press Lumaret Return

# click WHAT: clicks where the probe asked, inside the main window.
click() {
  wait_for "$L3" "[test] click $1 " 20 || { echo "     the probe never asked for a click on $1"; return 1; }
  local x y
  read -r x y < <(grep -F "[test] click $1 " "$L3" | tail -1 | awk '{print $(NF-1), $NF}')
  xdotool mousemove --window "$MAIN3" "$x" "$y" click 1
}
# nth KIND N JSON: the N-th report of that kind ("chooser", "chooser-answer") is exactly JSON.
nth() {
  local end=$((SECONDS + 15))
  while [ $SECONDS -lt $end ]; do
    [ "$(grep -F "[test] $1 " "$L3" | sed -n "${2}p")" = "[test] $1 $3" ] && return 0
    sleep 0.2
  done
  return 1
}
# listed N JSON: the N-th chooser lists exactly these files, and still does a moment later (the
# folder loads asynchronously; a late file would show up as a later report).
last_listing() {
  awk -v n="$1" 'index($0, "[test] chooser {") == 1 { c++ }
    c == n && index($0, "[test] chooser-lists ") == 1 { l = $0 } END { print l }' "$L3"
}
listed() {
  local want="[test] chooser-lists {\"files\":$2}" end=$((SECONDS + 15))
  while [ $SECONDS -lt $end ] && [ "$(last_listing "$1")" != "$want" ]; do sleep 0.2; done
  sleep 0.5
  [ "$(last_listing "$1")" = "$want" ]
}
# choose PATH: types a path into the chooser's location field and opens it.
choose() {
  press 选择文件 ctrl+l || return 1
  sleep 0.3
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
}
IMPORT='支持的文件（.csv、.vcf、.vcard）'
IMAGES='支持的文件（.png、.jpg、.jpeg、.webp、.gif）'

click import
check "contact import: a chooser for one file, filters \"$IMPORT\" (chosen) and \"所有文件\"" \
  'nth chooser 1 "{\"title\":\"选择文件\",\"multiple\":false,\"filters\":[\"$IMPORT\",\"所有文件\"],\"current\":\"$IMPORT\"}"'
check "contact import: the chooser lists the vCards (any case), the .vcard and the CSV, not the images" \
  'listed 1 "[\"BOOK.VCF\",\"cards.vcard\",\"people.vcf\",\"table.csv\"]"'
check "a command answers while the chooser is open" 'wait_for "$L3" "[test] during-chooser answered" 10'
choose "$CH/people.vcf"
check "contact import: the chosen vCard reaches the page" \
  'nth chooser-answer 1 "{\"files\":[\"people.vcf\"]}" && wait_for "$L3" "[test] picked contact-import-file [\"people.vcf\"]" 10'
check "contact import: the page reads the vCard" \
  'wait_for "$L3" "[test] import-preview 导入预览 · people.vcf · 1 个联系人" 10'
check "contact import: asks before importing" \
  'dialog_shown "{\"kind\":\"question\",\"title\":\"Lumaret\",\"text\":\"将导入 1 个联系人，是否继续？\",\"buttons\":[\"取消\",\"确定\"]}"'
press Lumaret Return
check "contact import: the closing notice shows in the page, over the finished page (the button free, the new count)" \
  'wait_for "$L3" "[test] import-notice 导入完成：成功 1 个联系人。 | 导入 CSV / vCard | 2 个人" 15'
check "contact import: no dialog holds the window for the notice" \
  '! grep -qF "[test] dialog {\"kind\":\"notice\",\"title\":\"Lumaret\",\"text\":\"导入完成" "$L3"'

click avatar
check "avatar: filters \"$IMAGES\" (chosen) and \"所有文件\"" \
  'nth chooser 2 "{\"title\":\"选择文件\",\"multiple\":false,\"filters\":[\"$IMAGES\",\"所有文件\"],\"current\":\"$IMAGES\"}"'
check "avatar: the chooser lists the images only" 'listed 2 "[\"SCAN.JPG\",\"face.png\"]"'
choose "$CH/face.png"
check "avatar: the chosen image reaches the page" \
  'nth chooser-answer 2 "{\"files\":[\"face.png\"]}" && wait_for "$L3" "[test] picked avatar-file [\"face.png\"]" 10'
FITTED='{"centre":[0,0],"short":300,"cut":[0,0]}'
check "avatar: the crop dialog opens with the picture fitted and centred under its ring, above the floating button" \
  'wait_for "$L3" "[test] crop-opened $FITTED over-fab=" 10 && ! grep -qF "over-fab=fab" "$L3"'
check "avatar: 重置 centres the zoomed picture again" 'wait_for "$L3" "[test] crop-reset $FITTED" 10'

click card
check "card scanner: the same image filters" \
  'nth chooser 3 "{\"title\":\"选择文件\",\"multiple\":false,\"filters\":[\"$IMAGES\",\"所有文件\"],\"current\":\"$IMAGES\"}"'
check "card scanner: the chooser lists the images only" 'listed 3 "[\"SCAN.JPG\",\"face.png\"]"'
press 选择文件 Escape
check "card scanner: a cancelled chooser gives the page nothing" \
  'nth chooser-answer 3 "{\"files\":null}" && wait_for "$L3" "[test] cancelled card-file" 10 &&
   ! grep -qF "[test] picked card-file" "$L3"'

click multiple
check "an input asking for several files (\".VCF, text/csv\") gets a multiple-choice chooser" \
  'nth chooser 4 "{\"title\":\"选择文件\",\"multiple\":true,\"filters\":[\"支持的文件（.vcf、.csv）\",\"所有文件\"],\"current\":\"支持的文件（.vcf、.csv）\"}"'
check "the multiple-choice chooser lists both vCards and the CSV" 'listed 4 "[\"BOOK.VCF\",\"people.vcf\",\"table.csv\"]"'
press 选择文件 ctrl+a
sleep 0.3
xdotool key Return
check "every chosen file reaches the page" \
  'wait_for "$L3" "[test] picked probe-multiple [\"BOOK.VCF\",\"people.vcf\",\"table.csv\"]" 10'
check "the dialogs probe ran to its end" 'wait_for "$L3" "[test] files done" 10 && ! grep -qF "[test] probe failed" "$L3"'

OPEN_TITLE='打开文件 (.docx / .pdf / .html / .xlsx / .pptx 会自动转换为 markdown)'
check "the editor's open chooser: Chinese 取消 / 打开, a title naming every converted format, the editor's filters" \
  'wait_for "$L3" "[test] file-dialog {\"title\":\"$OPEN_TITLE\",\"save\":false,\"buttons\":[\"取消\",\"打开\"],\"filters\":[\"可编辑格式\",\"Markdown\",\"纯文本\",\"Word 文档\",\"PDF\",\"HTML\",\"Excel\",\"PowerPoint\"]}" 20'
press '打开文件 .*' Escape
check "the open chooser left with Escape answers null" 'wait_for "$L3" "[test] own-open answered null" 10'
check "the editor's save chooser: Chinese 取消 / 保存" \
  'wait_for "$L3" "[test] file-dialog {\"title\":\"保存为 .md\",\"save\":true,\"buttons\":[\"取消\",\"保存\"],\"filters\":[\"Markdown\"]}" 20'
press '保存为 .md' Escape
check "the save chooser left with Escape answers null" 'wait_for "$L3" "[test] own-save answered null" 10'

check "leaving the page asks first, as the app's own question" \
  'dialog_shown "{\"kind\":\"leave\",\"title\":\"Lumaret\",\"text\":\"离开此页面？未保存的更改将会丢失。\",\"buttons\":[\"取消\",\"确定\"]}"'
press Lumaret Escape
check "answering 取消 keeps the page (it did not load again)" \
  'wait_for "$L3" "[test] leave-stayed" 10 && [ "$(grep -cF "[test] probe loaded" "$L3")" -eq 1 ]'

kill -HUP "$APP3"
for _ in $(seq 1 75); do kill -0 "$APP3" 2>/dev/null || break; sleep 0.2; done
