// SPDX-License-Identifier: MIT
// A pngsheet built without FreeType: no outline fonts, the sheet's own
// glyphs for every label.
#include "label_font.h"

void label_font_release::operator()(label_font *) const {}

label_font_handle open_label_font(const char *, std::string *error)
{
    *error = "this pngsheet was built without outline fonts";
    return nullptr;
}

bool label_fonts_available()
{
    return false;
}

void draw_label_text(label_font *, const std::string &, const label_canvas &) {}
