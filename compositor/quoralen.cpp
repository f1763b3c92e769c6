// SPDX-License-Identifier: MIT
// quoralen - the compositor: lays a layer picture over a background picture
// once for every frame of a mask data file and writes every frame as a MAG
// picture, image0.mag, image1.mag ... (the index in lower-case hexadecimal).
//
//   quoralen back.mag layer.mag [datafile.da2]
//
// The run: decode both pictures into raw work files, build all frames as raw
// work files (on several workers each encoded into its still unnamed picture
// as soon as it is built), delete the decoded pictures, encode the frames
// not yet encoded and name every picture in frame order, deleting each frame.
// The work files live in a private directory of the run, made under TMP
// when its drive has room for them, else in the current directory.
#include <cstdio>
#include <string>
#include <vector>

#include "compositor.h"
#include "frame_order.h"
#include "host.h"
#include "magimage.h"
#include "program_steps.h"
#include "shown_names.h"

static void print_banner(void)
{
    con_printf("\nQuoralen version 1.1 / rel.4");
    con_printf("\n%s edition: a layer over a background, frame by frame under a mask\n",
               host_edition());
}

static void print_usage(void)
{
    con_printf("\nusage : quoralen.exe [back.mag] [layer.mag] ([datafile.da2])");
    con_printf("\n      :               背景画像　 重ねる画像  データファイル名");
    con_printf("\n      :");
    con_printf("\n      : データファイル名のデフォルトは、quoralen.da2です．");
    con_printf("\n      : version 0.1～0.3とは、非互換です．\n");
}

// The outcome of one library call of the run.
enum step_result {
    STEP_DONE,
    STEP_FILE_ERROR,    // the call failed ("file error [ %s ]" printed); the run goes on
    STEP_ENDS_RUN,
};

// The decoding of an input: only the lines that a frame reads, those that
// hold the picture's first 640 x 400 pixels.  Its work file states that
// height, so a header claiming a huge picture costs no more than a frame.
static result_code decode_frame_part(FILE *in, FILE *out, int16_t *width, int16_t *height,
                                     int16_t *bits_per_pixel)
{
    return mag_to_raw_pixels(in, out, FRAME_PIXELS, width, height, bits_per_pixel);
}

// Decodes the MAG picture `mag_name` into the raw work file `raw_name`.
// The run ends when one of the two cannot be opened (its message printed)
// or the work file cannot be written (a full disk does not recover).
static step_result decode_input(const char *mag_name, const char *raw_name)
{
    static const open_messages messages = {
        "\ncannot open [ %s ]\n",
        "\ncannot open temporary file:[ %s ]\n",
    };
    const call_output output = {raw_name, OUTPUT_WORK_FILE, false, nullptr};
    result_code result;
    if (!open_call_close(mag_name, output, decode_frame_part, messages, &result) ||
        result == RES_WRITE_ERROR)
        return STEP_ENDS_RUN;
    return result == RES_SUCCESS ? STEP_DONE : STEP_FILE_ERROR;
}

// Checks the command line's mask data file: it must open, and hold no more
// frames than a run can count.  Prints the banner and the data file line;
// false when the run ends here (its messages printed).
static bool check_mask_data(const char *mask_name, int64_t *complete_frames)
{
    stream_handle mask(host_open(mask_name, "rb"));
    if (mask == nullptr) {
        con_clear_screen();
        print_banner();
        con_printf("\n■cannot open data file : %s\n", shown_name(mask_name).c_str());
        print_usage();
        return false;
    }
    mask.reset();

    print_banner();
    con_printf("\n■data filename     : %s\n", shown_name(mask_name).c_str());
    // The frame count is a signed 16-bit number that also counts the frame
    // begun when the mask data ends: refuse what it cannot count before any
    // work file is made.
    *complete_frames = host_file_size(mask_name) / MASK_FRAME_BYTES;
    if (*complete_frames > MAX_COMPLETE_FRAMES) {
        print_too_many_frames(*complete_frames, false);
        return false;
    }
    return true;
}

// Decodes both pictures into the work directory; false when the run ends.
// `*file_error` is set when a decoding failed and the run goes on.
static bool decode_both(const char *back_name, const char *layer_name,
                        const work_place &place, std::string *background,
                        std::string *layer, bool *file_error)
{
    step_result step;
    // The layer's work file is never the background's (A.MAG and A.MKI
    // would both give A.px).
    con_printf("\n■read filename     : %s\r", shown_name(back_name).c_str());
    *background = decoded_work_name(place, back_name, {});
    if ((step = decode_input(back_name, background->c_str())) == STEP_ENDS_RUN)
        return false;
    *file_error = *file_error || step == STEP_FILE_ERROR;
    con_printf("\n■read filename     : %s\r", shown_name(layer_name).c_str());
    *layer = decoded_work_name(place, layer_name, {*background});
    if ((step = decode_input(layer_name, layer->c_str())) == STEP_ENDS_RUN)
        return false;
    *file_error = *file_error || step == STEP_FILE_ERROR;
    return true;
}

int program_main(int argc, char **argv)
{
    if (argc < 3) {
        print_banner();
        print_usage();
        return 1;
    }
    const char *mask_name = argc > 3 ? argv[3] : "quoralen.da2";
    int64_t complete_frames = 0;
    if (!check_mask_data(mask_name, &complete_frames))
        return 1;

    work_place place;
    choose_work_directory(
        &place, [mask_name](const std::string &p) { return check_temp_space(p, mask_name); });

    // No output picture may take the place of an input.
    const std::vector<std::string> inputs = {argv[1], argv[2], mask_name};
    std::string run_file;
    if (const std::string *taken = input_among_outputs(complete_frames + 1, inputs, &run_file)) {
        con_printf("\ncannot use [ %s ] : this run writes [ %s ]\n",
                   shown_name(*taken).c_str(), shown_name(run_file).c_str());
        return 1;
    }

    // Every work file lives in the run's own directory, which goes with the
    // place on every way out of main.
    std::string attempted;
    if (!make_work_directory(&place, "quoralen", &attempted)) {
        con_printf("\ncannot open temporary file:[ %s ]\n", shown_name(attempted).c_str());
        return 1;
    }
    // A "file error" printed on the way leaves the run going, but not
    // successful.
    bool file_error = false;
    std::string background, layer;
    if (!decode_both(argv[1], argv[2], place, &background, &layer, &file_error))
        return 1;

    con_printf("\n■synthesize graphic data now...\n");
    // A pipe's frames are not known before they are read.
    const int workers =
        frame_workers(host_entry_kind_of(mask_name) == ENTRY_FILE ? complete_frames : -1);
    // On several workers each frame is encoded as soon as it is built; a
    // single thread builds them all first, so that an interrupt leaves the
    // pictures of the frames before the one it was encoding.
    early_encodings early;
    const int16_t frame_count = synthesize(background.c_str(), layer.c_str(), place, mask_name,
                                           workers, workers > 1 ? &early : nullptr);
    if (frame_count < 0)
        return 1;
    host_remove(background.c_str());
    host_remove(layer.c_str());

    if (!encode_frames(place, frame_count, workers, &early, &file_error))
        return 1;
    if (!remove_work_directory(&place))
        return 1;
    con_printf("\n\n■completed.\n");
    return file_error ? 1 : 0;
}
