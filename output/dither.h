// Ordered-dither tables and the plain YCbCr-to-index rule (output/dither.cpp).
#pragma once
#include <cstdint>

struct DitherTable {
    int w, h;
    int16_t red[128];
    int16_t green[128];
    int16_t blue[128];
};
extern DitherTable dither_8x8, dither_16x8, dither_8x4, dither_4x4;
int16_t ycc_to_index(int16_t y, int16_t cb, int16_t cr, int16_t dr, int16_t dg, int16_t db);
