// Colour output at half size: every block already holds its 4 x 4 samples
// (rows 0-3, columns 0-3), reduced inside the inverse transform, so this is
// the full-size conversion on smaller MCUs with dither tables to match.
#include "output/ycc.h"

namespace {

// Grey output needs luma alone: the block's 4 x 4 samples become ramp levels in place, then are
// written at (x, row). The caller passes the position because an MCU may hold several luma blocks.
void show_grey(uint8_t* origin, CoefBlock& y, int32_t x, int32_t row) {
    grey_map_block_half(&y);
    write_block_half(origin, &y, x, row);
}

}  // namespace

// The chroma blocks are only read, so the luma block can be overwritten with its own indices. The
// position advances last, since the write still uses the MCU's own out_x and out_y.
void output_444_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    CoefBlock& y = blocks[0];
    if (ctx.grey_output) {
        show_grey(origin, y, ctx.out_x, ctx.out_y);
    } else {
#if defined(__SSE2__)
        // Two rows of four make one group of eight, so dither offset 4 * i covers two rows of the
        // 4 x 4 table: entries 0-7, then 8-15.
        for (int i = 0; i < 4; i += 2) {
            ChromaTerms8 t = chroma_terms8(load_4x2(blocks[1].v + 8 * i), load_4x2(blocks[2].v + 8 * i));
            store_4x2(y.v + 8 * i, cube_index8(load_4x2(y.v + 8 * i), t, dither_4x4, 4 * i));
        }
#else
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                y.v[8 * i + j] = cube_index(y.v[8 * i + j], chroma_terms_at(blocks, 1, 8 * i + j), dither_4x4, 4 * i + j);
#endif
        write_block_half(origin, &y, ctx.out_x, ctx.out_y);
    }
    advance_output(window, 4, 4);
}

void output_422_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y);
        show_grey(origin, blocks[1], ctx.out_x + 4, ctx.out_y);
    } else {
#if defined(__SSE2__)
        for (int i = 0; i < 4; ++i) {
            // Columns 4-7 of a chroma row hold no samples at half size. Doubling the low four
            // terms drops them and gives each chroma sample its two neighbouring pixels.
            ChromaTerms8 t = double_low(chroma_terms8(load8(blocks[2].v + 8 * i), load8(blocks[3].v + 8 * i)));
            int16_t* y0 = blocks[0].v + 8 * i;
            int16_t* y1 = blocks[1].v + 8 * i;
            // Four pixels of the left block and four of the right form one eight-pixel row,
            // matching a row of the 8 x 4 dither table.
            __m128i luma = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y0)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y1)));
            __m128i index = cube_index8(luma, t, dither_8x4, 8 * i);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(y0), index);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(y1), _mm_srli_si128(index, 8));
        }
#else
        for (int i = 0; i < 4; ++i)
            for (int n = 0; n < 4; ++n) {
                ChromaTerms c = chroma_terms_at(blocks, 2, 8 * i + n);
                // For n = 3 in row 0 the pixels are columns 2 and 3 of the right block, with
                // dither entries 6 and 7.
                int16_t* luma = n < 2 ? &blocks[0].v[8 * i + 2 * n] : &blocks[1].v[8 * i + 2 * n - 4];
                luma[0] = cube_index(luma[0], c, dither_8x4, 8 * i + 2 * n);
                luma[1] = cube_index(luma[1], c, dither_8x4, 8 * i + 2 * n + 1);
            }
#endif
        write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y);
        write_block_half(origin, &blocks[1], ctx.out_x + 4, ctx.out_y);
    }
    advance_output(window, 8, 4);
}

// k is the first chroma row, and also tells which pair this is: 0 goes with blocks 0 and 1, any
// other value with blocks 2 and 3. Stepping back two blocks from the wrong pair would misplace Cb
// and Cr.
void convert_411_pair_half(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU; Cb and Cr follow Y3
#if defined(__SSE2__)
    for (int i = 0; i < 4; ++i) {
        // Two luma rows share a chroma row: with k = 2, luma rows 0 and 1 use chroma row 2, rows 2
        // and 3 use row 3.
        int chroma = 8 * (k + (i >> 1));
        ChromaTerms8 t = double_low(chroma_terms8(load8(blocks[4].v + chroma), load8(blocks[5].v + chroma)));
        __m128i luma = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left->v + 8 * i)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(right->v + 8 * i)));
        __m128i index = cube_index8(luma, t, dither_8x8, 8 * i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(left->v + 8 * i), index);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(right->v + 8 * i), _mm_srli_si128(index, 8));
    }
#else
    for (int m = 0; m < 2; ++m)
        for (int n = 0; n < 2; ++n) {
            ChromaTerms cl = chroma_terms_at(blocks, 4, 8 * (k + m) + n);
            ChromaTerms cr = chroma_terms_at(blocks, 4, 8 * (k + m) + n + 2);
            // Runs twice, for the two luma rows under one chroma row: m = 1, n = 1 gives at = 18
            // and 26, columns 2 and 3 of rows 2 and 3.
            for (int at = 16 * m + 2 * n; at < 16 * m + 2 * n + 16; at += 8) {
                left->v[at] = cube_index(left->v[at], cl, dither_8x8, at);
                left->v[at + 1] = cube_index(left->v[at + 1], cl, dither_8x8, at + 1);
                right->v[at] = cube_index(right->v[at], cr, dither_8x8, at + 4);
                right->v[at + 1] = cube_index(right->v[at + 1], cr, dither_8x8, at + 5);
            }
        }
#endif
}

void output_411_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    if (ctx.grey_output) {
        // Bitmap rows count from the bottom, so the upper luma blocks 0 and 1 go four rows higher
        // than blocks 2 and 3.
        show_grey(origin, blocks[0], ctx.out_x, ctx.out_y + 4);
        show_grey(origin, blocks[1], ctx.out_x + 4, ctx.out_y + 4);
        show_grey(origin, blocks[2], ctx.out_x, ctx.out_y);
        show_grey(origin, blocks[3], ctx.out_x + 4, ctx.out_y);
    } else {
        convert_411_pair_half(&blocks[0], &blocks[1], 0);
        write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y + 4);
        write_block_half(origin, &blocks[1], ctx.out_x + 4, ctx.out_y + 4);
        convert_411_pair_half(&blocks[2], &blocks[3], 2);
        write_block_half(origin, &blocks[2], ctx.out_x, ctx.out_y);
        write_block_half(origin, &blocks[3], ctx.out_x + 4, ctx.out_y);
    }
    advance_output(window, 8, 8);
}
