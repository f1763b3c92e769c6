// SPDX-License-Identifier: MIT
// The animated GIF's parts that both codecs share.
#include "animated_gif.h"

void gif_abandon(animated_gif *out)
{
    out->writer.reset();
}

std::string gif_write_failure(const char *reason)
{
    return std::string("cannot write it (") + (reason != nullptr ? reason : "GIF error") + ")";
}
