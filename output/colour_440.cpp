// Colour output of "440" frames, whose luma is sampled twice vertically:
// the "422" routines turned on their side. An MCU is the upper luma block Y0
// over the lower Y1, then Cb and Cr; chroma line m covers luma lines 2m and
// 2m + 1 of the MCU. The dither tables of "422" are read transposed, so that
// every pixel of the MCU keeps a position of its own.
#include "output/ycc.h"

namespace {

void show_grey(uint8_t* origin, CoefBlock& y, int32_t x, int32_t row) {
    grey_map_block(&y);
    write_block(origin, &y, x, row);
}

void show_grey_half(uint8_t* origin, CoefBlock& y, int32_t x, int32_t row) {
    grey_map_block_half(&y);
    write_block_half(origin, &y, x, row);
}

}  // namespace

// Pixel (i, j) of the 8 x 16 MCU, line i from 0 to 15, takes position
// (line j, column i) of dither_16x8.
void output_440(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y + 8);
        show_grey(origin, blocks[1], ctx.out_x, ctx.out_y);
    } else {
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                ChromaTerms c = chroma_terms_at(blocks, 2, 8 * (i >> 1) + j);
                int16_t& luma = blocks[i >> 3].v[8 * (i & 7) + j];
                luma = cube_index(luma, c, dither_16x8, 16 * j + i);
            }
        write_block(origin, &blocks[0], ctx.out_x, ctx.out_y + 8);
        write_block(origin, &blocks[1], ctx.out_x, ctx.out_y);
    }
    advance_output(window, 8, 16);
}

// Half size: a 4 x 8 MCU of two 4 x 4 luma blocks; pixel (i, j) takes
// position (line j, column i) of dither_8x4.
void output_440_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey_half(origin, blocks[0], ctx.out_x, ctx.out_y + 4);
        show_grey_half(origin, blocks[1], ctx.out_x, ctx.out_y);
    } else {
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) {
                ChromaTerms c = chroma_terms_at(blocks, 2, 8 * (i >> 1) + j);
                int16_t& luma = blocks[i >> 2].v[8 * (i & 3) + j];
                luma = cube_index(luma, c, dither_8x4, 8 * j + i);
            }
        write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y + 4);
        write_block_half(origin, &blocks[1], ctx.out_x, ctx.out_y);
    }
    advance_output(window, 4, 8);
}
