// SPDX-License-Identifier: MIT
// maskup - converts an old mask data file, one byte per pixel (".dat"), into
// the compositor's mask data file, one bit per pixel (".da2").
//
//   maskup OLD [NEW]      NEW defaults to OLD with the extension "da2"
//
// Every group of 8 old bytes becomes one new byte, the weighted sum of the
// group (weights 128, 64, ... 1) modulo 256; an incomplete last group is
// dropped.  The files are streamed byte by byte in constant memory.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host.h"
#include "program_steps.h"
#include "shown_names.h"

static void print_banner()
{
    con_printf("\nDatafile converter for Quoralen version 1.0 / rel.1");
    con_printf("\n%s edition: one-byte masks (.dat) to one-bit masks (.da2)\n",
               host_edition());
}

static void print_usage()
{
    con_printf("\nusage : maskup.exe [old data_file] ([new data_file])");
    con_printf("\n      :  *.dat -> *.da2");
    con_printf("\n      :  ver0.1～0.3のDatafileをver1.0以降用に変換します．\n");
}

// The banner, the usage text and an error line with a name; the run then
// ends with status 1.
static int refuse(const char *format, const char *name)
{
    print_banner();
    print_usage();
    con_printf(format, shown_name(name).c_str());
    return 1;
}

// Bigger stream buffers than the default: fewer system calls per megabyte,
// still a constant amount of memory.
enum : size_t { STREAM_BUFFER_BYTES = 64 * 1024 };

// Converts `old_file` from its position to its end onto `new_file`; stops
// early when `new_file` fails.
static void convert(FILE *old_file, FILE *new_file)
{
    for (;;) {
        uint16_t sum = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const int byte = host_getc(old_file);
            if (byte == EOF)
                return;   // the group read so far is dropped
            sum = static_cast<uint16_t>(sum + (byte << bit));
        }
        if (host_putc(sum & 0xFF, new_file) == EOF)
            return;   // the new file cannot take more: no use reading on
    }
}

int program_main(int argc, char **argv)
{
    if (argc < 2) {
        print_banner();
        print_usage();
        return 1;
    }
    const char *old_name = argv[1];
    stream_handle old_file(host_open(old_name, "rb"));
    if (old_file == nullptr)
        return refuse("\nerror : cannot open [ %s ]\n", old_name);

    const std::string new_name = argc > 2 ? std::string(argv[2]) : name_with_ext(old_name, "da2");
    // Replacing the new file would take the old one's place when both names
    // lead to the same file (the same name, another spelling of it, or a
    // link).
    if (host_same_file(old_name, new_name.c_str()))
        return refuse("\nerror : output file is the input file [ %s ]\n", new_name.c_str());
    // The new file is written under a temporary name and takes its own only
    // when it is complete.
    host_output new_file;
    if (host_begin_output(new_name.c_str(), &new_file) != 0)
        return refuse("\nerror : cannot open [ %s ]\n", new_name.c_str());
    std::setvbuf(old_file.get(), nullptr, _IOFBF, STREAM_BUFFER_BYTES);
    std::setvbuf(new_file.stream, nullptr, _IOFBF, STREAM_BUFFER_BYTES);

    print_banner();
    con_printf("\n■coverting now...\r");
    convert(old_file.get(), new_file.stream);

    // A read error is no end of the old file, and a new file that could not
    // be written whole is no result: both end the run as failures, and
    // nothing takes the new file's name.
    const bool read_failed = std::ferror(old_file.get()) != 0;
    old_file.reset();
    bool write_failed = std::ferror(new_file.stream) != 0;
    if (read_failed || write_failed)
        host_discard_output(&new_file);
    else
        write_failed = host_commit_output(&new_file, OUTPUT_REPLACES_NAME) != 0;
    if (read_failed)
        con_printf("\nerror : cannot read [ %s ]\n", shown_name(old_name).c_str());
    if (write_failed)
        con_printf("\nerror : cannot write [ %s ]\n", shown_name(new_name).c_str());
    if (read_failed || write_failed)
        return 1;
    con_printf("\n\n■completed.\n");
    return 0;
}
