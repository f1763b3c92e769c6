#!/usr/bin/env bash
# Builds everything twice, normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds; between the
# two it fuzzes each fuzz target for a short, bounded time (about a minute in
# all; fuzz/run-fuzzers -t SECONDS fuzzes longer).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/script-checks.sh
bash scripts/ensure-tools test

jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

build_and_test() {   # build directory, cmake options...
    local dir=$1; shift
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== normal build =="
build_and_test build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== fuzzing, 20 seconds a target =="
fuzz/run-fuzzers -t 20
echo "== sanitizer build (address, undefined) =="
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORALEN_SANITIZE=ON
