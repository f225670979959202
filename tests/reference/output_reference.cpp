// The colour output routines in their first, plain form: every pixel through
// ycc_to_index. Kept as the reference for the vectorised routines.
#include "tests/reference/reference.h"

namespace {

// The chroma sample and the dither entry have separate indices because subsampled layouts share
// one chroma sample among several pixels, while the dither follows each pixel's own position.
inline int16_t convert(int16_t y, const CoefBlock& cb, const CoefBlock& cr, int chroma, const DitherTable& d,
                       int at) {
    return ycc_to_index(y, cb.v[chroma], cr.v[chroma], d.red[at], d.green[at], d.blue[at]);
}

// Maps the block in place before writing it, so the luma values are gone afterwards.
void show_grey(uint8_t* origin, CoefBlock& y, int32_t x, int32_t row) {
    grey_map_block(&y);
    write_block(origin, &y, x, row);
}

}  // namespace

void reference_output_444(HWND window, uint8_t* origin, CoefBlock* blocks) {
    CoefBlock& y = blocks[0];
    if (ctx.grey_output) {
        show_grey(origin, y, ctx.out_x, ctx.out_y);
    } else {
        // Luma is overwritten by its colour index as the loop runs; the chroma blocks are only
        // read. At full resolution one k serves luma, chroma and dither alike.
        for (int k = 0; k < 64; ++k) y.v[k] = convert(y.v[k], blocks[1], blocks[2], k, dither_8x8, k);
        write_block(origin, &y, ctx.out_x, ctx.out_y);
    }
    advance_output(window, 8, 8);
}

// The grey path uses the two luma blocks alone and never reads the chroma in blocks[2] and
// blocks[3].
void reference_output_422(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y);
        show_grey(origin, blocks[1], ctx.out_x + 8, ctx.out_y);
    } else {
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 16; ++j) {
                // j runs across both luma blocks, and two neighbouring pixels share a chroma
                // sample. For i = 1, j = 10 the luma is blocks[1].v[10], the chroma index 8 + 5 =
                // 13 and the dither index 16 + 10 = 26.
                int16_t& luma = j < 8 ? blocks[0].v[8 * i + j] : blocks[1].v[8 * i + j - 8];
                luma = convert(luma, blocks[2], blocks[3], 8 * i + (j >> 1), dither_16x8, 16 * i + j);
            }
        write_block(origin, &blocks[0], ctx.out_x, ctx.out_y);
        write_block(origin, &blocks[1], ctx.out_x + 8, ctx.out_y);
    }
    // Comes last, since the writes above take their position from ctx.out_x and ctx.out_y.
    advance_output(window, 16, 8);
}

// Converts two side-by-side luma blocks in place. k is the first chroma row they use: 0 for blocks
// 0 and 1, 4 for blocks 2 and 3. left must point into the MCU's contiguous array, because the
// chroma is found by stepping back from it.
void reference_convert_411_pair(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU
    const CoefBlock& cb = blocks[4];
    const CoefBlock& cr = blocks[5];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            // Each chroma sample covers 2 x 2 pixels. With k = 4, i = 3, j = 5 the left block
            // reads 8 * (4 + 1) + 2 = 42 and the right one, four columns on, 46.
            int chroma = 8 * (k + (i >> 1)) + (j >> 1);
            left->v[8 * i + j] = convert(left->v[8 * i + j], cb, cr, chroma, dither_8x8, 8 * i + j);
            right->v[8 * i + j] = convert(right->v[8 * i + j], cb, cr, chroma + 4, dither_8x8, 8 * i + j);
        }
}

void reference_output_411(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        // The pair using the upper chroma rows goes to out_y + 8 and the other to out_y, so the
        // MCU's top half has the larger row coordinate.
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y + 8);
        show_grey(origin, blocks[1], ctx.out_x + 8, ctx.out_y + 8);
        show_grey(origin, blocks[2], ctx.out_x, ctx.out_y);
        show_grey(origin, blocks[3], ctx.out_x + 8, ctx.out_y);
    } else {
        reference_convert_411_pair(&blocks[0], &blocks[1], 0);
        write_block(origin, &blocks[0], ctx.out_x, ctx.out_y + 8);
        write_block(origin, &blocks[1], ctx.out_x + 8, ctx.out_y + 8);
        reference_convert_411_pair(&blocks[2], &blocks[3], 4);
        write_block(origin, &blocks[2], ctx.out_x, ctx.out_y);
        write_block(origin, &blocks[3], ctx.out_x + 8, ctx.out_y);
    }
    advance_output(window, 16, 16);
}
namespace {

void show_grey_half(uint8_t* origin, CoefBlock& y, int32_t x, int32_t row) {
    grey_map_block_half(&y);
    write_block_half(origin, &y, x, row);
}

}  // namespace

void reference_output_444_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    CoefBlock& y = blocks[0];
    if (ctx.grey_output) {
        show_grey_half(origin, y, ctx.out_x, ctx.out_y);
    } else {
        // Only the 4 x 4 corner of the block is used, still at a stride of 8, while the dither
        // table is packed at 4: i = 2, j = 3 gives 19 and 11.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                y.v[8 * i + j] = convert(y.v[8 * i + j], blocks[1], blocks[2], 8 * i + j, dither_4x4, 4 * i + j);
        write_block_half(origin, &y, ctx.out_x, ctx.out_y);
    }
    advance_output(window, 4, 4);
}

void reference_output_422_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey_half(origin, blocks[0], ctx.out_x, ctx.out_y);
        show_grey_half(origin, blocks[1], ctx.out_x + 4, ctx.out_y);
    } else {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 8; ++j) {
                // Each luma block supplies four columns here, so j = 6, i = 1 takes
                // blocks[1].v[10], chroma 11 and dither 14.
                int16_t& luma = j < 4 ? blocks[0].v[8 * i + j] : blocks[1].v[8 * i + j - 4];
                luma = convert(luma, blocks[2], blocks[3], 8 * i + (j >> 1), dither_8x4, 8 * i + j);
            }
        write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y);
        write_block_half(origin, &blocks[1], ctx.out_x + 4, ctx.out_y);
    }
    advance_output(window, 8, 4);
}

// As in the full-size pair, left must lie in the MCU's array, but k is 0 or 2, as the chroma
// corner has only four rows.
void reference_convert_411_pair_half(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU
    const CoefBlock& cb = blocks[4];
    const CoefBlock& cr = blocks[5];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int chroma = 8 * (k + (i >> 1)) + (j >> 1);
            left->v[8 * i + j] = convert(left->v[8 * i + j], cb, cr, chroma, dither_8x8, 8 * i + j);
            // The chroma moves on by two columns, half the block's width. The dither moves on by
            // four, so the two narrow blocks together span one eight-entry dither row.
            right->v[8 * i + j] = convert(right->v[8 * i + j], cb, cr, chroma + 2, dither_8x8, 8 * i + j + 4);
        }
}

void reference_output_411_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey_half(origin, blocks[0], ctx.out_x, ctx.out_y + 4);
        show_grey_half(origin, blocks[1], ctx.out_x + 4, ctx.out_y + 4);
        show_grey_half(origin, blocks[2], ctx.out_x, ctx.out_y);
        show_grey_half(origin, blocks[3], ctx.out_x + 4, ctx.out_y);
    } else {
        reference_convert_411_pair_half(&blocks[0], &blocks[1], 0);
        write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y + 4);
        write_block_half(origin, &blocks[1], ctx.out_x + 4, ctx.out_y + 4);
        // The first pair's conversion changed only luma, so blocks[4] and blocks[5] still hold the
        // chroma needed here.
        reference_convert_411_pair_half(&blocks[2], &blocks[3], 2);
        write_block_half(origin, &blocks[2], ctx.out_x, ctx.out_y);
        write_block_half(origin, &blocks[3], ctx.out_x + 4, ctx.out_y);
    }
    advance_output(window, 8, 8);
}
