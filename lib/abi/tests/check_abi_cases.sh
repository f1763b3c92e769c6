#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/check-abi on a small library of one exported C call, built anew
# for each case against a baseline of its first form: the same library and
# one with a call added pass, a changed or a removed call fails, and a
# changed call passes when the SONAME changes with it.
#
# usage: check_abi_cases.sh SOURCE_DIR CXX
set -euo pipefail
source_dir=$1
cxx=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-abi-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

build() { # name soname source: a shared library with debugging information
    printf '%s\n' "$3" >"$scratch/$1.cpp"
    "$cxx" -g -O0 -shared -fPIC -Wl,-soname,"$2" -o "$scratch/$1.so" "$scratch/$1.cpp"
}
first='extern "C" { struct mag_probe_box { int a; }; int mag_probe(const mag_probe_box *b) { return b->a; } }'
build first libprobe.so.1 "$first"
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$scratch/first.abi" \
    "$scratch/first.so"

expect() { # pass|fail name soname source
    build "$2" "$3" "$4"
    local status=0
    bash "$source_dir/scripts/check-abi" "$scratch/first.abi" "$scratch/$2.so" \
        >"$scratch/$2.out" 2>&1 || status=$?
    if [ "$1" = pass ] && [ $status -ne 0 ]; then
        fail "$2 should pass: $(cat "$scratch/$2.out")"
    elif [ "$1" = fail ] && [ $status -eq 0 ]; then
        fail "$2 should fail: $(cat "$scratch/$2.out")"
    fi
}
expect pass same libprobe.so.1 "$first"
expect pass added libprobe.so.1 \
    "$first"' extern "C" int mag_probe_more(int a) { return a + 1; }'
expect fail grown_struct libprobe.so.1 \
    'extern "C" { struct mag_probe_box { long a; int b; }; int mag_probe(const mag_probe_box *b) { return int(b->a); } }'
expect fail removed libprobe.so.1 'extern "C" int mag_probe_other(int a) { return a; }'
expect pass grown_struct_new_soname libprobe.so.2 \
    'extern "C" { struct mag_probe_box { long a; int b; }; int mag_probe(const mag_probe_box *b) { return int(b->a); } }'
echo "check-abi: passes the same and the added, fails the changed and the removed"
