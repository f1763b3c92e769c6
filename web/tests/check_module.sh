#!/usr/bin/env bash
# The page's module under Node's test runner, on pictures the native tools
# made and their output on them.
# usage: check_module.sh WEB_DIR BUILD_DIR FIXTURES_TOOL
set -euo pipefail
source "$(dirname "$0")/../../scripts/script-checks.sh"
here=$(cd "$(dirname "$0")" && pwd)
web=$(cd "$1" 2>/dev/null && pwd || echo "$1") build=$(cd "$2" && pwd) fixtures_tool=$(cd "$(dirname "$3")" && pwd)/${3##*/}
if [ ! -f "$web/magimage.js" ]; then
    echo "SKIP: the page is not built (scripts/build-web)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/pngtools/demopictures" background.png layer.png
"$build/pngtools/png2mag" background.png layer.png
head -c 5000 background.mag > cut.mag
"$fixtures_tool" .
mkdir shown
"$build/pngtools/mag2png" --salvage -O shown ./*.mag
for picture in *.mag; do
    # A damaged picture is told and written whole too, with status 1.
    "$build/maginfo/maginfo" --json "$picture" > "$picture.json" || [ "$picture" = cut.mag ]
done
"$build/maskgen/maskgen" --frames=8 -o wipe-right.da2 wipe-right
"$build/compositor/quoralen" background.mag layer.mag wipe-right.da2 > quoralen.log
FIXTURES=$work WEB=$web node --test "$here/magimage.test.mjs"
