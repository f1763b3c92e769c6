// SPDX-License-Identifier: MIT
// Labels in an outline font through FreeType: the font file read whole
// through the host layer, each character rendered anti-aliased and laid
// over the sheet by its coverage.
#include "label_font.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "host.h"

namespace {

// The Japanese fonts of Debian, in the order they are taken.
const char *const DEBIAN_FONTS[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
};

const int PIXEL_SIZE = 12;   // the em, in sheet pixels

// The whole file `path` in `bytes`; false when it cannot be read.
bool read_font_file(const char *path, std::unique_ptr<uint8_t[]> *bytes, size_t *length)
{
    const int64_t size = host_file_size(path);
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX)
        return false;
    stream_handle in(host_open(path, "rb"));
    if (!in)
        return false;
    bytes->reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!*bytes)
        return false;
    *length = std::fread(bytes->get(), 1, static_cast<size_t>(size), in.get());
    return *length == static_cast<size_t>(size);
}

// The next character of the UTF-8 text at `*at` (valid UTF-8, as
// label_text_of_name gives it), moving `*at` past it.
FT_ULong next_character(const std::string &text, size_t *at)
{
    const unsigned char lead = static_cast<unsigned char>(text[(*at)++]);
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    FT_ULong character = more == 0 ? lead : lead & (0x3F >> more);
    for (int i = 0; i < more && *at < text.size(); ++i)
        character = character << 6 | (static_cast<unsigned char>(text[(*at)++]) & 0x3F);
    return character;
}

} // namespace

struct label_font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::unique_ptr<uint8_t[]> file;   // the face reads from it
    int baseline = 0;                  // rows from the top of the box
};

void label_font_release::operator()(label_font *font) const
{
    if (font->face != nullptr)
        FT_Done_Face(font->face);
    if (font->library != nullptr)
        FT_Done_FreeType(font->library);
    delete font;
}

bool label_fonts_available()
{
    return true;
}

namespace {

// The font of the file `path` at the labels' size; false when it is none.
bool load_face(label_font *font, const char *path)
{
    size_t length = 0;
    if (!read_font_file(path, &font->file, &length))
        return false;
    if (FT_New_Memory_Face(font->library, font->file.get(), static_cast<FT_Long>(length), 0,
                           &font->face) != 0) {
        font->face = nullptr;
        return false;
    }
    if (FT_Set_Pixel_Sizes(font->face, 0, PIXEL_SIZE) != 0)
        return false;
    // The baseline where the font's ascender and descender share the em.
    const long ascender = font->face->ascender, descender = -font->face->descender;
    font->baseline = ascender + descender > 0
                         ? static_cast<int>((PIXEL_SIZE * ascender + (ascender + descender) / 2) /
                                            (ascender + descender))
                         : PIXEL_SIZE;
    return true;
}

} // namespace

label_font_handle open_label_font(const char *path, std::string *error)
{
    label_font_handle font(new (std::nothrow) label_font);
    if (!font || FT_Init_FreeType(&font->library) != 0) {
        *error = "not enough memory";
        return nullptr;
    }
    if (path != nullptr) {
        if (load_face(font.get(), path))
            return font;
        *error = "cannot be read as a font";
        return nullptr;
    }
    for (const char *debian_font : DEBIAN_FONTS) {
        if (load_face(font.get(), debian_font))
            return font;
        if (font->face != nullptr)
            FT_Done_Face(font->face);
        font->face = nullptr;
    }
    return nullptr;
}

namespace {

// Lays the rendered glyph with its top left corner at (x0, y0) over the
// canvas, by its coverage, inside the canvas's box.
void lay_glyph(const FT_Bitmap &bitmap, int32_t x0, int32_t y0, const label_canvas &canvas)
{
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int32_t y = y0 + static_cast<int32_t>(row);
        if (y < canvas.top || y >= canvas.top + canvas.rows)
            continue;
        const unsigned char *coverage = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int32_t x = x0 + static_cast<int32_t>(col);
            if (x < canvas.left || x >= canvas.right || coverage[col] == 0)
                continue;
            uint8_t *pixel = canvas.rgb + 3 * (static_cast<size_t>(y) * canvas.width + x);
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<uint8_t>(
                    (pixel[c] * (255 - coverage[col]) + canvas.ink * coverage[col] + 127) / 255);
        }
    }
}

} // namespace

void draw_label_text(label_font *font, const std::string &text, const label_canvas &canvas)
{
    int32_t pen = canvas.left;
    for (size_t at = 0; at < text.size() && pen < canvas.right;) {
        const FT_ULong character = next_character(text, &at);
        if (FT_Load_Char(font->face, character, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = font->face->glyph;
        if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            lay_glyph(slot->bitmap, pen + slot->bitmap_left,
                      canvas.top + font->baseline - slot->bitmap_top, canvas);
        pen += static_cast<int32_t>(slot->advance.x >> 6);
    }
}
