#include "picture_messages.h"

std::array<damage_kind, DAMAGE_KINDS> damage_kinds(const mag_damage &d)
{
    return {{
        {"pixel_data_missing", "pixel data missing", " bytes", d.pixel_data_missing},
        {"flag_a_missing", "flag A missing", " bytes", d.flag_a_missing},
        {"flag_b_missing", "flag B missing", " bytes", d.flag_b_missing},
        {"copies_outside", "copies from outside the picture", " units", d.copies_outside},
        {"eight_colour_values", "8-colour pixels of values 8 to 15", "", d.eight_colour_values},
        {"areas_past_end", "areas stored past the end of the file", "", d.areas_past_end},
    }};
}

std::string damage_summary(const mag_damage &damage)
{
    std::string text;
    for (const damage_kind &kind : damage_kinds(damage))
        if (kind.count > 0)
            text += (text.empty() ? "" : ", ") + std::string(kind.what) + " " +
                    std::to_string(kind.count) + kind.unit;
    return text;
}

std::string decode_failure(result_code result)
{
    if (result == RES_DIFFERENT_FILE)
        return "not a MAG picture";
    if (result == RES_EMPTY_FILE)
        return "empty file";
    return std::string("cannot be decoded (") + result_text(result) + ")";
}
