#!/usr/bin/env bash
# Builds the programs (without their tests) in build/demo and runs them on
# example data made here.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-tools demo
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
build=build/demo
echo "== building the programs in $build =="
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
echo

# A transition between two pictures, composited by quoralen:
#   ./demo.sh [TRANSITION [FRAMES]]     (maskgen --help lists the transitions)
transition=${1:-iris-open}
frames=${2:-16}
bin=../$build
out=demo-output
# The mask first: a transition or frame count maskgen refuses leaves the
# output of an earlier demo as it was.
mask=$(mktemp -d "${TMPDIR:-/tmp}/demo-mask-XXXXXX")
trap 'rm -rf "$mask"' EXIT
"$build/maskgen/maskgen" --frames="$frames" -o "$mask/transition.da2" "$transition"
rm -rf "$out" && mkdir -p "$out"
mv "$mask/transition.da2" "$out/"
cd "$out"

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

last=${pictures[frames - 1]}
echo "A transition \"$transition\" of $frames frames, composited by quoralen, is in"
echo "$(pwd):"
row() { printf '  %-30s %s\n' "$1" "$2"; }
row transition.gif "the transition moving (an animated GIF)"
row contact-sheet.png "all frames on one sheet, each under its file's name"
row "image0.png ... $last.png" "the frames as PNG (quoralen wrote image0.mag ...)"
row "mask-000.png ..." "the mask of every frame (white: the layer)"
row "background.png, layer.png" "the two pictures (and their MAG files)"
row transition.da2 "the mask data file (maskgen $transition -n $frames)"
row quoralen.log "what quoralen printed"

programs=$(cd "../$build" && pwd)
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
