// SPDX-License-Identifier: MIT
#include "maki01_writer.h"

namespace {

// Overwrites two bytes in place, so the string must already reach at + 1. Bits above the lowest 16
// are lost, which is why each area size has to stay below 64 KiB.
void put_big16(std::string *out, size_t at, unsigned value)
{
    (*out)[at] = char((value >> 8) & 0xFF);
    (*out)[at + 1] = char(value & 0xFF);
}

}  // namespace

// Encodes a picture the opposite way to the decoders: pack the pixels, exclusive-or the rows,
// collect flags and pixel bytes, then put the header in front. p.indexes must hold width * height
// entries.
std::string maki01_file(const maki01_picture &p, const maki01_choices &c)
{
    const int across = (p.width + 7) / 8;            // blocks
    const int down = (p.height + 3) / 4;
    const int row_bytes = 4 * across;
    const int rows = 4 * down;
    // The padded picture's bytes, then each row against the one d above.
    std::vector<uint8_t> raw(size_t(row_bytes) * rows, 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // The mask keeps a larger index from spilling into the neighbouring pixel. Pixels 1
            // and 2 pack to 0x12.
            const uint8_t v = p.indexes[size_t(y) * p.width + x] & 0x0F;
            raw[size_t(y) * row_bytes + x / 2] |= uint8_t((x & 1) ? v : v << 4);
        }
    const int d = p.b ? 4 : 2;
    std::vector<uint8_t> coded(raw);
    // The other operand comes from raw, not from coded: a decoder has the restored row above at
    // hand, not the stored one.
    for (int y = d; y < rows; ++y)
        for (int i = 0; i < row_bytes; ++i)
            coded[size_t(y) * row_bytes + i] ^= raw[size_t(y - d) * row_bytes + i];

    const size_t needed_a = (size_t(across) * down + 7) / 8;
    // The padding only ever lengthens flag A; a picture that needs 1000 bytes or more keeps its
    // own size.
    std::vector<uint8_t> flag_a(c.usual_flag_a && needed_a < 1000 ? 1000 : needed_a, 0);
    std::string flag_b, pixels_a, pixels_b;
    // Flag B block by block; the pixel bytes in raster order of the rows.
    std::vector<uint8_t> taken(coded.size(), 0);
    for (int by = 0; by < down; ++by)
        for (int bx = 0; bx < across; ++bx) {
            uint8_t nibbles[4];
            bool any = false;
            for (int r = 0; r < 4; ++r) {
                nibbles[r] = 0;
                for (int i = 0; i < 4; ++i) {
                    const size_t at = size_t(4 * by + r) * row_bytes + 4 * bx + i;
                    // With store_zero_bytes the padding bytes are stored too, every nibble becomes
                    // 15 and so every block is flagged.
                    if (coded[at] != 0 || c.store_zero_bytes) {
                        nibbles[r] |= uint8_t(8 >> i);
                        // Remembered for the later pass, which must emit exactly the bytes
                        // announced in flag B, but in row order instead of block order.
                        taken[at] = 1;
                    }
                }
                any = any || nibbles[r] != 0;
            }
            // A block flagged without need adds two zero bytes to flag B and no pixel bytes.
            if (!any && !c.flag_every_block)
                continue;
            const size_t block = size_t(by) * across + bx;
            flag_a[block / 8] |= uint8_t(0x80 >> (block % 8));
            flag_b.push_back(char(nibbles[0] << 4 | nibbles[1]));
            flag_b.push_back(char(nibbles[2] << 4 | nibbles[3]));
        }
    // Half of the padded rows by default. The split moves only the boundary between the two sizes,
    // not the order of the bytes.
    const int a_rows = c.pixel_a_rows < 0 ? rows / 2 : c.pixel_a_rows;
    for (int y = 0; y < rows; ++y)
        for (int i = 0; i < row_bytes; ++i) {
            const size_t at = size_t(y) * row_bytes + i;
            if (taken[at])
                (y < a_rows ? pixels_a : pixels_b)
                    .push_back(char(coded[at]));
        }

    std::string out(p.b ? "MAKI01B " : "MAKI01A ");
    std::string texts = p.texts;
    // Cut or padded to 24 characters, so that with the 8 of the magic the size fields start at 32.
    texts.resize(24, ' ');
    out += texts;
    // Makes room for the fields and the palette, which are written in place below.
    out.resize(96, '\0');
    put_big16(&out, 32, unsigned(flag_b.size()));
    put_big16(&out, 34, unsigned(pixels_a.size()));
    put_big16(&out, 36, unsigned(pixels_b.size()));
    put_big16(&out, 38, p.extension);
    put_big16(&out, 40, unsigned(p.x_start));
    put_big16(&out, 42, unsigned(p.y_start));
    // The stored ends are exclusive: start 0 and width 64 give 64.
    put_big16(&out, 44, unsigned(p.x_start + p.width));
    put_big16(&out, 46, unsigned(p.y_start + p.height));
    for (int i = 0; i < 16; ++i) {
        out[48 + 3 * i] = char(p.palette[i][1]);       // green
        out[48 + 3 * i + 1] = char(p.palette[i][0]);   // red
        out[48 + 3 * i + 2] = char(p.palette[i][2]);   // blue
    }
    out.append(flag_a.begin(), flag_a.end());
    return out + flag_b + pixels_a + pixels_b;
}

// A picture of 8 blocks in which only blocks 0, 1 and 7 have pixels other than 0. Its rows are
// chosen so that the two variants store different bytes.
maki01_picture maki01_example_picture(bool b)
{
    maki01_picture p;
    p.b = b;
    p.width = 64;
    p.height = 4;
    p.indexes.assign(64 * 4, 0);
    auto at = [&](int x, int y) -> uint8_t & { return p.indexes[size_t(y) * 64 + x]; };
    at(0, 0) = 1, at(1, 0) = 2;
    // Row 2 repeats the 0x12 of row 0, which variant A cancels, and adds 0x50. Variant B compares
    // with 4 rows above, so in a picture of 4 rows nothing cancels.
    at(0, 2) = 1, at(1, 2) = 2, at(2, 2) = 5;
    at(8, 1) = 3, at(9, 1) = 4;
    // Pixel 63 of row 3 is the low nibble of the last byte, which sets the lowest flag bit of the
    // last block.
    at(8, 3) = 3, at(9, 3) = 4, at(63, 3) = 15;
    // Green, red, blue as stored: the file's palette bytes.
    static const uint8_t stored[48] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x00, 0xF0, 0xF0,
        0xF0, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0xF0, 0xF0, 0x00, 0xF0, 0xF0, 0xF0,
        0x81, 0x82, 0x83, 0x91, 0x92, 0x93, 0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3,
        0xC1, 0xC2, 0xC3, 0xD1, 0xD2, 0xD3, 0xE1, 0xE2, 0xE3, 0xF1, 0xF2, 0xF3,
    };
    for (int i = 0; i < 16; ++i) {
        p.palette[i][0] = stored[3 * i + 1];
        p.palette[i][1] = stored[3 * i];
        p.palette[i][2] = stored[3 * i + 2];
    }
    return p;
}

std::string maki01_example_file(bool b)
{
    // Written out byte for byte rather than by maki01_file, so that the
    // writer is checked against it too.
    std::string f(b ? "MAKI01B " : "MAKI01A ");
    f += "PC98TESTUSER";
    // 8 + 12 + 11 + 1 bytes bring the text to 32, where the fields begin.
    f += std::string(11, ' ') + "\x1A";
    // Flag B has 6 bytes in both variants; pixel A has 6 in B and 4 in A, and pixel B is empty.
    // The ends are 64 and 4.
    const char *fields = b ? "\x00\x06\x00\x06\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x04"
                           : "\x00\x06\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x04";
    // The length is given because the literal contains zero bytes, at which a plain append would
    // stop.
    f.append(fields, 16);
    const maki01_picture p = maki01_example_picture(b);
    for (int i = 0; i < 16; ++i) {
        f.push_back(char(p.palette[i][1]));
        f.push_back(char(p.palette[i][0]));
        f.push_back(char(p.palette[i][2]));
    }
    std::string flag_a(1000, '\0');
    // 0xC1 is 11000001 in binary: blocks 0, 1 and 7.
    flag_a[0] = '\xC1';
    f += flag_a;
    if (b)
        f.append("\x80\xC0\x08\x08\x00\x01" "\x12\x34\x12\x50\x34\x0F", 12);
    else
        f.append("\x80\x40\x08\x00\x00\x01" "\x12\x34\x50\x0F", 10);
    return f;
}
