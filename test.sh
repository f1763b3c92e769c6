#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything twice, normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds; between the
# two it fuzzes each fuzz target for a short, bounded time (about two minutes
# in all; fuzz/run-fuzzers -t SECONDS fuzzes longer).  A failing test or fuzz
# target does not stop the rest; the last line sums up both builds' tests and
# the fuzz targets (each run of a target counts as one), as
# "total: N passed, N failed, N skipped", and the status is 1 when anything
# failed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/script-checks.sh
bash scripts/ensure-tools test

jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

passed=0
failed=0
skipped=0

# The value of the attribute $2 of the <testsuite> element of CTest's JUnit
# report $1.
junit_count() {
    local value
    value=$(sed -n "1,/^[[:space:]]*>/ s/^[[:space:]]*$2=\"\\([0-9]*\\)\".*/\\1/p" "$1")
    echo "${value:-0}"
}

# Adds up the JUnit report $1 of a CTest run, or counts the run as one
# failure when it left no report.
count_ctest_run() {
    local report=$1
    if [ ! -s "$report" ]; then
        failed=$((failed + 1))
        return
    fi
    local tests failures skips disabled
    tests=$(junit_count "$report" tests)
    failures=$(junit_count "$report" failures)
    skips=$(junit_count "$report" skipped)
    disabled=$(junit_count "$report" disabled)
    passed=$((passed + tests - failures - skips - disabled))
    failed=$((failed + failures))
    skipped=$((skipped + skips + disabled))
}

build_and_test() {   # build directory, cmake options...
    local dir=$1; shift
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    local report=$PWD/$dir/ctest-junit.xml
    rm -f "$report"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$report" || true
    count_ctest_run "$report"
}

# Runs the fuzz targets; each that found nothing counts as passed, each that
# found something as failed (and a run that reported no target as one
# failure).
fuzz_and_count() {
    local log=build/fuzz-report.txt status=0
    mkdir -p build
    fuzz/run-fuzzers -t 20 | tee "$log" || status=$?
    local clean found
    clean=$(grep -c '^== .*: nothing found in ' "$log" || true)
    found=$(grep -c '^== .*: FOUND SOMETHING ' "$log" || true)
    passed=$((passed + clean))
    failed=$((failed + found))
    if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
        failed=$((failed + 1))
    fi
}

echo "== the page (WebAssembly) =="
# The page's tests in the normal build open build/web; without emscripten
# they are skipped.
web_status=0
bash scripts/build-web || web_status=$?
if [ "$web_status" -eq 77 ]; then
    echo "the page is not built (no emscripten): its tests are skipped"
elif [ "$web_status" -ne 0 ]; then
    failed=$((failed + 1))
fi
echo "== normal build =="
build_and_test build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== fuzzing, 20 seconds a target =="
fuzz_and_count
echo "== sanitizer build (address, undefined) =="
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORALEN_SANITIZE=ON

echo "total: $passed passed, $failed failed, $skipped skipped"
if [ "$failed" -ne 0 ]; then
    exit 1
fi
