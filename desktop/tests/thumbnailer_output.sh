#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The thumbnailer entry's command, run as a file manager runs it (its Exec
# line with %s, %o and %i filled in, mag2png found on PATH), gives for each
# demo picture a PNG no larger than SIZE x SIZE: the picture shrunk in its
# proportions, or as it is when it fits; and for a file of 114 bytes whose
# header claims 8192 x 8192 pixels, more than the entry's limit, no PNG.
#
# usage: thumbnailer_output.sh ENTRY PNGTOOLS_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
entry=$1
tools=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/thumbnailer-output-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cd "$scratch"
"$tools/demopictures" background.png layer.png
"$tools/png2mag" background.png layer.png
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "$entry has no Exec line"

# Width and height from a PNG's header chunk.
png_size() {
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 1
    od -An -tu1 -j 16 -N 8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

for picture in background layer; do
    for size in 32 128 256 1000; do
        out=$scratch/$picture-$size.png
        command=${exec_line//%s/$size}
        command=${command//%o/$out}
        command=${command//%i/$scratch/$picture.mag}
        read -r -a words <<< "$command"
        said=$(PATH=$tools:$PATH "${words[@]}" 2>&1) || fail "$command failed: $said"
        [ -z "$said" ] || fail "$command said: $said"
        read -r width height < <(png_size "$out") || fail "$out is no PNG"
        expected="$((size < 640 ? size : 640)) $((size < 640 ? (400 * size + 320) / 640 : 400))"
        [ "$width $height" = "$expected" ] ||
            fail "$picture at $size: $width x $height, expected ${expected/ / x }"
        echo "$picture.mag at $size: $width x $height"
    done
done

# The texts, a header claiming 8192 x 8192 at 16 colours, a palette and
# three flag A bytes of zeros.
{
    printf 'MAKI02  TESThostile user      \x1a'
    printf '\0\0\0\0\0\0\0\0\xff\x1f\xff\x1f\x50\0\0\0\x53\0\0\0\0\0\0\0\x53\0\0\0\0\0\0\0'
    head -c 51 /dev/zero
} > "$scratch/large.mag"
out=$scratch/large.png
command=${exec_line//%s/256}
command=${command//%o/$out}
command=${command//%i/$scratch/large.mag}
read -r -a words <<< "$command"
status=0
said=$(PATH=$tools:$PATH "${words[@]}" 2>&1) || status=$?
expected="mag2png: $scratch/large.mag: its header claims 8192 x 8192 pixels, more than --max-pixels=16777216"
[ "$status" = 1 ] || fail "$command: exit status $status for a header claiming 8192 x 8192"
[ "$said" = "$expected" ] || fail "$command said: $said"
[ ! -e "$out" ] || fail "$command left $out"
echo "large.mag (8192 x 8192 claimed in 114 bytes): refused"
