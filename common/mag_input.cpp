// SPDX-License-Identifier: MIT
#include "mag_input.h"

#include <cstring>
#include <new>

#include "picture_messages.h"
#include "tool_files.h"

namespace {

// Where the file ends, when it ends inside the header or the palette that
// have just been read.
void note_start_cut(mag_input *input)
{
    const mag_facts &facts = *input->facts;
    // This holds only right after mag_read_facts: the source then stands where reading of the
    // start stopped, which in a cut file is its end.
    const int64_t end = source_position(&input->source);
    if (end < 0 || facts.header_position < 0)
        return;
    const int64_t header_end = facts.header_position + MAG_HEADER_SIZE;
    const int64_t palette_end = header_end + MAG_ENTRY_BYTES * mag_stored_entries(facts.colours);
    // At most one of the two fields is set. A cut inside the header leaves palette_missing at 0
    // though the palette is gone too; a file ending exactly at header_end counts as lacking its
    // whole palette.
    if (end < header_end)
        input->header_cut_at = end;
    else if (end < palette_end)
        input->palette_missing = palette_end - end;
}

}  // namespace

bool open_mag_input(const char *name, mag_input *input, std::string *error)
{
    if (std::strcmp(name, "-") == 0) {
        if (!read_standard_input(&input->bytes, error))
            return false;
        // The source reads from `bytes` in place, so the vector must not change while decoding
        // goes on.
        source_from_memory(&input->source, input->bytes.data(), input->bytes.size());
    } else {
        input->stream.reset(host_open(name, "rb"));
        if (!input->stream) {
            *error = with_errno("cannot open it");
            return false;
        }
        source_from_stream(&input->source, input->stream.get());
    }
    // With nothrow, a failed allocation becomes RES_NO_MEMORY and takes the same message path as a
    // bad file.
    input->facts.reset(new (std::nothrow) mag_facts);
    const result_code start =
        input->facts ? mag_read_facts(&input->source, input->facts.get()) : result_code{RES_NO_MEMORY};
    if (start != RES_SUCCESS) {
        *error = decode_failure(start);
        return false;
    }
    note_start_cut(input);
    return true;
}
