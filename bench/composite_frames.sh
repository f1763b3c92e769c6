#!/usr/bin/env bash
# Speed and memory of quoralen: a 640 x 400 background and layer composited
# over 1, 10 and 100 frames.  Reports seconds per frame and the peak resident
# memory (/usr/bin/time -v) of every run, and beside it the floor: the bytes
# a frame's synthesis reads (both decoded pictures, 2 x 768004 bytes) copied
# with cat into one file, frame after frame.  A frame reads and writes about
# 5 x 768004 bytes of work files (synthesis: 2 read, 1 written; encoding:
# the frame read twice); the floor moves 4 x 768004 (2 read, 2 written).
#
#   bench/composite_frames.sh [build directory]     (default build/bench-frames)
#
# Not part of the test command: figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/bench-frames}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF -DQUORALEN_PNG_TOOLS=OFF >/dev/null
cmake --build "$build" --target quoralen magimage >/dev/null
quoralen=$root/$build/compositor/quoralen

work=$(mktemp -d "${TMPDIR:-/tmp}/composite-frames-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The inputs, made with the library itself: two 16-colour pictures, their
# raw image files (not named .px: quoralen's decoded pictures take that name
# beside their inputs and are deleted), and wipe masks of 1, 10 and 100 frames (frame k of
# n shows the layer left of column 640 * (k + 1) / n, along a wavy edge).
cat > "$work/make_inputs.cpp" <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <string>
#include "magimage.h"

static void picture(const char *raw_name, const char *mag_name, int seed)
{
    FILE *raw = std::fopen(raw_name, "wb+");
    write_raw_header(raw, 640, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            int c = seed ? ((x / 40) ^ (y / 25)) & 15 : ((x + y) / 50) & 15;
            std::fputc(c * 16, raw);
            std::fputc(seed ? 255 - c * 16 : (c * 7 & 15) * 16, raw);
            std::fputc(seed ? (c & 3) * 64 : 255 - c * 16, raw);
        }
    std::rewind(raw);
    FILE *mag = std::fopen(mag_name, "wb");
    if (raw_to_mag(raw, mag, nullptr, nullptr, nullptr) != RES_SUCCESS)
        std::exit(1);
    std::fclose(mag);
    std::fclose(raw);
}

static void mask(int frames)
{
    std::string name = "mask" + std::to_string(frames) + ".da2";
    FILE *out = std::fopen(name.c_str(), "wb");
    for (int k = 0; k < frames; ++k)
        for (int y = 0; y < 400; ++y) {
            int edge = 640 * (k + 1) / frames + (y % 64 < 32 ? y % 32 : 32 - y % 32) - 16;
            for (int b = 0; b < 80; ++b) {
                int bits = 0;
                for (int i = 0; i < 8; ++i)
                    bits = bits << 1 | (b * 8 + i < edge);
                std::fputc(bits, out);
            }
        }
    std::fclose(out);
}

int main()
{
    picture("back.raw", "back.mag", 0);
    picture("layer.raw", "layer.mag", 1);
    mask(1);
    mask(10);
    mask(100);
    return 0;
}
CPP
${CXX:-c++} -std=c++20 -O2 -I"$root/lib" "$work/make_inputs.cpp" \
    "$root/$build/lib/libmagimage.a" -o "$work/make_inputs"
(cd "$work" && ./make_inputs)

# Wall-clock seconds of a command (to the nanosecond; /usr/bin/time gives
# hundredths only), and the peak resident memory out of /usr/bin/time -v.
now() { date +%s.%N; }
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

printf '%7s  %12s  %10s  %14s  %12s\n' frames "quoralen s" "s/frame" "peak RSS KB" "cat s/frame"
for frames in 1 10 100; do
    run=$work/run$frames
    mkdir "$run"
    start=$(now)
    (cd "$run" && env -u TMP /usr/bin/time -v "$quoralen" ../back.mag ../layer.mag \
        "../mask$frames.da2" >/dev/null 2>"$work/time$frames.txt")
    end=$(now)
    made=$(find "$run" -name 'image*.mag' | wc -l)
    [ "$made" -eq "$frames" ] || { echo "$made pictures for $frames frames" >&2; exit 1; }
    rm -rf "$run"

    copies=()
    for ((k = 0; k < frames; k++)); do copies+=("$work/back.raw" "$work/layer.raw"); done
    cat_start=$(now)
    cat "${copies[@]}" >"$work/copy"
    cat_end=$(now)
    rm -f "$work/copy"

    awk -v n="$frames" -v s="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
        -v c="$(awk -v a="$cat_start" -v b="$cat_end" 'BEGIN { print b - a }')" \
        -v kb="$(peak_kb "$work/time$frames.txt")" \
        'BEGIN { printf "%7d  %12.3f  %10.4f  %14d  %12.4f\n", n, s, s / n, kb, c / n }'
done
