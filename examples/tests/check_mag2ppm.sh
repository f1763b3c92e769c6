#!/usr/bin/env bash
# mag2ppm turns a MAG picture made here byte by byte into the PPM picture
# worked out by hand: 8 x 2 pixels at 16 colours, the second line's left unit
# copied from the line above (flag 4), its right unit new.
#
# usage: check_mag2ppm.sh PROGRAM (run with the environment it needs)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
program=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mag2ppm-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
bytes() { local b; for b; do printf "\\x$b"; done; }

{
    printf 'MAKI02  '
    printf 'TEST'                          # machine name
    printf '%-18s' 'example'               # user name
    printf 'two lines'; bytes 1a          # comment
    bytes 00 00 00 00                     # header start, machine code and flags, mode
    bytes 00 00 00 00 07 00 01 00         # x start 0, y start 0, x end 7, y end 1
    bytes 50 00 00 00  51 00 00 00  01 00 00 00   # flag A at 80, flag B at 81, 1 byte
    bytes 52 00 00 00  06 00 00 00        # pixel data at 82, 6 bytes
    for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do
        bytes "$(printf '%x' $((0xf0 - 0x$i * 16)))" "${i}0" "0$i"   # green, red, blue
    done
    bytes 40                              # flag A: line 0 as above, line 1 changed
    bytes 40                              # flag B: line 1's flag byte 0x40
    bytes 01 23 45 67  fe dc              # pixel data: line 0, line 1's right unit
} > "$scratch/picture.mag"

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
