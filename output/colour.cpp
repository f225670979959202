// The plain colour conversions, at full size (size 8) and at half size
// (size 4, where every block holds its 4 x 4 samples in rows 0-3, columns
// 0-3, reduced inside the inverse transform). Each luma sample is converted
// with the chroma sample that covers it (repeated, not interpolated) straight
// into a cube index, written over the sample in place. The chroma terms of a
// sample are made once for the 1, 2 or 4 pixels it covers. The routines
// around them are in output/routines.cpp, the vector forms in
// output/vector.cpp.
#include "output/ycc.h"

namespace {

template <int size>
void convert_444_at(CoefBlock* blocks) {
    const DitherTable& d = size == 8 ? dither_8x8 : dither_4x4;
    CoefBlock& y = blocks[0];
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            y.v[8 * i + j] = cube_index(y.v[8 * i + j], chroma_terms_at(blocks, 1, 8 * i + j), d, size * i + j);
}

// A chroma sample covers two neighbouring pixels of a row.
template <int size>
void convert_422_at(CoefBlock* blocks) {
    const DitherTable& d = size == 8 ? dither_16x8 : dither_8x4;
    for (int i = 0; i < size; ++i)
        for (int n = 0; n < size; ++n) {
            ChromaTerms c = chroma_terms_at(blocks, 2, 8 * i + n);
            int16_t* luma = n < size / 2 ? &blocks[0].v[8 * i + 2 * n] : &blocks[1].v[8 * i + 2 * n - size];
            luma[0] = cube_index(luma[0], c, d, 2 * size * i + 2 * n);
            luma[1] = cube_index(luma[1], c, d, 2 * size * i + 2 * n + 1);
        }
}

// The luma blocks left and right of a 4:1:1 MCU, with the chroma rows from k
// on: a chroma sample covers 2 x 2 pixels. At half size the right block takes
// the right half of the 8 x 8 dither table.
template <int size>
void convert_411_pair(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU; Cb and Cr follow Y3
    constexpr int h = size / 2, right_dither = 8 - size;
    for (int m = 0; m < h; ++m)
        for (int n = 0; n < h; ++n) {
            ChromaTerms cl = chroma_terms_at(blocks, 4, 8 * (k + m) + n);
            ChromaTerms cr = chroma_terms_at(blocks, 4, 8 * (k + m) + n + h);
            for (int at = 16 * m + 2 * n; at < 16 * m + 2 * n + 16; at += 8) {
                left->v[at] = cube_index(left->v[at], cl, dither_8x8, at);
                left->v[at + 1] = cube_index(left->v[at + 1], cl, dither_8x8, at + 1);
                right->v[at] = cube_index(right->v[at], cr, dither_8x8, at + right_dither);
                right->v[at + 1] = cube_index(right->v[at + 1], cr, dither_8x8, at + right_dither + 1);
            }
        }
}

// The upper pair of luma blocks takes chroma rows 0 on, the lower pair rows
// size / 2 on.
template <int size>
void convert_411_at(CoefBlock* blocks) {
    convert_411_pair<size>(&blocks[0], &blocks[1], 0);
    convert_411_pair<size>(&blocks[2], &blocks[3], size / 2);
}

}  // namespace

void convert_444_plain(CoefBlock* blocks) { convert_444_at<8>(blocks); }
void convert_422_plain(CoefBlock* blocks) { convert_422_at<8>(blocks); }
void convert_411_plain(CoefBlock* blocks) { convert_411_at<8>(blocks); }
void convert_444_half_plain(CoefBlock* blocks) { convert_444_at<4>(blocks); }
void convert_422_half_plain(CoefBlock* blocks) { convert_422_at<4>(blocks); }
void convert_411_half_plain(CoefBlock* blocks) { convert_411_at<4>(blocks); }
