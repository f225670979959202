// Grey output: a sample becomes one of the 128 levels of the grey ramp,
// (sample + 128) clamped to 0-255 and halved. The colour routines use the
// same mapping for their luma blocks when grey output is chosen.
#include "output/routines.h"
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
