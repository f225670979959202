// The conversion of "440" MCUs, whose luma is sampled twice vertically: the
// "422" conversion turned on its side. An MCU is the upper luma block Y0
// over the lower Y1, then Cb and Cr; chroma line m covers luma lines 2m and
// 2m + 1 of the MCU. The dither tables of "422" are read transposed, so that
// every pixel of the MCU keeps a position of its own. One form only.
#include "output/ycc.h"

namespace {

// size 8: an 8 x 16 MCU, pixel (i, j) at position (line j, column i) of
// dither_16x8; size 4: 4 x 8, of dither_8x4.
template <int size>
void convert_440_at(CoefBlock* blocks) {
    const DitherTable& d = size == 8 ? dither_16x8 : dither_8x4;
    for (int i = 0; i < 2 * size; ++i)
        for (int j = 0; j < size; ++j) {
            ChromaTerms c = chroma_terms_at(blocks, 2, 8 * (i >> 1) + j);
            int16_t& luma = blocks[i / size].v[8 * (i % size) + j];
            luma = cube_index(luma, c, d, 2 * size * j + i);
        }
}

}  // namespace

void convert_440(CoefBlock* blocks) { convert_440_at<8>(blocks); }
void convert_440_half(CoefBlock* blocks) { convert_440_at<4>(blocks); }
