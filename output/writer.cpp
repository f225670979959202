// What all output routines share: the two block writers with their clipping
// at the right and bottom edges, and the advance of the output position with
// the progress hook after each MCU row and the end of the picture. Rows are
// stored rows, counted from the bottom line; a block's top line goes to row
// y + 7 (y + 3 at half size).
#include <cstring>

#include "output/routines.h"
#include "stream/context.h"
#include "stream/decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void no_progress(HWND, int, int) {}
ProgressHook progress_hook = no_progress;

// Copies size x size indices of a block; the part below row 0 and right of
// the picture is left out, and the address is formed only for what is written.
template <int size>
void write_clipped(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    int32_t rows = y + size < size ? y + size : size;
    int32_t cols = ctx.output_width - x < size ? ctx.output_width - x : size;
    if (y >= 0 && y + size <= ctx.output_height && x >= 0 && x + size <= ctx.output_width) rows = cols = size;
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

void set_progress_hook(ProgressHook hook) { progress_hook = hook ? hook : no_progress; }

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
    progress_hook(window, ctx.out_y, ctx.output_height);
}
