// SPDX-License-Identifier: MIT
// The MAG facts in a PNG's text chunks, both ways.
#include "mag_text_chunks.h"

#include <cstdio>
#include <cstring>

#include "host.h"

const char MAG_TEXTS_KEYWORD[] = "MAG:texts";
const char MAG_HEADER_KEYWORD[] = "MAG:header";

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

std::string hex_of(const uint8_t *bytes, size_t count)
{
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex.push_back(HEX_DIGITS[bytes[i] >> 4]);
        hex.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
    }
    return hex;
}

int hex_digit(char c)
{
    // Small letters are folded to capitals first, so 'a' and 'A' both give 10. strchr also finds
    // the terminating zero, hence the test that keeps '\0' from counting as digit 16.
    const char *at = std::strchr(HEX_DIGITS, c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return at != nullptr && c != '\0' ? static_cast<int>(at - HEX_DIGITS) : -1;
}

// Undoes hex_of, so "1A" gives the byte 0x1A. After a bad digit `bytes` holds what was decoded so
// far; only the result tells whether it is complete.
bool bytes_of_hex(const std::string &hex, std::string *bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

// Bytes `from` to `to` of the text area (as far as it goes).
std::string text_part(const mag_facts &facts, int64_t from, int64_t to)
{
    const int64_t kept = facts.texts_length < int64_t{MAG_TEXTS_KEPT} ? facts.texts_length : int64_t{MAG_TEXTS_KEPT};
    if (to > kept)
        to = kept;
    // A text area that ends before `from` gives an empty string, which mag_text_chunks takes as no
    // user name or comment.
    if (from >= to)
        return "";
    return std::string(reinterpret_cast<const char *>(facts.texts) + from, size_t(to - from));
}

}  // namespace

std::string cp932_to_utf8(const std::string &bytes)
{
    return cp932_to_utf8(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::vector<png_text_chunk> mag_text_chunks(const mag_facts &facts)
{
    std::vector<png_text_chunk> chunks;
    // An empty text area still gets a chunk, with empty text, which carried_facts reads back as
    // present but empty.
    if (facts.texts_length <= MAG_TEXTS_KEPT)
        chunks.push_back({MAG_TEXTS_KEYWORD, hex_of(facts.texts, size_t(facts.texts_length)), false});
    char header[80];
    // carried_facts scans for these same words in this order, so the two formats must change
    // together.
    std::snprintf(header, sizeof header, "machine=%02X flags=%02X mode=%02X x=%u y=%u",
                  facts.machine_code, facts.machine_flags, facts.screen_mode,
                  static_cast<unsigned>(facts.x_start), static_cast<unsigned>(facts.y_start));
    chunks.push_back({MAG_HEADER_KEYWORD, header, false});

    std::string user = text_part(facts, MAG_TEXT_USER_NAME_AT,
                                 MAG_TEXT_USER_NAME_AT + MAG_TEXT_USER_NAME_BYTES);
    // A name of nothing but blanks ends up empty and gets no Author chunk.
    while (!user.empty() && user.back() == ' ')
        user.pop_back();
    if (!user.empty())
        chunks.push_back({"Author", cp932_to_utf8(user), true});
    std::string comment = text_part(facts, MAG_TEXT_COMMENT_AT, facts.texts_length);
    // Without an end byte find gives npos, and substr then keeps the whole comment.
    comment = comment.substr(0, comment.find(static_cast<char>(MAG_COMMENT_END)));
    if (!comment.empty())
        chunks.push_back({"Comment", cp932_to_utf8(comment), true});
    return chunks;
}

void drop_header_chunk(std::vector<png_text_chunk> *chunks)
{
    // Going from the back, an erase moves only entries already looked at, so repeated header
    // chunks all go.
    for (size_t i = chunks->size(); i-- > 0;)
        if ((*chunks)[i].keyword == MAG_HEADER_KEYWORD)
            chunks->erase(chunks->begin() + long(i));
}

carried_mag_facts carried_facts(const std::vector<png_text_chunk> &chunks)
{
    carried_mag_facts carried;
    // When a keyword is repeated, the last chunk decides, even if it does not parse and an earlier
    // one did.
    for (const png_text_chunk &chunk : chunks) {
        if (chunk.keyword == MAG_TEXTS_KEYWORD && !chunk.international) {
            carried.has_texts = bytes_of_hex(chunk.text, &carried.texts) &&
                                carried.texts.find('\0') == std::string::npos;
        } else if (chunk.keyword == MAG_HEADER_KEYWORD && !chunk.international) {
            unsigned machine = 0, flags = 0, mode = 0, x = 0, y = 0;
            int end = 0;
            // %n is not counted in the 5 and sets `end` only if the scan gets that far, so text
            // after the y value is refused. The range tests come before the narrowing below, where
            // 65536 would turn into 0. The fields are filled even on failure and mean something
            // only with has_header set.
            carried.has_header =
                std::sscanf(chunk.text.c_str(), "machine=%2X flags=%2X mode=%2X x=%u y=%u%n",
                            &machine, &flags, &mode, &x, &y, &end) == 5 &&
                size_t(end) == chunk.text.size() && x <= 0xFFFF && y <= 0xFFFF;
            carried.machine_code = static_cast<uint8_t>(machine);
            carried.machine_flags = static_cast<uint8_t>(flags);
            carried.screen_mode = static_cast<uint8_t>(mode);
            carried.x_start = static_cast<uint16_t>(x);
            carried.y_start = static_cast<uint16_t>(y);
        }
    }
    return carried;
}
