#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/script-checks.sh, sourced by a script as the project's scripts
# source it: a command that stops the script is told with its line, status
# and text (in a function, at its own line; a failed command substitution
# once), fail tells its message under the script's name or $check_name, and
# failures the script handles say nothing.
#
# usage: script_checks.sh SCRIPT_CHECKS
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
checks=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/script-checks-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Each case: its label, the script's body after its first two lines, the
# exit status, standard output and standard error expected.
failures=0
expect() { # label body status out err
    printf 'set -euo pipefail\nsource "%s"\n%s\n' "$checks" "$2" > "$scratch/case.sh"
    local status=0 out err
    out=$(bash "$scratch/case.sh" 2> "$scratch/err") || status=$?
    err=$(< "$scratch/err")
    if [ "$status" != "$3" ] || [ "$out" != "$4" ] || [ "$err" != "$5" ]; then
        echo "FAIL: $1: status $status, output \"$out\", error \"$err\"" >&2
        echo "      expected status $3, output \"$4\", error \"$5\"" >&2
        failures=$((failures + 1))
    else
        echo "$1: as expected"
    fi
}

expect "a failing command" $'echo before\nfalse\necho after' 1 before \
    "FAIL: case.sh: stopped at line 4 with status 1: false"
expect "a failing command in a function" $'f() {\n    ls /nonexistent 2>/dev/null\n}\nf' 2 "" \
    "FAIL: case.sh: stopped at line 4 with status 2: ls /nonexistent 2> /dev/null"
expect "a failing command substitution" $'x=$(exit 3)' 3 "" \
    "FAIL: case.sh: stopped at line 3 with status 3: x=\$(exit 3)"
expect "a pipeline whose first command fails" $'(exit 4) | cat' 4 "" \
    "FAIL: case.sh: stopped at line 3 with status 4 (the pipeline's: 4 0): cat"
expect "failures handled" \
    $'false || true\nif false; then :; fi\nf() { return 1; }\nf || :\n[ -n "" ] && :\necho fine' \
    0 fine ""
expect "fail" $'fail "no title line"' 1 "" "FAIL: case.sh: no title line"
expect "fail under check_name" $'check_name=page.1\nfail "no title line"' 1 "" \
    "FAIL: page.1: no title line"
expect "fail in a command substitution" $'x=$(fail "inside")' 1 "" \
    $'FAIL: case.sh: inside\nFAIL: case.sh: stopped at line 3 with status 1: x=$(fail "inside")'
[ "$failures" -eq 0 ] || fail "$failures cases did not go as expected"
