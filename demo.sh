#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs (without their tests) in build/demo and runs them on
# example data made here: a transition between two pictures, composited by
# quoralen, in demo-output/.  The run makes its output in a fresh directory
# beside demo-output/, which takes demo-output/'s place only once it is
# complete: a run that fails leaves the output of an earlier one as it was.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/script-checks.sh

usage() {
    cat <<'EOF'
usage: ./demo.sh [TRANSITION [FRAMES]]
Builds the programs in build/demo and composites with quoralen a transition
of FRAMES frames (default 16) from a background picture to a layer picture:
the frames, their masks, a contact sheet and an animated GIF go to
demo-output/.  TRANSITION is one of maskgen's (default iris-open; maskgen
--help lists them).  demo-output/ is replaced only by a run that completes.
  -h, --help  print this text and do nothing else
EOF
}
# Options before anything is built or touched.
for argument in "$@"; do
    case $argument in
    -h | --help) usage; exit 0 ;;
    -*) echo "demo.sh: unknown option $argument" >&2; usage >&2; exit 2 ;;
    esac
done
if [ $# -gt 2 ]; then
    echo "demo.sh: too many arguments" >&2
    usage >&2
    exit 2
fi

bash scripts/ensure-tools demo
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
build=build/demo
echo "== building the programs in $build =="
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
echo

transition=${1:-iris-open}
frames=${2:-16}
bin=../$build
out=demo-output
# This run's output, beside demo-output/ (so that it can take its place by a
# rename), with the permissions a new directory gets; gone unless it
# becomes demo-output/.  Its name is absolute: the run works inside it.
fresh=$(mktemp -d "$PWD/$out.new-XXXXXX")
aside=""
remove_unfinished() {
    rm -rf "$fresh"
    [ -z "$aside" ] || rm -rf "$aside"
}
trap remove_unfinished EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
chmod "$(umask -S)" "$fresh"
"$build/maskgen/maskgen" --frames="$frames" -o "$fresh/transition.da2" "$transition"
cd "$fresh"

# The background (16 colours) and the layer (50 colours), as PNG and as MAG.
"$bin/pngtools/demopictures" background.png layer.png
"$bin/pngtools/png2mag" background.png layer.png
# The frames of the transition's mask data file as PNG pictures.
"$bin/maskgen/maskgen" --to-png -o mask transition.da2
# quoralen writes image0.mag, image1.mag ... (hexadecimal numbers); its
# console output (Shift-JIS unless the terminal is UTF-8) goes to a log.
"$bin/compositor/quoralen" background.mag layer.mag transition.da2 > quoralen.log
pictures=()
for ((k = 0; k < frames; k++)); do
    pictures+=("$(printf 'image%x' "$k")")
done
"$bin/pngtools/mag2png" "${pictures[@]/%/.mag}"
"$bin/pngtools/pngsheet" -o contact-sheet.png "${pictures[@]/%/.png}"
# The transition moving: every frame a tenth of a second, over and over.
"$bin/gif/mag2gif" -o transition.gif "${pictures[@]/%/.mag}"

cd ..

# Complete: the earlier output goes aside, this one takes its name, and the
# earlier one goes (it comes back if the rename fails).
if [ -e "$out" ] || [ -L "$out" ]; then
    aside=$(mktemp -d "$PWD/$out.old-XXXXXX")
    mv "$out" "$aside/"
fi
if ! mv -T "$fresh" "$out"; then
    [ -z "$aside" ] || mv "$aside/$out" "$out"
    fail "cannot put the new output in place of $out"
fi
fresh=""
if [ -n "$aside" ]; then
    rm -rf "$aside"
    aside=""
fi

last=${pictures[frames - 1]}
echo "A transition \"$transition\" of $frames frames, composited by quoralen, is in"
echo "$(cd "$out" && pwd):"
row() { printf '  %-30s %s\n' "$1" "$2"; }
row transition.gif "the transition moving (an animated GIF)"
row contact-sheet.png "all frames on one sheet, each under its file's name"
row "image0.png ... $last.png" "the frames as PNG (quoralen wrote image0.mag ...)"
row "mask-000.png ..." "the mask of every frame (white: the layer)"
row "background.png, layer.png" "the two pictures (and their MAG files)"
row transition.da2 "the mask data file (maskgen $transition -n $frames)"
row quoralen.log "what quoralen printed"

programs=$(cd "$build" && pwd)
echo
echo "The programs are in $programs:"
row "compositor/quoralen" "the compositor"
row "retouch/pictidy" "the re-encoder"
row "maskconv/maskup" "the converter of old masks"
row "pngtools/mag2png, png2mag" "MAG pictures to PNG and back"
row "pngtools/pngsheet" "contact sheets"
row "gif/mag2gif" "MAG frames as an animated GIF"
row "maginfo/maginfo" "the facts and the damage of MAG files"
row "maskgen/maskgen" "transition masks"
echo "(cmake --install $build --prefix DIR installs them, with their man pages.)"
echo
echo "The same in a browser, nothing installed and nothing uploaded: scripts/build-web builds"
echo "the page into build/web (with emscripten); serve it with"
echo "python3 -m http.server -d build/web 8000 and open http://127.0.0.1:8000/"
