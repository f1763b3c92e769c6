#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The example programs of magimage(3) are the C a reader takes from the page
# as man shows it: they are cut out of the rendered page (each begins with a
# comment naming its file, /* magsize.c: ... */, and runs as long as the
# lines are indented as code), compiled as strict C99 with warnings as errors
# against the header of the build and linked with the built shared library.
# Then, on the picture that examples/tests/example_picture.sh makes by hand:
#   - magsize prints its size and first row, and for a file that is no MAG
#     picture the library's text for it, with status 1;
#   - magramp encodes the same picture: the file is that picture byte for
#     byte, and magsize prints of it what the page says it prints.
# The page also names the SONAME the built library has.
#
# usage: page_examples.sh PAGE CC INCLUDE_DIR SHARED_LIBRARY [BUILD_FLAG...]
#   (BUILD_FLAGs: the build's own compile and link options, its sanitizers)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
page=$1
cc=$2
include_dir=$3
library=$4
shift 4
build_flags=("$@")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/page-examples-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../../examples/tests/example_picture.sh"

# The page as man shows it on a terminal, without its bold and underlining.
groff -k -man -Tutf8 -P-c "$page" > "$scratch/rendered.ansi" || fail "groff failed"
sed 's/.\x08//g' "$scratch/rendered.ansi" > "$scratch/rendered"

# Each program of the EXAMPLE section into its file; the text the page says
# magsize prints (the indented lines after the one ending with "writes:")
# into shown_output.
awk -v dir="$scratch" '
    function indent(line) { match(line, /^ */); return RLENGTH }
    /^[A-Z]/ { in_example = ($0 == "EXAMPLE"); file = ""; next }
    !in_example { next }
    file != "" && $0 != "" && indent($0) < code_indent { file = "" }
    file == "" && match($0, /^ +\/\* [a-z0-9_]+\.c:/) {
        code_indent = indent($0)
        name = substr($0, code_indent + 4)
        sub(/:.*/, "", name)
        file = dir "/" name
        printf "" > file
    }
    file != "" { print substr($0, code_indent + 1) >> file; next }
    /writes:$/ { shown = 1; next }
    shown && $0 != "" { sub(/^ +/, ""); print > (dir "/shown_output"); shown_lines = 1; next }
    shown && shown_lines { shown = 0 }
' "$scratch/rendered"

for program in magsize magramp; do
    [ -s "$scratch/$program.c" ] || fail "the EXAMPLE section has no $program.c"
    if grep -n -P '[^\x00-\x7F]' "$scratch/$program.c" > "$scratch/not-ascii"; then
        fail "$program.c as rendered holds characters that are no ASCII: $(cat "$scratch/not-ascii")"
    fi
    said=$("$cc" -std=c99 -Wall -Wextra -pedantic -Werror "${build_flags[@]}" \
               -I "$include_dir" -o "$scratch/$program" "$scratch/$program.c" \
               "$library" -Wl,-rpath,"$(dirname "$library")" 2>&1) ||
        fail "$program.c does not build: $said"
    [ -z "$said" ] || fail "$program.c builds with words: $said"
done

# magsize on the hand-made picture and on a file that is no picture.
example_picture > "$scratch/picture.mag"
expected=$'8 x 2 pixels, 16 colours\n0 1 2 3 4 5 6 7'
said=$("$scratch/magsize" "$scratch/picture.mag" 2>&1) || fail "magsize failed: $said"
[ "$said" = "$expected" ] || fail "magsize printed: $said"
printf 'P6\n8 2\n255\n' > "$scratch/picture.ppm"
status=0
said=$("$scratch/magsize" "$scratch/picture.ppm" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "magsize on a PPM file ended with status $status"
[ "$said" = "magsize: $scratch/picture.ppm: not a MAG picture" ] ||
    fail "magsize on a PPM file printed: $said"

# magramp makes the same picture, which magsize reads as the page says.
said=$("$scratch/magramp" "$scratch/ramp.mag" 2>&1) || fail "magramp failed: $said"
[ -z "$said" ] || fail "magramp printed: $said"
cmp "$scratch/picture.mag" "$scratch/ramp.mag" ||
    fail "magramp's file differs: $(od -A d -t x1 "$scratch/ramp.mag")"
[ -s "$scratch/shown_output" ] || fail "the page shows no output of magsize"
said=$("$scratch/magsize" "$scratch/ramp.mag" 2>&1) || fail "magsize failed: $said"
[ "$said" = "$(cat "$scratch/shown_output")" ] ||
    fail "magsize printed \"$said\", the page shows \"$(cat "$scratch/shown_output")\""

# The SONAME the page names is the library's.
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] || fail "$library has no SONAME"
named=$(grep -o -E 'libmagimage\.so\.[0-9]+' "$scratch/rendered" | sort -u)
[ "$named" = "$soname" ] || fail "the page names $named, the library's SONAME is $soname"
echo "$(basename "$page"): magsize.c and magramp.c build and run as the page says"
