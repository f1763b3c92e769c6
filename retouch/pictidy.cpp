// SPDX-License-Identifier: MIT
// pictidy - the re-encode utility: decodes a MAG picture and encodes it again
// under its own name with this library's writer, keeping the old file under
// the extension "bak".
//
//   pictidy file.mag
//
// The input's content is never lost: it is renamed to its backup name only
// after a decoding that went well, the new picture takes its name only when
// it is complete, and after any failure on the way the backup gets the
// picture's name back (or, when another file has taken that name meanwhile,
// the run says where the picture is kept).  The new picture takes the
// permissions of the very file that was decoded.
#include <cerrno>
#include <cstdio>
#include <string>

#include "host.h"
#include "magimage.h"
#include "program_steps.h"
#include "shown_names.h"

// The raw work file of a 640 x 400 picture: a 4-byte header and 3 bytes per
// pixel.
static const int64_t REQUIRED_WORK_BYTES = 768004;

static void print_banner(void)
{
    con_printf("\nUtility for Quoralen version 1.1 / rel.3");
    con_printf("\n%s edition: a MAG picture re-encoded by this library's writer\n\n",
               host_edition());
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

// How a library call of the run went.
enum call_result {
    CALL_DONE,
    CALL_NOT_OPENED,   // a file could not be opened: its message printed
    CALL_FAILED,       // the call failed: "file error [ %s ]" printed
};

static call_result call_picture(const char *in_name, const call_output &output,
                                picture_call call, host_permissions *input_permissions)
{
    result_code result;
    if (!open_call_close(in_name, output, call, cannot_open, &result, input_permissions))
        return CALL_NOT_OPENED;
    return result == RES_SUCCESS ? CALL_DONE : CALL_FAILED;
}

// Decodes the picture `mag_name` into the work file `work_name`; the
// permissions of the file read go to `permissions`.
static call_result decode_picture(const char *mag_name, const char *work_name,
                                  host_permissions *permissions)
{
    return call_picture(mag_name, {work_name, OUTPUT_WORK_FILE, false, nullptr}, mag_to_raw,
                        permissions);
}

// Encodes the work file `work_name` into the MAG file `output_name`, which
// takes the permissions `original`; unless it is done, nothing is left under
// `output_name`.
static call_result encode_picture(const char *work_name, const char *output_name,
                                  const host_permissions &original)
{
    return call_picture(work_name, {output_name, OUTPUT_PICTURE, false, &original}, raw_to_mag,
                        nullptr);
}

// The exit status of a run that a failed call ends: 1, after a line break
// that closes a "file error" text.
static int fail_after(call_result failed)
{
    if (failed == CALL_FAILED)
        con_printf("\n");
    return 1;
}

// A picture that the writer cannot take whatever its colours is refused
// before anything is decoded (the size its header claims would make a work
// file for nothing, perhaps of gigabytes); true when it is refused, with its
// message printed.  A file that is no MAG picture is left to the decoding,
// which names what is wrong with it.
static bool refuse_oversized(const char *picture)
{
    stream_handle in(host_open(picture, "rb"));
    if (in == nullptr)
        return false;
    mag_source source;
    source_from_stream(&source, in.get());
    mag_facts facts;
    if (mag_read_facts(&source, &facts) != RES_SUCCESS || mag_format_is_maki01(facts.variant) ||
        facts.width <= 0 ||
        facts.height <= 0 || mag_writer_can_take(facts.width, facts.height))
        return false;
    con_printf("file error [ %s ]", result_text(RES_NO_MEMORY));
    return true;
}

// Moves the picture to its backup name; false (message printed) when it
// cannot, which ends the run before anything is written under its name.
static bool move_to_backup(const char *picture, const std::string &backup)
{
    if (host_rename(picture, backup.c_str()) == 0)
        return true;
    if (errno == EEXIST)
        con_printf("\ncannot rename [ %s ] to [ %s ] : the backup exists\n",
                   shown_name(picture).c_str(), shown_name(backup).c_str());
    else
        con_printf("\ncannot rename [ %s ] to [ %s ]\n", shown_name(picture).c_str(),
                   shown_name(backup).c_str());
    return false;
}

int program_main(int argc, char **argv)
{
    if (argc < 2) {
        print_banner();
        print_usage();
        return 1;
    }
    const char *picture = argv[1];
    print_banner();

    work_place place;
    choose_work_directory(&place, check_work_space);

    con_printf("\n■read file : %s\r", shown_name(picture).c_str());
    if (refuse_oversized(picture)) {
        con_printf("\n");
        return 1;
    }
    // The work file lives in the run's own directory, which goes with the
    // place on every way out of main.
    std::string attempted;
    if (!make_work_directory(&place, "pictidy", &attempted)) {
        con_printf("\ncannot open [ %s ]\n", shown_name(attempted).c_str());
        return 1;
    }
    const std::string work = work_file_name(place, picture_work_file(picture));
    // The permissions are those of the file decoded, asked of it while it is
    // open: after the rename its names may lead to any other file.
    host_permissions original;
    const call_result decoded = decode_picture(picture, work.c_str(), &original);
    if (decoded != CALL_DONE)
        return fail_after(decoded);

    con_printf("\n■output MAG file now...\r");
    // The rename never replaces a file: when it fails (a backup from an
    // earlier run, say), nothing may be written under the input's name.
    // Until the new picture has its name, an interrupt puts the old one back,
    // and so does a failure.  The interrupt's rename is set before the move,
    // which leaves no moment without it: until then it finds the picture
    // under its name and does nothing.
    const std::string backup = name_with_ext(picture, "bak");
    host_restore_on_interrupt(backup.c_str(), picture);
    if (!move_to_backup(picture, backup)) {
        host_forget_restore();
        return 1;
    }
    const call_result encoded = encode_picture(work.c_str(), picture, original);
    if (encoded != CALL_DONE) {
        // Another file may have taken the picture's name meanwhile: the
        // picture then stays under its backup name, and the run says so.
        const bool restored = host_rename(backup.c_str(), picture) == 0;
        host_forget_restore();
        fail_after(encoded);
        if (!restored)
            con_printf("\nthe picture is kept as [ %s ]\n", backup.c_str());
        return 1;
    }
    host_forget_restore();

    if (!remove_work_directory(&place))
        return 1;
    con_printf("\n\n■completed.\n");
    return 0;
}
