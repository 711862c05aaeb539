#!/usr/bin/env bash
# Start-up time (launch to the first command call) and memory (PSS summed over the process tree) of
# the desktop app, against a bare WebKitGTK window showing an empty page, measured in the same run.
# Prints medians and the ratios app / bare (goal: within 1.15x on both). Never fails on a figure.
#   BUILD_DIR=build bash bench/shell_startup.sh [runs]
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
RUNS=${1:-5}

if [ -z "${LUMARET_BENCH_INNER:-}" ]; then
  [ -x "$BUILD_DIR/backend/shell/lumaret" ] || { echo "build the app first (bash scripts/build.sh)"; exit 1; }
  ninja -C "$BUILD_DIR" bare_webview >/dev/null || { echo "bare_webview did not build"; exit 1; }
  export LUMARET_BENCH_INNER=1 BUILD_DIR
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$RUNS"
fi

APP="$BUILD_DIR/backend/shell/lumaret"
BARE="$BUILD_DIR/backend/shell/bare_webview"
T=$(mktemp -d /tmp/lumaret-bench.XXXXXX)
trap 'rm -rf "$T"' EXIT
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1

tree_pids() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for c in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$c"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

# tree_pss_kb PID: "total ui web network" PSS in kB over the process tree; WebKit's helpers are
# told apart by their program names, everything else counts as the UI process.
tree_pss_kb() {
  local sum=0 ui=0 web=0 net=0 v
  for p in $(tree_pids "$1"); do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null)
    v=${v:-0}
    sum=$((sum + v))
    case "$(tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null)" in
      *WebKitWebProcess*) web=$((web + v)) ;;
      *WebKitNetworkProcess*) net=$((net + v)) ;;
      *) ui=$((ui + v)) ;;
    esac
  done
  echo "$sum $ui $web $net"
}

# measure NAME MARKER CMD...: prints "ms kb ui web net" (time to the marker on stderr, then the tree's
# PSS 2 s later: total and per process).
measure() {
  local marker=$2
  shift 2
  local err="$T/err.$RANDOM"
  local start=$(date +%s%N)
  "$@" 2>"$err" >/dev/null &
  local pid=$!
  local t_ms=-1
  for _ in $(seq 1 3000); do
    if grep -qF -- "$marker" "$err" 2>/dev/null; then t_ms=$((($(date +%s%N) - start) / 1000000)); break; fi
    sleep 0.01
  done
  sleep 2
  local kb
  kb=$(tree_pss_kb $pid)
  kill -HUP $pid 2>/dev/null
  for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -9 $(tree_pids $pid) 2>/dev/null
  wait $pid 2>/dev/null
  echo "$t_ms $kb"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

app_t=() app_m=() bare_t=() bare_m=()
app_parts=() bare_parts=()
for i in $(seq 1 "$RUNS"); do
  rm -rf "$T/data" "$T/home"
  mkdir -p "$T/data" "$T/home"
  read -r t m parts < <(HOME="$T/home" XDG_CACHE_HOME="$T/home/.cache" LUMARET_DATA_DIR="$T/data" LUMARET_TEST_HOOKS=1 \
    measure app "[shell] first command call" "$APP")
  app_t+=("$t") app_m+=("$m") app_parts+=("$parts")
  read -r t m parts < <(measure bare "ready" "$BARE")
  bare_t+=("$t") bare_m+=("$m") bare_parts+=("$parts")
  echo "run $i: app ${app_t[-1]} ms ${app_m[-1]} kB | bare ${bare_t[-1]} ms ${bare_m[-1]} kB"
done

at=$(printf '%s\n' "${app_t[@]}" | median)
am=$(printf '%s\n' "${app_m[@]}" | median)
bt=$(printf '%s\n' "${bare_t[@]}" | median)
bm=$(printf '%s\n' "${bare_m[@]}" | median)
echo "start to first command call: app ${at} ms, bare window ${bt} ms, ratio $(awk -v a="$at" -v b="$bt" 'BEGIN {printf "%.2f", a / b}')x"
echo "process-tree PSS: app $((${am%.*} / 1024)) MB, bare window $((${bm%.*} / 1024)) MB, ratio $(awk -v a="$am" -v b="$bm" 'BEGIN {printf "%.2f", a / b}')x"
# Where the memory is, per process (median of each column over the runs), to show what to work on.
part_median() { # COLUMN PARTS...
  local col=$1
  shift
  printf '%s\n' "$@" | awk -v c="$col" '{print $c}' | median
}
for who in app bare; do
  if [ "$who" = app ]; then parts_list=("${app_parts[@]}"); else parts_list=("${bare_parts[@]}"); fi
  echo "  $who PSS by process: UI $(($(part_median 1 "${parts_list[@]}") / 1024)) MB, web $(($(part_median 2 "${parts_list[@]}") / 1024)) MB, network $(($(part_median 3 "${parts_list[@]}") / 1024)) MB"
done
