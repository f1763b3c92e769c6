// pictidy - the re-encode utility: decodes a MAG picture and encodes it again
// under its own name with this library's writer, keeping the old file under
// the extension "bak".
//
//   pictidy file.mag
//
// The input's content is never lost: it is renamed to its backup name before
// anything is written under its name, and a rename that fails ends the run.
#include <cstdio>
#include <string>

#include "host.h"
#include "magimage.h"
#include "program_steps.h"

// The raw work file of a 640 x 400 picture: a 4-byte header and 3 bytes per
// pixel.
static const int64_t REQUIRED_WORK_BYTES = 768004;

static void print_banner(void)
{
    con_printf("\nUtility for Quoralen version 1.1 / rel.3");
    con_printf("\nPOSIX edition: a MAG picture re-encoded by this library's writer\n\n");
}

static void print_usage(void)
{
    con_printf("\nusage : pictidy.exe [file.mag]\n");
    con_printf("\nこのプログラムはテストバージョンです．");
    con_printf("\n従って、必ずしも期待した結果が得られるとは限りません．");
    con_printf("\nご了承下さい．\n");
}

// 1 when the drive of `prefix` has room for the work file, else 0; prints its
// two lines.
static int check_work_space(const std::string &prefix)
{
    return work_space_answer(prefix.c_str(), REQUIRED_WORK_BYTES, 8);
}

static const open_messages cannot_open = {
    "\ncannot open [ %s ]\n",
    "\ncannot open [ %s ]\n",
};

// Decodes the picture `mag_name` into the work file `work_name`; false when
// one of the two cannot be opened (its message printed).
static bool decode_picture(const char *mag_name, const char *work_name)
{
    return open_call_close(mag_name, work_name, mag_to_raw, cannot_open);
}

// Encodes the work file `work_name` into the MAG file `output_name`; false
// when one of the two cannot be opened (its message printed).
static bool encode_picture(const char *work_name, const char *output_name)
{
    return open_call_close(work_name, output_name, raw_to_mag, cannot_open);
}

// The work file: the prefix when `use_temp` is 1, then the argument with the
// extension "px"; marked until it names another file than the input (an
// input whose extension is "px" would otherwise be emptied by its decoding).
static std::string work_file_name(int use_temp, const std::string &prefix,
                                  const char *argument)
{
    return work_name_apart_from(raw_work_name(argument, use_temp, prefix), {argument});
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        print_banner();
        print_usage();
        return 1;
    }
    const char *picture = argv[1];
    print_banner();

    std::string prefix;
    const int use_temp = choose_work_directory(&prefix, check_work_space);

    con_printf("\n■read file : %s\r", picture);
    std::string work = work_file_name(use_temp, prefix, picture);
    if (!decode_picture(picture, work.c_str()))
        return 1;

    con_printf("\n■output MAG file now...\r");
    std::string backup = name_with_ext(picture, "bak");
    // The rename never replaces a file: when it fails (a backup from an
    // earlier run, say), nothing may be written under the input's name.
    if (host_rename(picture, backup.c_str()) != 0) {
        con_printf("\ncannot rename [ %s ] to [ %s ]\n", picture, backup.c_str());
        host_remove(work.c_str());
        return 1;
    }
    if (!encode_picture(work.c_str(), picture))
        return 1;
    host_remove(work.c_str());

    con_printf("\n\n■completed.\n");
    return 0;
}
