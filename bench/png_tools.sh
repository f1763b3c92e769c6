#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speed and output size of the PNG tools, each figure beside its floor or
# peer measured in the same run:
#   - mag2png, one call a picture, on the demo pictures and the frames of two
#     transitions between them: beside a cp of each file (one call a file:
#     the cost of starting a program and moving the bytes), beside the PNG
#     encoding alone (libpng with mag2png's settings writing the same index
#     rows from memory), and beside an older mag2png when one is given;
#   - the PNG bytes written, beside the older mag2png's;
#   - 10,000 small pictures in one call, mag2png and png2mag with -j 1 and
#     with -j N (one for each processor), and 300 with -j 1 and -j 8, beside
#     one cp of the same files and the outputs alone on 1 and N threads.
#
#   bench/png_tools.sh [OLD_MAG2PNG] [build directory]   (default build/bench-png)
#
# Not part of the test command: figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=${1:-}
build=${2:-build/bench-png}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target mag2png png2mag demopictures maskgen quoralen >/dev/null
tools=$root/$build/pngtools
mag2png=$tools/mag2png
png2mag=$tools/png2mag

work=$(mktemp -d "${TMPDIR:-/tmp}/png-tools-XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s%N; }
ms() { awk -v ns="$1" -v n="$2" 'BEGIN { printf "%.3f", ns / n / 1e6 }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
cores=$(nproc)

# Helpers built against the library and libpng: small pictures for the
# batch runs, and the PNG encoding alone.
cat > "$work/helpers.cpp" <<'CPP'
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <png.h>
#include <zlib.h>
#include "magimage.h"

// small DIR COUNT: COUNT MAG pictures of 64 x 40 in 16 colours, each its own.
static int small(const char *dir, int count)
{
    uint8_t palette[256 * 3] = {};
    for (int i = 0; i < 16; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i * 16);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 16);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 5);
    }
    std::vector<uint8_t> indexes(64 * 40);
    for (int k = 0; k < count; ++k) {
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x)
                indexes[y * 64 + x] = static_cast<uint8_t>(((x + k) / 4 ^ (y + k / 7) / 3) & 15);
        mag_indexed_picture picture;
        picture.width = 64;
        picture.height = 40;
        picture.colours = 16;
        picture.palette = palette;
        picture.indexes = indexes.data();
        picture.row_stride = 64;
        const std::string name = std::string(dir) + "/s" + std::to_string(k) + ".mag";
        FILE *out = std::fopen(name.c_str(), "wb");
        mag_sink sink = sink_to_stream(out);
        if (out == nullptr || mag_encode_picture(&picture, &sink) != RES_SUCCESS ||
            std::fclose(out) != 0)
            return 1;
    }
    return 0;
}

static void discard(png_structp, png_bytep, size_t) {}
static void no_flush(png_structp) {}

// encode ROUNDS PNG...: nanoseconds of writing every picture's index rows
// again, from memory to nowhere, with mag2png's settings, over ROUNDS rounds.
static int encode(int rounds, int count, char **names)
{
    struct picture { png_uint_32 w, h; int depth; std::vector<png_color> palette; std::vector<std::vector<uint8_t>> rows; };
    std::vector<picture> pictures;
    for (int i = 0; i < count; ++i) {
        picture p;
        FILE *in = std::fopen(names[i], "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, in);
        png_read_info(png, info);
        p.w = png_get_image_width(png, info);
        p.h = png_get_image_height(png, info);
        p.depth = png_get_bit_depth(png, info);
        png_colorp entries;
        int n = 0;
        png_get_PLTE(png, info, &entries, &n);
        p.palette.assign(entries, entries + n);
        p.rows.assign(p.h, std::vector<uint8_t>(png_get_rowbytes(png, info)));
        for (auto &row : p.rows)
            png_read_row(png, row.data(), nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        pictures.push_back(std::move(p));
    }
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const picture &p : pictures) {
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            png_set_write_fn(png, nullptr, discard, no_flush);
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
            png_set_compression_buffer_size(png, 64 * 1024);
            png_set_IHDR(png, info, p.w, p.h, p.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
            png_write_info(png, info);
            for (const auto &row : p.rows)
                png_write_row(png, row.data());
            png_write_end(png, info);
            png_destroy_write_struct(&png, &info);
        }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start).count();
    std::printf("%lld\n", static_cast<long long>(ns));
    return 0;
}

// idat PNG...: the bytes of the IDAT chunks' data of all the files.
static int idat(int count, char **names)
{
    long long total = 0;
    for (int i = 0; i < count; ++i) {
        FILE *in = std::fopen(names[i], "rb");
        if (in == nullptr || std::fseek(in, 8, SEEK_SET) != 0)
            return 1;
        unsigned char head[8];
        while (std::fread(head, 1, 8, in) == 8) {
            const long length = static_cast<long>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
            if (std::string(reinterpret_cast<char *>(head) + 4, 4) == "IDAT")
                total += length;
            std::fseek(in, length + 4, SEEK_CUR);
        }
        std::fclose(in);
    }
    std::printf("%lld\n", total);
    return 0;
}

// outputs DIR COUNT THREADS BYTES: nanoseconds of COUNT outputs made as the
// tools make them (a new file under a temporary name, BYTES bytes written,
// renamed into place) in one directory by THREADS threads: the floor of a
// batch conversion into one directory, where the file system takes one
// change of the directory at a time.
static int outputs(const char *dir, int count, int threads, int bytes)
{
    std::vector<char> data(static_cast<size_t>(bytes), 'x');
    std::atomic<int> next{0};
    auto work = [&] {
        for (int k; (k = next.fetch_add(1)) < count;) {
            const std::string name = std::string(dir) + "/o" + std::to_string(k);
            const std::string temp = std::string(dir) + "/.o" + std::to_string(k) + ".tmp";
            FILE *out = std::fopen(temp.c_str(), "wbx");
            if (out == nullptr)
                std::exit(1);
            std::fwrite(data.data(), 1, data.size(), out);
            std::fclose(out);
            std::rename(temp.c_str(), name.c_str());
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread &t : pool)
        t.join();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start).count();
    std::printf("%lld\n", static_cast<long long>(ns));
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "outputs")
        return outputs(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc >= 2 && std::string(argv[1]) == "idat")
        return idat(argc - 2, argv + 2);
    if (argc == 4 && std::string(argv[1]) == "small")
        return small(argv[2], std::atoi(argv[3]));
    if (argc >= 4 && std::string(argv[1]) == "encode")
        return encode(std::atoi(argv[2]), argc - 3, argv + 3);
    return 2;
}
CPP
${CXX:-c++} -std=c++20 -O2 -I"$root/rawfiles" -I"$root/host" -I"$root/lib/format" -I"$root/lib/decoder" -I"$root/lib/encoder" "$work/helpers.cpp" "$root/$build/rawfiles/librawfiles.a" "$root/$build/host/libhost_layer.a" "$root/$build/lib/libmagimage.a" \
    -lpng -lz -pthread -o "$work/helpers"

# The corpus: the demo's two pictures and 16 frames each of two transitions
# between them (iris-open: large plain areas; dissolve: dithered noise).
corpus=$work/corpus
mkdir "$corpus"
(cd "$work" && "$tools/demopictures" background.png layer.png && "$png2mag" background.png layer.png)
cp "$work/background.mag" "$work/layer.mag" "$corpus/"
for transition in iris-open dissolve; do
    "$root/$build/maskgen/maskgen" -n 16 -o "$work/$transition.da2" "$transition"
    mkdir "$work/$transition"
    (cd "$work/$transition" && "$root/$build/compositor/quoralen" ../background.mag ../layer.mag \
        "../$transition.da2" >/dev/null)
    for f in "$work/$transition"/image*.mag; do mv "$f" "$corpus/$transition-${f##*/}"; done
done
pictures=("$corpus"/*.mag)
count=${#pictures[@]}
rounds=5

# One call a picture, the builds in turn round by round.
one_call_each() { # program, output directory (emptied: new outputs every round)
    local p
    rm -f "$2"/*
    for p in "${pictures[@]}"; do
        "$1" -o "$2/${p##*/}.png" "$p"
    done
}
copy_each() {
    local p
    rm -f "$1"/*
    for p in "${pictures[@]}"; do
        cp "$p" "$1/${p##*/}"
    done
}
mkdir "$work/new" "$work/old" "$work/cp"
new_ns=0 old_ns=0 cp_ns=0
for ((r = 0; r < rounds; r++)); do
    t=$(now); one_call_each "$mag2png" "$work/new"; new_ns=$((new_ns + $(now) - t))
    if [ -n "$old" ]; then
        t=$(now); one_call_each "$old" "$work/old"; old_ns=$((old_ns + $(now) - t))
    fi
    t=$(now); copy_each "$work/cp"; cp_ns=$((cp_ns + $(now) - t))
done
encode_ns=$("$work/helpers" encode "$rounds" "$work/new"/*.png)

echo "mag2png, one call a picture: $count pictures (640 x 400), $rounds rounds, ms a picture"
printf '  %-44s %9s\n' "mag2png (this build)" "$(ms "$new_ns" $((count * rounds)))"
printf '  %-44s %9s   (floor: starting a program, moving the bytes)\n' "cp of the file, one call a file" \
    "$(ms "$cp_ns" $((count * rounds)))"
printf '  %-44s %9s   (floor: zlib at the level that keeps the size)\n' "PNG encoding alone, from memory" \
    "$(ms "$encode_ns" $((count * rounds)))"
if [ -n "$old" ]; then
    printf '  %-44s %9s   (peer)\n' "older mag2png ($old)" "$(ms "$old_ns" $((count * rounds)))"
    printf '  %-44s %9s   (goal: at least 3)\n' "older / this build" "$(ratio "$old_ns" "$new_ns")"
fi

# What is written.
bytes() { cat "$@" | wc -c; }
idat_bytes() { "$work/helpers" idat "$@"; }
echo
echo "PNG bytes written for the $count pictures"
printf '  %-44s %9s  (pixel data %s)\n' "mag2png (this build)" "$(bytes "$work/new"/*.png)" \
    "$(idat_bytes "$work/new"/*.png)"
if [ -n "$old" ]; then
    printf '  %-44s %9s  (pixel data %s)\n' "older mag2png" "$(bytes "$work/old"/*.png)" \
        "$(idat_bytes "$work/old"/*.png)"
    printf '  %-44s %9s   (goal: at most 1.05)\n' "this build / older, whole files" \
        "$(ratio "$(bytes "$work/new"/*.png)" "$(bytes "$work/old"/*.png)")"
    printf '  %-44s %9s\n' "this build / older, pixel data" \
        "$(ratio "$(idat_bytes "$work/new"/*.png)" "$(idat_bytes "$work/old"/*.png)")"
fi

# Small pictures in one call: 10,000 with -j 1 and -j N (one job for each
# processor), and 300 with -j 1 and -j 8, each beside its floors of the same
# run (a cp -r of the pictures; the outputs alone, made on 1 and on as many
# threads as jobs).
batch() { # directory, program, jobs, extension of the inputs, of the outputs
    rm -f "$1"/*."$5"   # new outputs every time: a rename over a file costs more
    local t
    t=$(now)
    (cd "$1" && "$2" -j "$3" ./*."$4")
    echo $(($(now) - t))
}
floor_dir=$work/floor
outputs_floor() { # pictures, threads, bytes of one
    rm -rf "$floor_dir" && mkdir "$floor_dir"
    "$work/helpers" outputs "$floor_dir" "$1" "$2" "$3"
}
row() { printf '  %-44s %9s   %s\n' "$1" "$(seconds "$2")" "${3:-}"; }
batch_figures() { # pictures, jobs
    local count=$1 jobs=$2 small=$work/small-$1 goal t copy_ns f1 fn m1 mn p1 pn bytes
    mkdir "$small"
    "$work/helpers" small "$small" "$count"
    bytes=$(wc -c < "$small/s0.mag")
    goal=$(awk -v c="$jobs" 'BEGIN { printf "%.1f", 0.7 * (c < 8 ? c : 8) }')
    echo
    echo "$count pictures of 64 x 40 in one call, -j $jobs, $cores processors (load average" \
        "now: $(cut -d' ' -f1 /proc/loadavg)), seconds"
    t=$(now); cp -r "$small" "$small-copy"; copy_ns=$(($(now) - t))
    rm -rf "$small-copy"
    f1=$(outputs_floor "$count" 1 "$bytes")
    fn=$(outputs_floor "$count" "$jobs" "$bytes")
    m1=$(batch "$small" "$mag2png" 1 mag png)
    mn=$(batch "$small" "$mag2png" "$jobs" mag png)
    rm -f "$small"/*.mag
    p1=$(batch "$small" "$png2mag" 1 png mag)
    pn=$(batch "$small" "$png2mag" "$jobs" png mag)
    row "cp -r of the MAG files" "$copy_ns" "(floor of one job)"
    row "outputs alone, 1 thread" "$f1" \
        "(floor: create, write, rename; $(ratio "$f1" "$fn") x with $jobs)"
    row "outputs alone, $jobs threads" "$fn" "(floor of -j $jobs: one directory)"
    row "mag2png -j 1" "$m1"
    row "mag2png -j $jobs" "$mn" "(-j 1 / -j $jobs: $(ratio "$m1" "$mn"), goal: at least $goal)"
    row "png2mag -j 1" "$p1"
    row "png2mag -j $jobs" "$pn" "(-j 1 / -j $jobs: $(ratio "$p1" "$pn"), goal: at least $goal)"
    rm -rf "$small"
}
batch_figures 10000 "$cores"
batch_figures 300 8
