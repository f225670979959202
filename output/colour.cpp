// Colour output at full size. Each luma sample is converted with the chroma
// sample that covers it (repeated, not interpolated) straight into a cube
// index, written over the sample in place, and the luma blocks are written
// with the shared block writer. The chroma terms of a sample are made once
// for the 1, 2 or 4 pixels it covers. With grey output only the luma blocks
// are shown, mapped to the grey ramp.
#include "output/ycc.h"

namespace {

void show_grey(uint8_t* origin, CoefBlock& y, int32_t x, int32_t row) {
    grey_map_block(&y);
    write_block(origin, &y, x, row);
}

}  // namespace

void output_444(HWND window, uint8_t* origin, CoefBlock* blocks) {
    CoefBlock& y = blocks[0];
    if (ctx.grey_output) {
        show_grey(origin, y, ctx.out_x, ctx.out_y);
    } else {
#if defined(__SSE2__)
        for (int i = 0; i < 64; i += 8) {
            ChromaTerms8 t = chroma_terms8(load8(blocks[1].v + i), load8(blocks[2].v + i));
            store8(y.v + i, cube_index8(load8(y.v + i), t, dither_8x8, i));
        }
#else
        for (int k = 0; k < 64; ++k) y.v[k] = cube_index(y.v[k], chroma_terms_at(blocks, 1, k), dither_8x8, k);
#endif
        write_block(origin, &y, ctx.out_x, ctx.out_y);
    }
    advance_output(window, 8, 8);
}

void output_422(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y);
        show_grey(origin, blocks[1], ctx.out_x + 8, ctx.out_y);
    } else {
#if defined(__SSE2__)
        for (int i = 0; i < 8; ++i) {
            ChromaTerms8 t = chroma_terms8(load8(blocks[2].v + 8 * i), load8(blocks[3].v + 8 * i));
            int16_t* y0 = blocks[0].v + 8 * i;
            int16_t* y1 = blocks[1].v + 8 * i;
            store8(y0, cube_index8(load8(y0), double_low(t), dither_16x8, 16 * i));
            store8(y1, cube_index8(load8(y1), double_high(t), dither_16x8, 16 * i + 8));
        }
#else
        for (int i = 0; i < 8; ++i)
            for (int n = 0; n < 8; ++n) {
                ChromaTerms c = chroma_terms_at(blocks, 2, 8 * i + n);
                int16_t* luma = n < 4 ? &blocks[0].v[8 * i + 2 * n] : &blocks[1].v[8 * i + 2 * n - 8];
                luma[0] = cube_index(luma[0], c, dither_16x8, 16 * i + 2 * n);
                luma[1] = cube_index(luma[1], c, dither_16x8, 16 * i + 2 * n + 1);
            }
#endif
        write_block(origin, &blocks[0], ctx.out_x, ctx.out_y);
        write_block(origin, &blocks[1], ctx.out_x + 8, ctx.out_y);
    }
    advance_output(window, 16, 8);
}

void convert_411_pair(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU; Cb and Cr follow Y3
#if defined(__SSE2__)
    for (int m = 0; m < 4; ++m) {
        int chroma = 8 * (k + m);
        ChromaTerms8 t = chroma_terms8(load8(blocks[4].v + chroma), load8(blocks[5].v + chroma));
        ChromaTerms8 tl = double_low(t), tr = double_high(t);
        for (int i = 2 * m; i < 2 * m + 2; ++i) {
            store8(left->v + 8 * i, cube_index8(load8(left->v + 8 * i), tl, dither_8x8, 8 * i));
            store8(right->v + 8 * i, cube_index8(load8(right->v + 8 * i), tr, dither_8x8, 8 * i));
        }
    }
#else
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n) {
            ChromaTerms cl = chroma_terms_at(blocks, 4, 8 * (k + m) + n);
            ChromaTerms cr = chroma_terms_at(blocks, 4, 8 * (k + m) + n + 4);
            for (int at = 16 * m + 2 * n; at < 16 * m + 2 * n + 16; at += 8) {
                left->v[at] = cube_index(left->v[at], cl, dither_8x8, at);
                left->v[at + 1] = cube_index(left->v[at + 1], cl, dither_8x8, at + 1);
                right->v[at] = cube_index(right->v[at], cr, dither_8x8, at);
                right->v[at + 1] = cube_index(right->v[at + 1], cr, dither_8x8, at + 1);
            }
        }
#endif
}

void output_411(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y + 8);
        show_grey(origin, blocks[1], ctx.out_x + 8, ctx.out_y + 8);
        show_grey(origin, blocks[2], ctx.out_x, ctx.out_y);
        show_grey(origin, blocks[3], ctx.out_x + 8, ctx.out_y);
    } else {
        convert_411_pair(&blocks[0], &blocks[1], 0);
        write_block(origin, &blocks[0], ctx.out_x, ctx.out_y + 8);
        write_block(origin, &blocks[1], ctx.out_x + 8, ctx.out_y + 8);
        convert_411_pair(&blocks[2], &blocks[3], 4);
        write_block(origin, &blocks[2], ctx.out_x, ctx.out_y);
        write_block(origin, &blocks[3], ctx.out_x + 8, ctx.out_y);
    }
    advance_output(window, 16, 16);
}
