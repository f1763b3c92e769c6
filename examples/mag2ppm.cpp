// mag2ppm: a MAG picture to a PPM picture ("P6", three bytes a pixel) on
// standard output, on the codec core of the magimage library:
//
//     mag2ppm PICTURE.mag > PICTURE.ppm
//
// Built with the tool set, and against the installed library:
//     c++ -std=c++20 mag2ppm.cpp $(pkg-config --cflags --libs magimage)
// or with find_package(magimage) and the target magimage::magimage.
#include <cstdio>
#include <vector>

#include <mag_codec.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mag2ppm PICTURE.mag > PICTURE.ppm\n");
        return 2;
    }
    FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    // The facts (texts, header, palette), then the lines one by one.
    mag_source source;
    mag_facts facts;
    source_from_stream(&source, in);
    result_code result = mag_read_facts(&source, &facts);
    mag_decoder decoder;
    if (result == RES_SUCCESS)
        result = mag_decode_begin(&decoder, &source, &facts, 0);
    if (result != RES_SUCCESS) {
        std::fprintf(stderr, "mag2ppm: %s: %s\n", argv[1], result_text(result));
        std::fclose(in);
        return 1;
    }
    std::printf("P6\n%d %d\n255\n", facts.width, facts.height);
    std::vector<uint8_t> indexes(facts.width);
    std::vector<uint8_t> pixels(3 * indexes.size());
    for (int y = 0; y < facts.height; ++y) {
        mag_decode_line(&decoder, indexes.data());
        for (size_t x = 0; x < indexes.size(); ++x)   // palette entries: red, green, blue
            for (int c = 0; c < 3; ++c)
                pixels[3 * x + c] = facts.palette[3 * indexes[x] + c];
        std::fwrite(pixels.data(), 1, pixels.size(), stdout);
    }
    std::fclose(in);
    if (mag_damaged(decoder.damage)) {
        std::fprintf(stderr, "mag2ppm: %s: damaged; missing parts were filled in\n", argv[1]);
        return 1;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
