// SPDX-License-Identifier: MIT
#include "picture_messages.h"

// Turns the decoder's damage counts and result codes into the words shown to the user.
// damage_kinds pairs each count with its wording, damage_sentence picks singular or plural, and
// damage_summary joins the kinds that were met; decode_failure separately words a decoding that
// could not start.
std::array<damage_kind, DAMAGE_KINDS> damage_kinds(const mag_damage &d)
{
    return {{
        {"pixel_data_missing", "pixel data is missing ", " byte", " bytes", d.pixel_data_missing},
        {"flag_a_missing", "flag A is missing ", " byte", " bytes", d.flag_a_missing},
        {"flag_b_missing", "flag B is missing ", " byte", " bytes", d.flag_b_missing},
        {"copies_outside", "", " unit is copied from outside the picture",
         " units are copied from outside the picture", d.copies_outside},
        {"eight_colour_values", "", " pixel has a value of 8 to 15 in an 8-colour picture",
         " pixels have values of 8 to 15 in an 8-colour picture", d.eight_colour_values},
        {"areas_past_end", "", " area is stored past the end of the file",
         " areas are stored past the end of the file", d.areas_past_end},
    }};
}

std::string damage_sentence(const damage_kind &kind)
{
    // Only a count of 1 takes the singular, so a kind with count 0 reads "flag A is missing 0
    // bytes"; damage_summary leaves such kinds out.
    return kind.before + std::to_string(kind.count) + (kind.count == 1 ? kind.one : kind.many);
}

std::string damage_summary(const mag_damage &damage)
{
    std::string text;
    for (const damage_kind &kind : damage_kinds(damage))
        if (kind.count > 0)
            text += (text.empty() ? "" : ", ") + damage_sentence(kind);
    return text;
}

std::string decode_failure(result_code result)
{
    if (result == RES_DIFFERENT_FILE)
        return "not a MAG picture";
    if (result == RES_EMPTY_FILE)
        return "empty file";
    // Any other code keeps its result_text in brackets, so different failures stay
    // distinguishable.
    return std::string("cannot be decoded (") + result_text(result) + ")";
}
