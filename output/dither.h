// Ordered-dither tables and the YCbCr-to-index rule (output/dither.cpp).
#pragma once
#include <cstdint>

// The chroma products of the conversion, in 1/64 of a sample value: red is
// Y + 90/64 Cr, green Y - 21/64 Cb - 46/64 Cr, blue Y + 113/64 Cb.
constexpr int16_t kCrRed = 90, kCbGreen = -21, kCrGreen = -46, kCbBlue = 113;

struct DitherTable {
    int w, h;
    int16_t red[128];
    int16_t green[128];
    int16_t blue[128];
};
extern DitherTable dither_8x8, dither_16x8, dither_8x4, dither_4x4;
// The rule itself, one pixel with its dither offsets: every sum and product
// wraps at 16 bits, each channel is shifted right by 6, clamped to 0-255 and
// looked up in red_index, green_index and blue_index.
int16_t ycc_to_index(int16_t y, int16_t cb, int16_t cr, int16_t dr, int16_t dg, int16_t db);
