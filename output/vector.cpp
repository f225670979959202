// The vector forms of the output steps, with SSE2: eight 16-bit lanes at a
// time, giving exactly the indices and bytes of the plain forms. The lanes
// wrap at 16 bits as the plain sums do, the arithmetic shifts are the same,
// and the unsigned saturation of packus is every clamp to 0-255.
//
// Without SSE2 there are no vector forms, and output_kernels() gives the
// plain ones.
#include "output/routines.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

#include "output/cube.h"
#include "output/dither.h"

namespace {

struct ChromaTerms8 {
    __m128i red, green, blue;
};

inline ChromaTerms8 chroma_terms8(__m128i cb, __m128i cr) {
    return {_mm_mullo_epi16(cr, _mm_set1_epi16(kCrRed)),
            _mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(kCbGreen)), _mm_mullo_epi16(cr, _mm_set1_epi16(kCrGreen))),
            _mm_mullo_epi16(cb, _mm_set1_epi16(kCbBlue))};
}

// Each term repeated for two neighbouring pixels: lanes 0-3 or 4-7 of t.
inline ChromaTerms8 double_low(const ChromaTerms8& t) {
    return {_mm_unpacklo_epi16(t.red, t.red), _mm_unpacklo_epi16(t.green, t.green),
            _mm_unpacklo_epi16(t.blue, t.blue)};
}
inline ChromaTerms8 double_high(const ChromaTerms8& t) {
    return {_mm_unpackhi_epi16(t.red, t.red), _mm_unpackhi_epi16(t.green, t.green),
            _mm_unpackhi_epi16(t.blue, t.blue)};
}

inline __m128i load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store8(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Two rows of four samples of a block (rows i and i + 1).
inline __m128i load_4x2(const int16_t* row) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8)));
}
inline void store_4x2(int16_t* row, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 8), _mm_srli_si128(v, 8));
}
// Four samples of each of two blocks' rows, side by side.
inline __m128i load_4_4(const int16_t* left, const int16_t* right) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(left)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(right)));
}
inline void store_4_4(int16_t* left, int16_t* right, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(left), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(right), _mm_srli_si128(v, 8));
}

// The cube band of each lane's clamped value, band(v, levels), times weight.
inline __m128i weighted_band(__m128i v, int levels, int weight) {
    return _mm_mullo_epi16(_mm_srli_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(static_cast<int16_t>(levels))), 8),
                           _mm_set1_epi16(static_cast<int16_t>(weight)));
}

// A channel's sum, shifted and clamped to 0-255 in each lane.
inline __m128i channel(__m128i ys, __m128i term, const int16_t* dither) {
    __m128i v = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(ys, term), load8(dither)), 6);
    return _mm_unpacklo_epi8(_mm_packus_epi16(v, v), _mm_setzero_si128());
}

// cube_index for eight pixels, with the dither offsets of eight consecutive
// positions of table d starting at `at`.
inline __m128i cube_index8(__m128i y, const ChromaTerms8& c, const DitherTable& d, int at) {
    __m128i ys = _mm_slli_epi16(_mm_add_epi16(y, _mm_set1_epi16(128)), 6);
    __m128i r = weighted_band(channel(ys, c.red, d.red + at), kRedLevels, kRedWeight);
    __m128i g = weighted_band(channel(ys, c.green, d.green + at), kGreenLevels, kGreenWeight);
    __m128i b = weighted_band(channel(ys, c.blue, d.blue + at), kBlueLevels, kBlueWeight);
    return _mm_add_epi16(_mm_add_epi16(r, g), b);
}

void grey_map_block_vector(CoefBlock* block) {
    // The unsigned saturation of packus is the clamp to 0-255.
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    for (int k = 0; k < 64; k += 8) {
        __m128i v = _mm_add_epi16(load8(block->v + k), bias);
        store8(block->v + k, _mm_srli_epi16(_mm_unpacklo_epi8(_mm_packus_epi16(v, v), zero), 1));
    }
}

// A whole block inside the picture: the low bytes of each row at once; a
// block at an edge goes to the plain writer, which clips.
bool inside(int32_t x, int32_t y, int size) {
    return y >= 0 && y + size <= output_state.output_height && x >= 0 && x + size <= output_state.output_width;
}

void write_block_vector(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    if (!inside(x, y, 8)) return write_block_plain(origin, block, x, y);
    uint8_t* dst = origin + static_cast<int64_t>(y + 7) * output_state.row_stride + x;
    const __m128i low = _mm_set1_epi16(0xFF);
    for (int i = 0; i < 8; ++i) {
        __m128i v = _mm_and_si128(load8(block->v + 8 * i), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
        dst -= output_state.row_stride;
    }
}

void write_block_half_vector(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    if (!inside(x, y, 4)) return write_block_half_plain(origin, block, x, y);
    uint8_t* dst = origin + static_cast<int64_t>(y + 3) * output_state.row_stride + x;
    const __m128i low = _mm_set1_epi16(0xFF);
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block->v + 8 * i)), low);
        int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
        std::memcpy(dst, &bytes, 4);
        dst -= output_state.row_stride;
    }
}

void convert_444_vector(CoefBlock* blocks) {
    CoefBlock& y = blocks[0];
    for (int i = 0; i < 64; i += 8) {
        ChromaTerms8 t = chroma_terms8(load8(blocks[1].v + i), load8(blocks[2].v + i));
        store8(y.v + i, cube_index8(load8(y.v + i), t, dither_8x8, i));
    }
}

void convert_422_vector(CoefBlock* blocks) {
    for (int i = 0; i < 8; ++i) {
        ChromaTerms8 t = chroma_terms8(load8(blocks[2].v + 8 * i), load8(blocks[3].v + 8 * i));
        int16_t* y0 = blocks[0].v + 8 * i;
        int16_t* y1 = blocks[1].v + 8 * i;
        store8(y0, cube_index8(load8(y0), double_low(t), dither_16x8, 16 * i));
        store8(y1, cube_index8(load8(y1), double_high(t), dither_16x8, 16 * i + 8));
    }
}

void convert_411_pair_vector(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU; Cb and Cr follow Y3
    for (int m = 0; m < 4; ++m) {
        int chroma = 8 * (k + m);
        ChromaTerms8 t = chroma_terms8(load8(blocks[4].v + chroma), load8(blocks[5].v + chroma));
        ChromaTerms8 tl = double_low(t), tr = double_high(t);
        for (int i = 2 * m; i < 2 * m + 2; ++i) {
            store8(left->v + 8 * i, cube_index8(load8(left->v + 8 * i), tl, dither_8x8, 8 * i));
            store8(right->v + 8 * i, cube_index8(load8(right->v + 8 * i), tr, dither_8x8, 8 * i));
        }
    }
}

void convert_411_vector(CoefBlock* blocks) {
    convert_411_pair_vector(&blocks[0], &blocks[1], 0);
    convert_411_pair_vector(&blocks[2], &blocks[3], 4);
}

void convert_444_half_vector(CoefBlock* blocks) {
    CoefBlock& y = blocks[0];
    for (int i = 0; i < 4; i += 2) {
        ChromaTerms8 t = chroma_terms8(load_4x2(blocks[1].v + 8 * i), load_4x2(blocks[2].v + 8 * i));
        store_4x2(y.v + 8 * i, cube_index8(load_4x2(y.v + 8 * i), t, dither_4x4, 4 * i));
    }
}

void convert_422_half_vector(CoefBlock* blocks) {
    for (int i = 0; i < 4; ++i) {
        ChromaTerms8 t = double_low(chroma_terms8(load8(blocks[2].v + 8 * i), load8(blocks[3].v + 8 * i)));
        int16_t* y0 = blocks[0].v + 8 * i;
        int16_t* y1 = blocks[1].v + 8 * i;
        store_4_4(y0, y1, cube_index8(load_4_4(y0, y1), t, dither_8x4, 8 * i));
    }
}

void convert_411_pair_half_vector(CoefBlock* left, CoefBlock* right, int k) {
    const CoefBlock* blocks = left - (k == 0 ? 0 : 2);  // Y0 of the MCU; Cb and Cr follow Y3
    for (int i = 0; i < 4; ++i) {
        int chroma = 8 * (k + (i >> 1));
        ChromaTerms8 t = double_low(chroma_terms8(load8(blocks[4].v + chroma), load8(blocks[5].v + chroma)));
        int16_t* l = left->v + 8 * i;
        int16_t* r = right->v + 8 * i;
        store_4_4(l, r, cube_index8(load_4_4(l, r), t, dither_8x8, 8 * i));
    }
}

void convert_411_half_vector(CoefBlock* blocks) {
    convert_411_pair_half_vector(&blocks[0], &blocks[1], 0);
    convert_411_pair_half_vector(&blocks[2], &blocks[3], 2);
}

const OutputKernels kVectorKernels = {
    grey_map_block_vector,   write_block_vector,      write_block_half_vector,
    map_and_write<grey_map_block_vector, write_block_vector>,
    map_and_write<grey_map_block_half, write_block_half_vector>,
    convert_444_vector,      convert_422_vector,      convert_411_vector,
    convert_444_half_vector, convert_422_half_vector, convert_411_half_vector,
};

}  // namespace

const OutputKernels* const vector_output_kernels = &kVectorKernels;

#else

const OutputKernels* const vector_output_kernels = nullptr;

#endif
