#!/usr/bin/env bash
# Front-end unit tests (Vitest), the TypeScript check and the lint run; ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../../apps/web-spa"

fail() { echo "web-unit: $1"; echo "0 passed, 1 failed"; exit 1; }

command -v npm >/dev/null 2>&1 || fail "npm not found"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund || fail "npm ci failed"
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
npx vitest run --reporter=default --reporter=json --outputFile.json="$report"
vitest_rc=$?

passed=0
failed=0
if [ -s "$report" ]; then
  read -r passed failed < <(node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const broken = (r.testResults || []).filter((f) => f.status === "failed" && !(f.assertionResults || []).length).length;
    // A skipped or to-do test ran nothing: it counts as failed, and so does a run of no test at all.
    const notRun = (r.numPendingTests || 0) + (r.numTodoTests || 0);
    if (notRun) console.error(`web-unit: ${notRun} tests skipped or left to do; each counts as failed`);
    const none = r.numTotalTests ? 0 : 1;
    if (none) console.error("web-unit: no test ran");
    console.log(r.numPassedTests, r.numFailedTests + broken + notRun + none);
  ' "$report") || { passed=0; failed=1; }
else
  echo "web-unit: vitest wrote no report (exit $vitest_rc)"
  failed=1
fi
if [ "$vitest_rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi

# The type check counts as one test: a type error is a bug the bundler would let through.
if npx tsc --noEmit -p tsconfig.json; then
  passed=$((passed + 1))
  echo "web-unit: type check ok"
else
  failed=$((failed + 1))
  echo "web-unit: type check FAILED"
fi

# The lint run counts as one test too: a hook rule broken, an import cycle, or a screen that reaches
# the back end without a hook.
if npm run --silent lint; then
  passed=$((passed + 1))
  echo "web-unit: lint ok"
else
  failed=$((failed + 1))
  echo "web-unit: lint FAILED"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
