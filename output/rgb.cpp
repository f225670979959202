// The conversion of RGB-coded frames (an Adobe segment with transform 0, or
// components named 'R', 'G', 'B' without a JFIF segment). The components
// are red, green and blue themselves, each a sample minus 128 as any other,
// so they go to the cube without the YCbCr matrix, with the dithering of
// "444". Only unsubsampled frames come here: each pixel has all three.
//
// Grey output shows the luminance, 0.299 R + 0.587 G + 0.114 B taken as
// 19/64, 38/64 and 7/64 with one rounding shift; the colours are clamped
// first, as they are for display, so the sum cannot wrap. One form only.
#include "output/ycc.h"

namespace {

inline int16_t rgb_index(int16_t r, int16_t g, int16_t b, const DitherTable& d, int at) {
    return static_cast<int16_t>(channel_lookups.red[static_cast<uint16_t>(d.red[at] + (r + 128) * 64) >> 6] +
                                channel_lookups.green[static_cast<uint16_t>(d.green[at] + (g + 128) * 64) >> 6] +
                                channel_lookups.blue[static_cast<uint16_t>(d.blue[at] + (b + 128) * 64) >> 6]);
}

inline int clamped(int16_t s) { return s < -128 ? -128 : s > 127 ? 127 : s; }

inline int16_t luminance(int16_t r, int16_t g, int16_t b) {
    return static_cast<int16_t>((19 * clamped(r) + 38 * clamped(g) + 7 * clamped(b) + 32) >> 6);
}

// The red block's samples become cube indices, or with grey output the
// luminance; size 8 with dither_8x8, size 4 (half size) with dither_4x4.
template <int size>
void convert_rgb_at(CoefBlock* blocks) {
    const DitherTable& d = size == 8 ? dither_8x8 : dither_4x4;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const int k = 8 * i + j;
            int16_t& r = blocks[0].v[k];
            const int16_t g = blocks[1].v[k], b = blocks[2].v[k];
            r = frame_state.grey_output ? luminance(r, g, b) : rgb_index(r, g, b, d, size * i + j);
        }
}

}  // namespace

void convert_rgb(CoefBlock* blocks) { convert_rgb_at<8>(blocks); }
void convert_rgb_half(CoefBlock* blocks) { convert_rgb_at<4>(blocks); }
