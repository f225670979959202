// YCbCr to a cube index with ordered dithering. The offsets are in 1/64 of a
// sample value, the unit of the sums, so dithering costs one addition per
// channel before the single shift. Each table is made from a rank matrix:
// offset = (2 M + 1 - N) * 8192 / (N * L), about -1/2 band for rank 0 and
// +1/2 band for rank N - 1. The ranks are used as given, repeats and gaps
// included: they are what the pictures look like.
#include "output/dither.h"

#include "output/cube.h"
#include "output/output_state.h"

DitherTable dither_8x8, dither_16x8, dither_8x4, dither_4x4;

namespace {

const uint8_t ranks_8x8[64] = {
    0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
    6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
    49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21,
};

const uint8_t ranks_16x8[128] = {
    0,   64, 16,  80, 4,   68, 20,  84, 2,   66, 18,  82, 6,   70, 22,  86,   //
    96,  32, 112, 48, 100, 36, 116, 52, 98,  24, 114, 50, 102, 38, 118, 54,   //
    24,  88, 8,   72, 28,  32, 12,  76, 26,  90, 10,  74, 30,  94, 14,  78,   //
    120, 56, 104, 40, 124, 60, 108, 44, 122, 58, 106, 42, 126, 62, 110, 46,   //
    3,   67, 19,  83, 7,   71, 23,  87, 1,   65, 17,  81, 5,   69, 21,  85,   //
    99,  35, 119, 51, 103, 69, 115, 55, 97,  33, 113, 49, 101, 67, 117, 53,   //
    27,  31, 11,  75, 31,  95, 15,  79, 25,  89, 9,   73, 29,  93, 13,  77,   //
    123, 59, 107, 43, 127, 63, 111, 47, 121, 57, 105, 41, 125, 61, 109, 45,
};

const uint8_t ranks_8x4[32] = {
    0, 16, 4, 20, 1, 17, 5, 21, 24, 8,  28, 12, 25, 9,  29, 13,
    6, 22, 2, 18, 7, 23, 3, 19, 30, 14, 26, 10, 31, 15, 27, 11,
};

const uint8_t ranks_4x4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 3};

int16_t offset(int rank, int n, int levels) { return static_cast<int16_t>((2 * rank + 1 - n) * 8192 / (n * levels)); }

void build(DitherTable& t, int w, int h, const uint8_t* ranks) {
    t.w = w;
    t.h = h;
    for (int p = 0; p < w * h; ++p) {
        t.red[p] = offset(ranks[p], w * h, kRedLevels);
        t.green[p] = offset(ranks[p], w * h, kGreenLevels);
        t.blue[p] = offset(ranks[p], w * h, kBlueLevels);
    }
}

bool build_dither_tables() {
    build(dither_8x8, 8, 8, ranks_8x8);
    build(dither_16x8, 16, 8, ranks_16x8);
    build(dither_8x4, 8, 4, ranks_8x4);
    build(dither_4x4, 4, 4, ranks_4x4);
    return true;
}

const bool tables_built = build_dither_tables();

inline int16_t clamp_channel(int16_t v) {
    if (v & 0xFF00) return v < 0 ? 0 : 255;
    return v;
}

}  // namespace

// The output routines use cube_index, which gives the same index through the
// channel lookups.
int16_t ycc_to_index(int16_t y, int16_t cb, int16_t cr, int16_t dr, int16_t dg, int16_t db) {
    // Every sum and product wraps at 16 bits; the shifts are arithmetic.
    int ys = static_cast<int16_t>((y + 128) * 64);
    int16_t red = static_cast<int16_t>(static_cast<int16_t>(dr + cr * kCrRed + ys) >> 6);
    int16_t green = static_cast<int16_t>(static_cast<int16_t>(dg + (cb * kCbGreen + cr * kCrGreen) + ys) >> 6);
    int16_t blue = static_cast<int16_t>(static_cast<int16_t>(db + cb * kCbBlue + ys) >> 6);
    return static_cast<int16_t>(output_state.red_index[clamp_channel(red)] + output_state.green_index[clamp_channel(green)] +
                                output_state.blue_index[clamp_channel(blue)]);
}
