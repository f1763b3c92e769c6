#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C check program (c_interface_check.c) over pictures the tool set made:
# the demo's two 640 x 400 pictures (16 and 50 colours) through png2mag, and
# the hand-made picture of example_picture.sh with its texts; each beside the
# PNG that mag2png makes of it.
#
# usage: check_c_interface.sh CHECK DEMOPICTURES PNG2MAG MAG2PNG
#        (run with the environment the check program needs)
set -euo pipefail
check=$1
demopictures=$2
png2mag=$3
mag2png=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/c-interface-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/example_picture.sh"

cd "$scratch"
"$demopictures" day.png night.png || fail "demopictures failed"
"$png2mag" day.png night.png || fail "png2mag failed"
example_picture > example.mag
for picture in day night example; do
    "$mag2png" -o "$picture-back.png" "$picture.mag" || fail "mag2png $picture.mag failed"
    "$check" "$picture.mag" "$picture-back.png"
done
