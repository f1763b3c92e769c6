#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The MIME entry of MAG pictures, installed into a scratch data directory:
# update-mime-database takes it without a word, and a file manager's lookup
# (gio) finds image/x-mag by the file's content (MAKI02, MAKI01A and MAKI01B),
# without an extension, and by the extensions .mag, .mki and .max in either
# case; a file that only resembles a MAG picture is not taken for one.
#
# usage: mime_lookup.sh MIME_XML
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
xml=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mime-lookup-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

data=$scratch/data
mkdir -p "$data/mime/packages" "$scratch/home" "$scratch/files"
cp "$xml" "$data/mime/packages/"
# Everything the database update prints (warnings about the entry, too)
# counts as a failure.
said=$(XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=$data update-mime-database "$data/mime" 2>&1) ||
    fail "update-mime-database failed: $said"
[ -z "$said" ] || fail "update-mime-database said: $said"
[ -s "$data/mime/mime.cache" ] || fail "no mime.cache in $data/mime"

# A MAG picture of 8 x 1 pixels in 16 colours: the magic, machine code and
# user name, the end of the comment and the header start byte, the header
# (x end 7, flag A at 80, flag B and the pixel data at 81, 4 bytes of
# pixel data), 16 palette entries, one byte of flag A and two units.
picture() {
    printf 'MAKI02  PC98 test  \x1a\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00'
    printf '\x50\x00\x00\x00\x51\x00\x00\x00\x00\x00\x00\x00\x51\x00\x00\x00\x04\x00\x00\x00'
    local i
    for ((i = 0; i < 16; i++)); do
        printf "\\x$(printf %02x $((i * 16)))\\x$(printf %02x $((255 - i * 16)))\\x$(printf %02x $((i * 8)))"
    done
    printf '\x00\x01\x23\x45\x67'
}
files=$scratch/files
picture > "$files/picture"
picture > "$files/PICTURE.MAG"
picture > "$files/picture.mag"
# A MAKI01A and a MAKI01B picture (their start: the magic, the texts and
# the fields of a 64 x 4 picture), with and without their usual names.
maki01() { # variant letter
    printf 'MAKI01%s PC98TESTUSER           \x1a' "$1"
    printf '\x00\x06\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x04'
}
maki01 A > "$files/older-a"
maki01 B > "$files/older-b"
maki01 A > "$files/older.mki"
maki01 B > "$files/OLDER.MKI"
# Files found by the names of MSX pictures alone (bytes no magic knows).
printf '\x03\x00\xfe\x10\x80\x01' > "$files/msx.max"
printf '\x03\x00\xfe\x10\x80\x01' > "$files/MSX.MAX"
# The magic of no variant, and the magic without its two blanks.
printf 'MAKI01  PC98 old  \x1a\x00' > "$files/older"
printf 'MAKI02\n' > "$files/short"

# The content type as a file manager sees it: the lookup of gio, with the
# scratch directory first on the data directories.
content_type() { # file [data directories]
    XDG_DATA_HOME=$scratch/home XDG_DATA_DIRS=${2:-$data:/usr/local/share:/usr/share} \
        GIO_USE_VFS=local gio info -a standard::content-type "$1" |
        sed -n 's/^ *standard::content-type: //p'
}
expect() { # file type
    local found
    found=$(content_type "$files/$1")
    [ "$found" = "$2" ] || fail "$1: content type \"$found\", expected $2"
    echo "$1: $found"
}
expect picture image/x-mag
expect PICTURE.MAG image/x-mag
expect picture.mag image/x-mag
for named in older-a older-b older.mki OLDER.MKI msx.max MSX.MAX; do
    expect "$named" image/x-mag
done
for other in older short; do
    found=$(content_type "$files/$other")
    [ "$found" != image/x-mag ] || fail "$other taken for a MAG picture"
    echo "$other: $found"
done
# Without the entry nothing knows the type: the entry is what finds it.
found=$(content_type "$files/picture" /usr/local/share:/usr/share)
[ "$found" != image/x-mag ] || fail "image/x-mag found without the entry"
echo "without the entry: $found"
