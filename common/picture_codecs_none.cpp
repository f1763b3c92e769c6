// SPDX-License-Identifier: MIT
// The POSIX codecs (libpng, giflib) need nothing started.
#include "picture_codecs.h"

picture_codecs::picture_codecs(const char *)
{
    ready = true;
}

picture_codecs::~picture_codecs() = default;
