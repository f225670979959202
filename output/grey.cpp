// What all output routines share: the grey mapping, the two block writers
// with their clipping at the right and bottom edges, and the advance of the
// output position with the progress call and the end of the picture. Rows
// are stored rows, counted from the bottom line; a block's top line goes to
// row y + 7 (y + 3 at half size).
#include <cstring>

#include "stream/context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int16_t grey_index(int16_t s) {
    int16_t v = static_cast<int16_t>(s + 128);
    if (v & 0xFF00) v = v < 0 ? 0 : 255;
    return static_cast<int16_t>(v >> 1);
}

// Copies size x size indices of a block; the part below row 0 and right of
// the picture is left out, and the address is formed only for what is written.
template <int size>
void write_clipped(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    int32_t rows = y + size < size ? y + size : size;
    int32_t cols = ctx.image_width - x < size ? ctx.image_width - x : size;
    if (y >= 0 && y + size <= ctx.image_height && x >= 0 && x + size <= ctx.image_width) rows = cols = size;
    if (rows <= 0 || cols <= 0) return;
    uint8_t* dst = origin + static_cast<int64_t>(y + size - 1) * ctx.row_stride + x;
#if defined(__SSE2__)
    if constexpr (size == 8) {
        if (rows == 8 && cols == 8) {  // the low bytes of each row, eight at a time
            const __m128i low = _mm_set1_epi16(0xFF);
            for (int i = 0; i < 8; ++i) {
                __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block->v + 8 * i)), low);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
                dst -= ctx.row_stride;
            }
            return;
        }
    } else {
        if (rows == 4 && cols == 4) {  // four low bytes per row
            const __m128i low = _mm_set1_epi16(0xFF);
            for (int i = 0; i < 4; ++i) {
                __m128i v = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block->v + 8 * i)), low);
                int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
                std::memcpy(dst, &bytes, 4);
                dst -= ctx.row_stride;
            }
            return;
        }
    }
#endif
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) dst[j] = static_cast<uint8_t>(block->v[8 * i + j]);
        dst -= ctx.row_stride;
    }
}

}  // namespace

void grey_map_block(CoefBlock* block) {
#if defined(__SSE2__)
    // The unsigned saturation of packus is the clamp to 0-255.
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    for (int k = 0; k < 64; k += 8) {
        __m128i v = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block->v + k)), bias);
        v = _mm_srli_epi16(_mm_unpacklo_epi8(_mm_packus_epi16(v, v), zero), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block->v + k), v);
    }
#else
    for (int k = 0; k < 64; ++k) block->v[k] = grey_index(block->v[k]);
#endif
}

void grey_map_block_half(CoefBlock* block) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) block->v[8 * i + j] = grey_index(block->v[8 * i + j]);
}

void write_block(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    write_clipped<8>(origin, block, x, y);
}

void write_block_half(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    write_clipped<4>(origin, block, x, y);
}

void advance_output(HWND window, int w, int h) {
    ctx.out_x += w;
    if (ctx.out_x < ctx.padded_width) return;
    ctx.out_x = 0;
    ctx.out_y -= h;
    if (ctx.out_y <= -h) {
        ctx.image_done = 1;
        return;
    }
    report_progress(window, ctx.out_y, ctx.image_height);
}

void output_grey(HWND window, uint8_t* origin, CoefBlock* blocks) {
    grey_map_block(&blocks[0]);
    write_block(origin, &blocks[0], ctx.out_x, ctx.out_y);
    advance_output(window, 8, 8);
}

void output_grey_half(HWND window, uint8_t* origin, CoefBlock* blocks) {
    grey_map_block_half(&blocks[0]);
    write_block_half(origin, &blocks[0], ctx.out_x, ctx.out_y);
    advance_output(window, 4, 4);
}
