#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speed and memory of quoralen: a 640 x 400 background and layer composited
# over 1, 10, 100 and 1000 frames (1000 only where the disk has room for its
# frame work files), with one worker (QUORALEN_JOBS=1) and with every core.
# Beside each figure, measured in the same run:
#   - the floor: bench/frame_floor, a plain program that builds the same
#     frames in memory and writes each as a raw image file, on one thread
#     and on every core (the floor of the speedup: how well this machine
#     writes frame files on many cores at once), and the same files alone
#     (written without building the frames), on one thread and on every core;
#   - on two cores (the first two this script may use, where there are two):
#     quoralen with its default workers against one worker, beside the
#     floor's two threads against one on the same cores;
#   - the peer: ImageMagick's composite, one call a frame over PPM pictures
#     and a PBM mask (where it is installed; up to 100 frames);
#   - the peak resident memory of every quoralen run (/usr/bin/time -v).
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
    -DBUILD_TESTING=OFF -DQUORALEN_PNG_TOOLS=OFF -DQUORALEN_BENCH=ON >/dev/null
cmake --build "$build" --target quoralen magimage frame_floor >/dev/null
quoralen=$root/$build/compositor/quoralen
floor=$root/$build/bench/frame_floor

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
    mask(1000);
    return 0;
}
CPP
${CXX:-c++} -std=c++20 -O2 -I"$root/rawfiles" -I"$root/host" -I"$root/lib/format" -I"$root/lib/decoder" -I"$root/lib/encoder" "$work/make_inputs.cpp" \
    "$root/$build/rawfiles/librawfiles.a" "$root/$build/host/libhost_layer.a" "$root/$build/lib/libmagimage.a" -o "$work/make_inputs"
(cd "$work" && ./make_inputs)

# Wall-clock seconds of a command (to the nanosecond; /usr/bin/time gives
# hundredths only), and the peak resident memory out of /usr/bin/time -v.
now() { date +%s.%N; }
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }'; }

# quoralen over a mask in a fresh directory; prints "seconds peak-KB".  An
# empty JOBS leaves the number of workers to quoralen; the rest of the
# arguments (taskset -c and two cores) go before the program.
composite_run() {   # frames jobs [command prefix...]
    local frames=$1 jobs=$2 run=$work/run$1-$2 start seconds
    shift 2
    mkdir "$run"
    start=$(now)
    (cd "$run" && env -u TMP QUORALEN_JOBS="$jobs" "$@" /usr/bin/time -v "$quoralen" ../back.mag \
        ../layer.mag "../mask$frames.da2" >/dev/null 2>"$work/time.txt")
    seconds=$(since "$start")
    made=$(find "$run" -name 'image*.mag' | wc -l)
    [ "$made" -eq "$frames" ] || { echo "$made pictures for $frames frames" >&2; exit 1; }
    rm -rf "$run"
    echo "$seconds $(peak_kb "$work/time.txt")"
}

# ImageMagick's composite, one call a frame; prints seconds or "-".
peer_run() {   # frames
    if ! command -v composite >/dev/null 2>&1 || [ "$1" -gt 100 ]; then echo -; return; fi
    local start k
    for ((k = 0; k < $1; k++)); do
        { printf 'P4\n640 400\n'; dd if="$work/mask$1.da2" bs=32000 skip="$k" count=1 2>/dev/null; } \
            >"$work/mask-$k.pbm"
    done
    start=$(now)
    for ((k = 0; k < $1; k++)); do
        composite "$work/layer.ppm" "$work/back.ppm" "$work/mask-$k.pbm" "$work/out.ppm"
    done
    since "$start"
    rm -f "$work"/mask-*.pbm "$work/out.ppm"
}

if command -v convert >/dev/null 2>&1 && command -v composite >/dev/null 2>&1; then
    for picture in back layer; do
        { printf 'P6\n640 400\n255\n'; tail -c +5 "$work/$picture.raw"; } >"$work/$picture.ppm"
    done
fi
cores=$(nproc)
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')

# Seconds of the floor over a mask: frames threads [--files] [command prefix...].
floor_run() {
    local frames=$1 threads=$2 files=() start
    shift 2
    if [ "${1:-}" = --files ]; then files=(--files); shift; fi
    start=$(now)
    "$@" "$floor" "${files[@]}" "$work/back.raw" "$work/layer.raw" "$work/mask$frames.da2" \
        "$work" "$threads" >/dev/null
    since "$start"
}
# The first two of the cores this script may run on (taskset -c 10-14
# bench/composite_frames.sh measures on cores 10 and 11).
first_two_cores() {
    awk '/^Cpus_allowed_list:/ {
        n = split($2, ranges, ",")
        for (i = 1; i <= n && found < 2; i++) {
            m = split(ranges[i], ends, "-")
            for (c = ends[1]; c <= (m > 1 ? ends[2] : ends[1]) && found < 2; c++)
                list = list (found++ ? "," : "") c
        }
        print list }' /proc/self/status
}
two=()
[ "$cores" -ge 2 ] && command -v taskset >/dev/null 2>&1 && two=(taskset -c "$(first_two_cores)")

# The fastest of a few runs of the measurements of one row, the runs of
# the figures that are compared taken in turn (so that a moment of another
# program's load on the machine weighs little, and on both alike): one run
# of 1000 frames, three of 100, five of fewer.  `measure` prints one line of
# figures a run; the fastest of each column of seconds is printed, and the
# largest of each column of memory (those named by MEMORY, "2 4": the
# second and the fourth).
fastest() {   # frames measure [arguments...]
    local runs=5 k
    [ "$1" -ge 100 ] && runs=3
    [ "$1" -ge 1000 ] && runs=1
    shift
    for ((k = 0; k < runs; k++)); do "$@"; done | awk -v memory="${MEMORY:-}" '
        BEGIN { split(memory, m, " "); for (j in m) largest[m[j]] = 1 }
        {
            for (i = 1; i <= NF; i++) {
                better = largest[i] ? $i + 0 > best[i] + 0 : $i + 0 < best[i] + 0
                if (NR == 1 || ($i != "-" && better))
                    best[i] = $i
            }
            if (NF > n) n = NF
        }
        END { for (i = 1; i <= n; i++) printf "%s%s", best[i], i < n ? " " : "\n" }'
}

# One run of each figure of a row, in turn: quoralen with one worker and
# with every core (seconds, peak KB), the floor and the files alone on one
# thread and on every core, and on two cores quoralen with one worker and
# with its default workers and the floor on one and two threads ("-" where
# there are not two cores).  Of the two quoralen runs that are compared, the
# one that comes first changes from row run to row run: the second finds
# the caches warm.
turn=0
row_run() {   # frames
    local one one_kb all all_kb two_one=- two_def=- floor_two_one=- floor_two=-
    turn=$((turn + 1))
    if [ $((turn % 2)) -eq 1 ]; then
        read -r one one_kb < <(composite_run "$1" 1)
        read -r all all_kb < <(composite_run "$1" "$cores")
    else
        read -r all all_kb < <(composite_run "$1" "$cores")
        read -r one one_kb < <(composite_run "$1" 1)
    fi
    if [ "${#two[@]}" -gt 0 ] && [ $((turn % 2)) -eq 1 ]; then
        read -r two_one _ < <(composite_run "$1" 1 "${two[@]}")
        read -r two_def _ < <(composite_run "$1" "" "${two[@]}")
    elif [ "${#two[@]}" -gt 0 ]; then
        read -r two_def _ < <(composite_run "$1" "" "${two[@]}")
        read -r two_one _ < <(composite_run "$1" 1 "${two[@]}")
    fi
    if [ "${#two[@]}" -gt 0 ]; then
        floor_two_one=$(floor_run "$1" 1 "${two[@]}")
        floor_two=$(floor_run "$1" 2 "${two[@]}")
    fi
    echo "$one $one_kb $all $all_kb $(floor_run "$1" 1) $(floor_run "$1" "$cores")" \
        "$(floor_run "$1" 1 --files) $(floor_run "$1" "$cores" --files)" \
        "$two_one $two_def $floor_two_one $floor_two"
}

printf 'cores: %s (a shared machine: figures of one run, each the fastest of 5 runs\n' "$cores"
printf '       at 1 and 10 frames, of 3 at 100, of 1 at 1000, the figures of a row in turn)\n'
printf '%6s %11s %11s %7s %11s %8s %9s %11s %9s %8s %9s %11s %8s %10s %10s\n' frames \
    "jobs=1 s/f" "floor s/f" "x floor" "all s/f" speedup "floor spd" "files s/f" "files spd" \
    "2 cores" "floor 2c" "magick s/f" "x magick" "RSS 1 KB" "RSS all KB"
for frames in 1 10 100 1000; do
    # Room for every frame work file at once, twice over.
    if [ "$((frames * 768004 * 2 / 1024))" -gt "$free_kb" ]; then
        echo "$frames frames: not enough disk space here"
        continue
    fi
    read -r one one_kb all all_kb floor_s floor_all files_s files_all two_one two_def \
        floor_two_one floor_two < <(MEMORY="2 4" fastest "$frames" row_run "$frames")
    peer=$(peer_run "$frames")
    awk -v n="$frames" -v one="$one" -v all="$all" -v fl="$floor_s" -v fla="$floor_all" \
        -v fi="$files_s" -v fia="$files_all" -v t1="$two_one" -v td="$two_def" \
        -v ft1="$floor_two_one" -v ft="$floor_two" \
        -v peer="$peer" -v k1="$one_kb" -v kn="$all_kb" 'BEGIN {
            p = peer == "-" ? "-" : sprintf("%.4f", peer / n)
            r = peer == "-" ? "-" : sprintf("%.1f", peer / one)
            tw = td == "-" ? "-" : sprintf("%.2f", t1 / td)
            ftw = ft == "-" ? "-" : sprintf("%.2f", ft1 / ft)
            printf "%6d %11.4f %11.4f %7.2f %11.4f %8.2f %9.2f %11.4f %9.2f %8s %9s %11s %8s %10d %10d\n",
                   n, one / n, fl / n, one / fl, all / n, one / all, fl / fla, fi / n, fi / fia,
                   tw, ftw, p, r, k1, kn }'
done
