#!/usr/bin/env bash
# Builds the tools and runs them on example data made here.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-tools
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B build/normal "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

# A transition between two pictures, composited by quoralen:
#   ./demo.sh [TRANSITION [FRAMES]]     (maskgen --help lists the transitions)
transition=${1:-iris-open}
frames=${2:-16}
bin=../build/normal
out=demo-output
# The mask first: a transition or frame count maskgen refuses leaves the
# output of an earlier demo as it was.
mask=$(mktemp -d "${TMPDIR:-/tmp}/demo-mask-XXXXXX")
trap 'rm -rf "$mask"' EXIT
build/normal/maskgen/maskgen --frames="$frames" -o "$mask/transition.da2" "$transition"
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

last=${pictures[frames - 1]}
echo "A transition \"$transition\" of $frames frames, composited by quoralen, is in"
echo "$(pwd):"
row() { printf '  %-30s %s\n' "$1" "$2"; }
row contact-sheet.png "all frames on one sheet, numbered from 0"
row "image0.png ... $last.png" "the frames as PNG (quoralen wrote image0.mag ...)"
row "mask-000.png ..." "the mask of every frame (white: the layer)"
row "background.png, layer.png" "the two pictures (and their MAG files)"
row transition.da2 "the mask data file (maskgen $transition -n $frames)"
row quoralen.log "what quoralen printed"
