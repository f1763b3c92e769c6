// SPDX-License-Identifier: MIT
// make_seeds - writes the seed corpora of the fuzz targets:
//   make_seeds DIR   makes DIR/mag/*.mag (for the mag_to_raw and re-encode
//                    targets) and DIR/raw/*.px (for the raw_to_mag target).
// DIR must exist; the writer's work files pass through it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "seeds.h"

static bool write_all(const std::string &path, const std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

static bool write_corpus(const char *dir, const std::vector<seed_picture> &seeds)
{
    if (mkdir(dir, 0777) != 0 && access(dir, W_OK) != 0)
        return false;
    for (const seed_picture &seed : seeds)
        if (seed.bytes.empty() || !write_all(std::string(dir) + "/" + seed.name, seed.bytes)) {
            std::fprintf(stderr, "make_seeds: cannot make %s/%s\n", dir, seed.name.c_str());
            return false;
        }
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (!write_corpus("mag", mag_seeds()) || !write_corpus("mag", maki01_seeds()) ||
        !write_corpus("raw", raw_seeds()))
        return 1;
    return 0;
}
