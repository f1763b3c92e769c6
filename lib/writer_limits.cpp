// The size limit of the MAG writer: its flag table and its unit ring are
// each one block of at most 65,535 bytes.
#include "magimage.h"

int writer_takes_size(int32_t width, int32_t height)
{
    const int64_t block = 65535;
    const int64_t pixels_per_flag_byte = 8;   // 16 colours: 2 units of 4 pixels
    const int64_t flag_bytes = (int64_t{width} + pixels_per_flag_byte - 1) / pixels_per_flag_byte;
    const int64_t ring_bytes = 2 * flag_bytes * MAG_RING_LINES * 2;
    return flag_bytes * height <= block && ring_bytes <= block ? 1 : 0;
}
