// SPDX-License-Identifier: MIT
// picture_messages.h - what the newer tools say of a MAG picture that they
// cannot decode, and of the damage that its decoding met (the codec core's
// damage report, kind by kind).
#ifndef PICTURE_MESSAGES_H
#define PICTURE_MESSAGES_H

#include <array>
#include <cstdint>
#include <string>

#include "mag_codec.h"

// One kind of the damage report, told as a sentence around its count:
// before + count + (count == 1 ? one : many).
struct damage_kind {
    const char *key;     // the report's field: "pixel_data_missing", ...
    const char *before;  // "pixel data is missing ", or ""
    const char *one;     // " byte", " area is stored past the end of the file"
    const char *many;    // " bytes", " areas are stored past the end of the file"
    int64_t count;
};

enum : int { DAMAGE_KINDS = 6 };

// The kinds of the report in the order of mag_damage, each with its count.
std::array<damage_kind, DAMAGE_KINDS> damage_kinds(const mag_damage &damage);

// "pixel data is missing 4 bytes", "1 area is stored past the end of the
// file": the kind as a sentence, singular or plural by its count.
std::string damage_sentence(const damage_kind &kind);

// "pixel data is missing 2000 bytes, flag A is missing 3 bytes": every kind
// met, in that order; empty for a whole picture.
std::string damage_summary(const mag_damage &damage);

// What a result code of mag_read_facts or mag_decode_begin says of the file:
// "not a MAG picture", "empty file", "cannot be decoded (data size error)".
std::string decode_failure(result_code result);

#endif
