#include "info_output.h"

#include <cstdio>

#include "host.h"
#include "picture_messages.h"
#include "shown_names.h"

namespace {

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

// The members of the damage object: "pixel_data_missing":2000, ...
std::string damage_members(const mag_damage &damage)
{
    std::string members;
    for (const damage_kind &kind : damage_kinds(damage))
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
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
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
    std::string json = "{\"file\":" + json_string(shown_name(host_name_utf8(info.file.c_str()))) +
                       ",\"file_hex\":\"" + hex_bytes(info.file) + "\"";
    auto number = [&](const char *key, int64_t value) {
        json += std::string(",\"") + key + "\":" + std::to_string(value);
    };
    auto text = [&](const char *key, const std::string &value) {
        json += std::string(",\"") + key + "\":" + json_string(value);
    };
    if (info.is_mag) {
        text("variant", mag_format_variant_name(info.variant));
        number("width", info.width);
        number("height", info.height);
        number("colours", info.colours);
        number("screen_mode", info.screen_mode);
        json += std::string(",\"lines_200\":") + (lines_200(info) ? "true" : "false");
        number("x_start", info.x_start);
        number("y_start", info.y_start);
        text("machine", info.machine);
        text("user", info.user);
        text("comment", info.comment);
        number("machine_code", info.machine_code);
        number("machine_flags", info.machine_flags);
        number("file_size", info.file_size);
    }
    if (info.decoded)
        json += ",\"damage\":{" + damage_members(info.damage) + "}";
    else
        text("error", info.error);
    return json + "}\n";
}

std::string info_text(const picture_info &info)
{
    std::string lines = shown_name(info.file) + "\n";
    auto line = [&](const char *what, const std::string &value) {
        char label[16];
        std::snprintf(label, sizeof label, "  %-13s", what);
        lines += label + value + "\n";
    };
    line("variant:", mag_format_variant_name(info.variant));
    line("size:", std::to_string(info.width) + " x " + std::to_string(info.height) +
                      " pixels, " + std::to_string(info.colours) + " colours");
    line("screen mode:",
         hex_byte(info.screen_mode) + (lines_200(info) ? " (a 200-line picture)" : ""));
    line("position:", std::to_string(info.x_start) + ", " + std::to_string(info.y_start));
    line("machine:", json_string(info.machine) + " (code " + hex_byte(info.machine_code) +
                         ", flags " + hex_byte(info.machine_flags) + ")");
    line("user:", json_string(info.user));
    line("comment:", json_string(info.comment));
    line("file size:", std::to_string(info.file_size) + " bytes");
    if (info.decoded) {
        const std::string damage = damage_summary(info.damage);
        line("damage:", damage.empty() ? "none" : damage);
    } else {
        line("damage:", std::string("not known: ") + (info.too_large ? "" : "the picture ") + info.error);
    }
    return lines;
}
