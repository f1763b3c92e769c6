// SPDX-License-Identifier: MIT
#include "info_output.h"

#include <cstdio>

#include "host.h"
#include "picture_messages.h"
#include "shown_names.h"

namespace {

// Renders a filled picture_info in two forms, info_text for people and info_json for scripts, and
// reads nothing else. Both take their course from the same flags: header_cut leaves out the size,
// position and machine code, and decoded chooses between the damage report and the error. is_mag
// is tested in info_json alone, so info_text must be called just for MAG files, as program_main
// does. The text form borrows json_string for the machine, user and comment, which shows their
// control bytes escaped in both forms. Lines and keys appear in the order of the calls, and the
// tests compare that output byte for byte.
std::string hex_byte(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

// The name's bytes as lower-case hexadecimal, two digits a byte.
std::string hex_bytes(const std::string &bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE3 would be negative and the shift would index
        // before the table; as unsigned char it gives 'e', then '3'.
        const unsigned char byte = static_cast<unsigned char>(c);
        hex.push_back(DIGITS[byte >> 4]);
        hex.push_back(DIGITS[byte & 0x0F]);
    }
    return hex;
}

bool lines_200(const picture_info &info)
{
    return (info.screen_mode & MAG_MODE_200_LINES) != 0;
}

// "the palette is incomplete, 28 bytes short", or empty for a whole palette.
std::string palette_shortfall(int64_t missing)
{
    // The empty result matters to info_text, which tests for it before it puts a comma between
    // this and the other damage.
    if (missing <= 0)
        return "";
    return "the palette is incomplete, " + std::to_string(missing) +
           (missing == 1 ? " byte short" : " bytes short");
}

// The pixel kind's key in JSON and its words in the text.
const char *kind_key(int kind)
{
    switch (kind) {
    case MAG_KIND_YJK: return "yjk";
    case MAG_KIND_YJK_PALETTE: return "yjk_palette";
    case MAG_KIND_SCREEN6: return "screen6";
    default: return "palette";
    }
}

// Must stay in step with kind_key: the same cases, and the default standing for plain palette
// pixels as well as a value with no case of its own.
const char *kind_words(int kind)
{
    switch (kind) {
    case MAG_KIND_YJK: return "YJK (MSX SCREEN 12)";
    case MAG_KIND_YJK_PALETTE: return "YJK and palette pixels (MSX SCREEN 10 and 11)";
    case MAG_KIND_SCREEN6: return "2-bit palette indexes (MSX SCREEN 6)";
    default: return "palette indexes";
    }
}

// "(rows twice)", "(columns twice)" or "(as stored)".
std::string shown_words(const picture_info &info)
{
    // The width is compared with pixel_width, not with the header's width: a YJK row of header
    // width 16 holds 8 colours and is shown 16 wide, which is "(columns twice)". Rows are tested
    // first, so doubled rows win if both differ.
    if (info.shown_height != info.height)
        return "(rows twice)";
    return info.shown_width != info.pixel_width ? "(columns twice)" : "(as stored)";
}

// The members of the damage object: "palette_missing":28,
// "pixel_data_missing":2000, ...
std::string damage_members(const picture_info &info)
{
    std::string members;
    // The palette's shortfall is a field of picture_info and not part of mag_damage, so it is
    // added by hand, ahead of the counts that damage_kinds lists.
    if (info.palette_missing > 0)
        members = json_string("palette_missing") + ":" + std::to_string(info.palette_missing);
    for (const damage_kind &kind : damage_kinds(info.damage))
        if (kind.count > 0)
            members += (members.empty() ? "" : ",") + json_string(kind.key) + ":" +
                       std::to_string(kind.count);
    return members;
}

}  // namespace

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        // Each continue here goes on with the next character of the for loop, past the general
        // test for control bytes below.
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        // The test needs the unsigned byte: as a signed char, the bytes of a UTF-8 character would
        // be below 0x20 and be escaped one by one.
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string info_json(const picture_info &info)
{
    // The order of the three calls counts: shown_name turns a control byte into visible text such
    // as \x1B, and json_string then doubles that backslash. file_hex is taken from the untouched
    // name.
    std::string json = "{\"file\":" + json_string(shown_name(valid_utf8(info.file.c_str()))) +
                       ",\"file_hex\":\"" + hex_bytes(info.file) + "\"";
    // Both lambdas put a comma before their key, which is right because file and file_hex have
    // already opened the object.
    auto number = [&](const char *key, int64_t value) {
        json += std::string(",\"") + key + "\":" + std::to_string(value);
    };
    auto text = [&](const char *key, const std::string &value) {
        json += std::string(",\"") + key + "\":" + json_string(value);
    };
    if (info.is_mag)
        text("variant", mag_format_variant_name(info.variant));
    if (info.is_mag && !info.header_cut) {
        number("width", info.width);
        number("height", info.height);
        number("colours", info.colours);
        number("screen_mode", info.screen_mode);
        json += std::string(",\"lines_200\":") + (lines_200(info) ? "true" : "false");
        text("pixels", kind_key(info.pixel_kind));
        number("pixel_width", info.pixel_width);
        number("shown_width", info.shown_width);
        number("shown_height", info.shown_height);
        number("x_start", info.x_start);
        number("y_start", info.y_start);
    }
    if (info.is_mag) {
        text("machine", info.machine);
        text("user", info.user);
        text("comment", info.comment);
    }
    // The same condition as for the size above, tested again so that the texts keep their place
    // between the two groups of keys.
    if (info.is_mag && !info.header_cut) {
        number("machine_code", info.machine_code);
        number("machine_flags", info.machine_flags);
    }
    if (info.is_mag)
        number("file_size", info.file_size);
    // An object gets either damage or error, never both; a damaged picture that was decoded has
    // damage.
    if (info.decoded)
        json += ",\"damage\":{" + damage_members(info) + "}";
    else
        text("error", info.error);
    return json + "}\n";
}

std::string info_text(const picture_info &info)
{
    std::string lines = shown_name(info.file) + "\n";
    auto line = [&](const char *what, const std::string &value) {
        // Two blanks, 13 padded columns and the final null fill the 16 bytes exactly, so a label
        // of more than 13 characters would be cut.
        char label[16];
        std::snprintf(label, sizeof label, "  %-13s", what);
        lines += label + value + "\n";
    };
    line("variant:", mag_format_variant_name(info.variant));
    if (!info.header_cut) {
        line("size:", std::to_string(info.width) + " x " + std::to_string(info.height) +
                          " pixels, " + std::to_string(info.colours) + " colours");
        line("pixels:", std::string(kind_words(info.pixel_kind)) +
                            (info.pixel_width != info.width
                                 ? ", " + std::to_string(info.pixel_width) + " x " +
                                       std::to_string(info.height)
                                 : std::string()));
        line("shown size:", std::to_string(info.shown_width) + " x " +
                                std::to_string(info.shown_height) + " pixels " +
                                shown_words(info));
        line("screen mode:",
             hex_byte(info.screen_mode) + (lines_200(info) ? " (a 200-line picture)" : ""));
        line("position:", std::to_string(info.x_start) + ", " + std::to_string(info.y_start));
    }
    line("machine:", json_string(info.machine) +
                         (info.header_cut ? "" : " (code " + hex_byte(info.machine_code) +
                                                     ", flags " + hex_byte(info.machine_flags) + ")"));
    line("user:", json_string(info.user));
    line("comment:", json_string(info.comment));
    line("file size:", std::to_string(info.file_size) + " bytes");
    if (info.decoded) {
        const std::string palette = palette_shortfall(info.palette_missing);
        const std::string damage = damage_summary(info.damage);
        // A comma is set just when both parts have text, as in "the palette is incomplete, 28
        // bytes short, pixel data is missing 128 bytes".
        const std::string both = palette + (palette.empty() || damage.empty() ? "" : ", ") + damage;
        line("damage:", both.empty() ? "none" : both);
    } else {
        // The errors for a cut header and for too many pixels bring their own subject ("the header
        // is cut ..."), while "cannot be decoded ..." needs "the picture" before it to read as a
        // sentence.
        const bool undecodable = !info.too_large && !info.header_cut;
        line("damage:", std::string("not known: ") + (undecodable ? "the picture " : "") + info.error);
    }
    return lines;
}
