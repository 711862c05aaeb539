# Sourced by the test command and the suites that run CTest: reading what a run counted.

# ctest_counts LOG: prints "PASSED FAILED" from CTest's output in LOG, or nothing when CTest printed no
# summary. A test that skipped itself or is disabled did not show that anything works: it counts as
# failed. (CTest counts a skipped test in its total as passed, and leaves a disabled one out.)
ctest_counts() {
  local line total f skipped disabled
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  [ -n "$line" ] || return 0
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  f=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  read -r skipped disabled < <(awk '/^The following tests did not run:/ { on = 1; next }
    on && /^[[:space:]]+[0-9]+ - .*\(Skipped\)$/ { s++; next }
    on && /^[[:space:]]+[0-9]+ - / { d++; next } { on = 0 } END { print s + 0, d + 0 }' "$1")
  if [ $((skipped + disabled)) -gt 0 ]; then
    echo "[test] CTest: $skipped tests skipped, $disabled disabled; each counts as failed" >&2
  fi
  echo "$((total - f - skipped)) $((f + skipped + disabled))"
}

# suite_counts LOG: prints "PASSED FAILED" from the last "N passed, N failed" line in LOG, or nothing.
suite_counts() {
  local line
  line=$(grep -E '^[A-Za-z-]*:? ?[0-9]+ passed, [0-9]+ failed' "$1" | tail -1)
  [ -n "$line" ] || return 0
  sed -E 's/^[^0-9]*([0-9]+) passed, ([0-9]+) failed.*/\1 \2/' <<<"$line"
}
