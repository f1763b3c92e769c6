// SPDX-License-Identifier: MIT
// frame_model.h - what the compositor's tests expect of a frame: the raw
// frame that mask bytes make of two pictures, the name of its picture and
// the progress bar lines.
#ifndef FRAME_MODEL_H
#define FRAME_MODEL_H

#include <cstdio>
#include <string>

inline const std::string FRAME_HEADER("\x02\x80\x01\x90", 4);
inline const std::string BAR_CLOSING = "\r" + std::string(33, ' ') + "\r";

// The bar line of a frame with `marks` "#" marks.
inline std::string bar_line(int frame_number, int marks)
{
    return "\n__________     file : No." + std::to_string(frame_number) + "\r" +
           std::string(static_cast<size_t>(marks), '#');
}

// The name of output picture `index`: "image", the index in lower-case
// hexadecimal, ".mag".
inline std::string image_name(int index)
{
    char text[24];
    std::snprintf(text, sizeof text, "image%x.mag", index);
    return text;
}

// The raw frame that `mask` makes of the pixel bytes `back` and `layer`
// (without their headers; 0xFF past their end), as far as the mask goes.
inline std::string composite(const std::string &mask, const std::string &back,
                             const std::string &layer)
{
    std::string frame = FRAME_HEADER;
    frame.reserve(4 + mask.size() * 24);
    for (size_t i = 0; i < mask.size(); ++i)
        for (int bit = 7; bit >= 0; --bit) {
            bool from_layer = ((static_cast<unsigned char>(mask[i]) >> bit) & 1) != 0;
            const std::string &from = from_layer ? layer : back;
            for (size_t k = 0; k < 3; ++k) {
                size_t at = (i * 8 + static_cast<size_t>(7 - bit)) * 3 + k;
                frame.push_back(at < from.size() ? from[at] : '\xFF');
            }
        }
    return frame;
}

#endif
