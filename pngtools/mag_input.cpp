/*
 * Opens a MAG picture and reads its facts, leaving the limit on its claimed pixels to a separate
 * check that needs those facts, so a caller opens first and then calls within_max_pixels.
 */
#include "mag_input.h"

#include <new>

#include "picture_messages.h"
#include "tool_files.h"

int max_pixels_option(const char *program, int argc, char **argv, int *index, long *max_pixels)
{
    return number_option(program, argc, argv, index, "max-pixels", 0, 1,
                         long(MAG_MAX_SIDE) * MAG_MAX_SIDE, max_pixels);
}

bool within_max_pixels(const mag_facts &facts, long max_pixels, std::string *error)
{
    if (long(facts.width) * facts.height <= max_pixels)
        return true;
    *error = "its header claims " + std::to_string(facts.width) + " x " +
             std::to_string(facts.height) + " pixels, more than --max-pixels=" +
             std::to_string(max_pixels);
    return false;
}

bool open_mag_input(const char *name, mag_input *input, std::string *error)
{
    input->stream.reset(host_open(name, "rb"));
    if (!input->stream) {
        *error = with_errno("cannot open it");
        return false;
    }
    source_from_stream(&input->source, input->stream.get());
    // A failed allocation leaves the facts null, which the next statement turns into
    // RES_NO_MEMORY, so it is reported the same way as facts that cannot be read.
    input->facts.reset(new (std::nothrow) mag_facts);
    const result_code start =
        input->facts ? mag_read_facts(&input->source, input->facts.get()) : result_code{RES_NO_MEMORY};
    if (start != RES_SUCCESS) {
        *error = decode_failure(start);
        return false;
    }
    return true;
}
