#include "mag_input.h"

#include <cstring>
#include <new>

#include "picture_messages.h"
#include "tool_files.h"

bool open_mag_input(const char *name, mag_input *input, std::string *error)
{
    if (std::strcmp(name, "-") == 0) {
        if (!read_standard_input(&input->bytes, error))
            return false;
        source_from_memory(&input->source, input->bytes.data(), input->bytes.size());
    } else {
        input->stream.reset(host_open(name, "rb"));
        if (!input->stream) {
            *error = with_errno("cannot open it");
            return false;
        }
        source_from_stream(&input->source, input->stream.get());
    }
    input->facts.reset(new (std::nothrow) mag_facts);
    const result_code start =
        input->facts ? mag_read_facts(&input->source, input->facts.get()) : result_code{RES_NO_MEMORY};
    if (start != RES_SUCCESS) {
        *error = decode_failure(start);
        return false;
    }
    return true;
}
