#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mag2ppm turns the MAG picture of example_picture.sh into the PPM picture
# worked out by hand.
#
# usage: check_mag2ppm.sh PROGRAM (run with the environment it needs)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
program=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mag2ppm-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/example_picture.sh"
example_picture > "$scratch/picture.mag"

# Entry i is red i * 16, green 240 - i * 16, blue i; the lines are the indexes
# 0 1 2 3 4 5 6 7 and 0 1 2 3 15 14 13 12.
{
    printf 'P6\n8 2\n255\n'
    for i in 0 1 2 3 4 5 6 7 0 1 2 3 15 14 13 12; do
        bytes "$(printf '%x' $((i * 16)))" "$(printf '%x' $((240 - i * 16)))" "$(printf '%x' "$i")"
    done
} > "$scratch/expected.ppm"

"$program" "$scratch/picture.mag" > "$scratch/picture.ppm" || fail "$program failed"
cmp "$scratch/expected.ppm" "$scratch/picture.ppm" ||
    fail "$program: the PPM differs: $(od -A d -t x1 "$scratch/picture.ppm")"
echo "$program: the PPM bytes as worked out"
