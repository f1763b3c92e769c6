#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pictures the page's tests open, and the native tools' output on them,
# into the current folder: the demo pictures (PNG and MAG), a cut one, the
# MAKI01 and MSX ones of web_fixtures; each picture's PNG from mag2png (in
# shown/; an MSX one's at its shown size in aspect/) and its facts from
# maginfo (PICTURE.mag.json); a wipe of 8
# frames (wipe-right.da2) and quoralen's frames of it (image0.mag ...).
# usage: make_fixtures.sh BUILD_DIR FIXTURES_TOOL
set -euo pipefail
source "$(dirname "$0")/../../scripts/script-checks.sh"
build=$1 fixtures_tool=$2
"$build/pngtools/demopictures" background.png layer.png
"$build/pngtools/png2mag" background.png layer.png
head -c 5000 background.mag > cut.mag
"$fixtures_tool" .
"$build/maskgen/maskgen" --frames=8 -o wipe-right.da2 wipe-right
"$build/compositor/quoralen" background.mag layer.mag wipe-right.da2 > quoralen.log
mkdir shown
"$build/pngtools/mag2png" --salvage -O shown ./*.mag
mkdir aspect
"$build/pngtools/mag2png" --aspect shown -O aspect msx-screen6.mag
for picture in *.mag; do
    # A damaged picture is told too, with status 1.
    "$build/maginfo/maginfo" --json "$picture" > "$picture.json" || [ "$picture" = cut.mag ]
done
