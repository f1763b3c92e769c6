// SPDX-License-Identifier: MIT
// label_font.h - pngsheet's labels in an outline font (FreeType), for names
// in any script; where pngsheet is built without FreeType, or no font is
// found, the sheet keeps its own small glyphs.
#ifndef LABEL_FONT_H
#define LABEL_FONT_H

#include <cstdint>
#include <memory>
#include <string>

struct label_font;
struct label_font_release {
    void operator()(label_font *font) const;
};
typedef std::unique_ptr<label_font, label_font_release> label_font_handle;

// The font in the file `path`, or with `path` null the first of the
// Japanese fonts of Debian found in their places (Noto Sans CJK, IPA
// Gothic).  Null when there is none (or this build draws no outline
// fonts); with `path` given, the reason in `error`.
label_font_handle open_label_font(const char *path, std::string *error);

// True when this build draws outline fonts.
bool label_fonts_available();

// Where a label is drawn: an RGB picture (3 bytes a pixel) and the box the
// label stays in, its top `rows` rows high from `top`, cut at `right`.
struct label_canvas {
    uint8_t *rgb = nullptr;
    int32_t width = 0;
    int32_t left = 0, top = 0, right = 0, rows = 0;
    uint8_t ink = 0xFF;   // the grey of the letters, laid over by coverage
};

// Draws the UTF-8 text `text` from the box's left edge: each character at
// its advance, none that would begin at or right of the box's right edge,
// and no pixel outside the box.
void draw_label_text(label_font *font, const std::string &text, const label_canvas &canvas);

// The UTF-8 text of a file name: the name itself where it is valid UTF-8,
// else its bytes read as code page 932.
std::string label_text_of_name(const std::string &name);

#endif
