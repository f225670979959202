// Output of RGB-coded frames (an Adobe segment with transform 0, or
// components named 'R', 'G', 'B' without a JFIF segment). The components
// are red, green and blue themselves, each a sample minus 128 as any other,
// so they go to the cube without the YCbCr matrix, with the dithering of
// "444". Only unsubsampled frames come here: each pixel has all three.
//
// Grey output shows the luminance, 0.299 R + 0.587 G + 0.114 B taken as
// 19/64, 38/64 and 7/64 with one rounding shift; the colours are clamped
// first, as they are for display, so the sum cannot wrap.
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

// Sample k of the MCU's red block from its three colours.
void convert(CoefBlock* blocks, int k, const DitherTable& d, int at) {
    int16_t& r = blocks[0].v[k];
    const int16_t g = blocks[1].v[k], b = blocks[2].v[k];
    r = ctx.grey_output ? luminance(r, g, b) : rgb_index(r, g, b, d, at);
}

}  // namespace

void output_rgb(HWND window, uint8_t* origin, CoefBlock* blocks) {
    for (int k = 0; k < 64; ++k) convert(blocks, k, dither_8x8, k);
    if (ctx.grey_output) grey_map_block(&blocks[0]);
    write_block(origin, &blocks[0], ctx.out_x, ctx.out_y);
    advance_output(window, 8, 8);
}

void output_rgb_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) convert(blocks, 8 * i + j, dither_4x4, 4 * i + j);
    if (ctx.grey_output) grey_map_block_half(&blocks[0]);
    write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y);
    advance_output(window, 4, 4);
}
