// quoralen - the compositor: lays a layer picture over a background picture
// once for every frame of a mask data file and writes every frame as a MAG
// picture, image0.mag, image1.mag ... (the index in lower-case hexadecimal).
//
//   quoralen back.mag layer.mag [datafile.da2]
//
// The run: decode both pictures into raw work files, build all frames as raw
// work files, delete the decoded pictures, encode and delete every frame.
// The work files go under TMP when its drive has room for them.
#include <cstdio>
#include <string>
#include <vector>

#include "compositor.h"
#include "host.h"
#include "magimage.h"
#include "program_steps.h"

static void print_banner(void)
{
    con_printf("\nQuoralen version 1.1 / rel.4");
    con_printf("\nPOSIX edition: a layer over a background, frame by frame under a mask\n");
}

static void print_usage(void)
{
    con_printf("\nusage : quoralen.exe [back.mag] [layer.mag] ([datafile.da2])");
    con_printf("\n      :               背景画像　 重ねる画像  データファイル名");
    con_printf("\n      :");
    con_printf("\n      : データファイル名のデフォルトは、quoralen.da2です．");
    con_printf("\n      : version 0.1～0.3とは、非互換です．\n");
}

// Decodes the MAG picture `mag_name` into the raw work file `raw_name`; false
// when one of the two cannot be opened (its message printed).
static bool decode_input(const char *mag_name, const char *raw_name)
{
    static const open_messages messages = {
        "\ncannot open [ %s ]\n",
        "\ncannot open temporary file:[ %s ]\n",
    };
    return open_call_close(mag_name, raw_name, mag_to_raw, messages);
}

// Encodes the raw work file `raw_name` into the MAG picture `mag_name`; false
// when one of the two cannot be opened (its message printed).
static bool encode_output(const char *raw_name, const char *mag_name)
{
    static const open_messages messages = {
        "\ncannot open [ %s ]\n",
        "\ncannot open mag file:[ %s ]\n",
    };
    return open_call_close(raw_name, mag_name, raw_to_mag, messages);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        print_banner();
        print_usage();
        return 1;
    }
    const char *mask_name = argc > 3 ? argv[3] : "quoralen.da2";
    FILE *mask = host_open(mask_name, "rb");
    if (mask == nullptr) {
        con_clear_screen();
        print_banner();
        con_printf("\n■cannot open data file : %s\n", mask_name);
        print_usage();
        return 1;
    }
    std::fclose(mask);

    print_banner();
    con_printf("\n■data filename     : %s\n", mask_name);
    // The frame count is a signed 16-bit number that also counts the frame
    // begun when the mask data ends: refuse what it cannot count before any
    // work file is made.
    int64_t complete_frames = host_file_size(mask_name) / MASK_FRAME_BYTES;
    if (complete_frames > MAX_COMPLETE_FRAMES) {
        print_too_many_frames(complete_frames, false);
        return 1;
    }

    std::string prefix;
    const int use_temp = choose_work_directory(
        &prefix, [mask_name](const std::string &p) { return check_temp_space(p, mask_name); });

    // No file that the run writes may take the place of an input.
    std::vector<std::string> keep = {argv[1], argv[2], mask_name};
    std::string run_file;
    if (const std::string *taken = input_among_run_files(use_temp, prefix, complete_frames + 1,
                                                         keep, &run_file)) {
        con_printf("\ncannot use [ %s ] : this run writes [ %s ]\n", taken->c_str(),
                   run_file.c_str());
        return 1;
    }

    // No decoded picture may take the place of an input, nor the layer's
    // that of the decoded background (A.MAG and A.MKI would both give A.px).
    con_printf("\n■read filename     : %s\r", argv[1]);
    std::string background = decoded_work_name(use_temp, prefix, argv[1], keep);
    if (!decode_input(argv[1], background.c_str()))
        return 1;
    keep.push_back(background);
    con_printf("\n■read filename     : %s\r", argv[2]);
    std::string layer = decoded_work_name(use_temp, prefix, argv[2], keep);
    if (!decode_input(argv[2], layer.c_str()))
        return 1;

    con_printf("\n■synthesize graphic data now...\n");
    int16_t frame_count = synthesize(background.c_str(), layer.c_str(), use_temp,
                                     prefix, mask_name);
    if (frame_count < 0)
        return 1;
    host_remove(background.c_str());
    host_remove(layer.c_str());

    con_printf("\n■output MAG file now...\n");
    int16_t n = 0;
    for (; n < frame_count - 1; ++n) {
        con_printf("\nfile No.%d           : IMAGE%d.MAG <\b", n + 1, n);
        std::string frame = frame_work_name(use_temp, prefix, static_cast<uint16_t>(n));
        std::string picture = output_picture_name(static_cast<uint16_t>(n));
        if (!encode_output(frame.c_str(), picture.c_str()))
            return 1;
        host_remove(frame.c_str());
    }
    // The frame begun when the mask data ended is never encoded.
    host_remove(frame_work_name(use_temp, prefix, static_cast<uint16_t>(n)).c_str());

    con_printf("\n\n■completed.\n");
    return 0;
}
