// The per-pixel colour conversion, inline for the output routines.
//
// The three chroma terms depend only on the chroma sample, so they are made
// once for all the pixels it covers. A channel's sum wraps at 16 bits and is
// shifted right by 6; read as an unsigned 16-bit value, the shift gives the
// signed result modulo 1024, so one 1024-entry table per channel does the
// clamp (negative to 0, above 255 to 255) and the cube lookup at once. The
// index tables hold the same values for every colour frame, so these are made
// once, at start-up.
#pragma once
#include "output/dither.h"
#include "output/routines.h"
#include "stream/context.h"

struct ChannelLookups {
    uint8_t red[1024];
    uint8_t green[1024];
    uint8_t blue[1024];
};
extern const ChannelLookups channel_lookups;

struct ChromaTerms {
    int red, green, blue;
};

inline ChromaTerms chroma_terms(int16_t cb, int16_t cr) { return {cr * 90, cb * -21 - cr * 46, cb * 113}; }

// The terms of chroma sample `chroma` of the Cb block blocks[cb] and the Cr
// block after it.
inline ChromaTerms chroma_terms_at(const CoefBlock* blocks, int cb, int chroma) {
    return chroma_terms(blocks[cb].v[chroma], blocks[cb + 1].v[chroma]);
}

// ycc_to_index for a pixel whose chroma terms are made, with the dither
// offsets of position `at` of table d.
inline int16_t cube_index(int16_t y, const ChromaTerms& c, const DitherTable& d, int at) {
    int ys = (y + 128) * 64;
    return static_cast<int16_t>(channel_lookups.red[static_cast<uint16_t>(d.red[at] + c.red + ys) >> 6] +
                                channel_lookups.green[static_cast<uint16_t>(d.green[at] + c.green + ys) >> 6] +
                                channel_lookups.blue[static_cast<uint16_t>(d.blue[at] + c.blue + ys) >> 6]);
}

#if defined(__SSE2__)
#include <emmintrin.h>

// Eight pixels at a time. The 16-bit lanes wrap exactly as the scalar sums
// do, the arithmetic shift is the same, and the unsigned saturation of
// packus is the clamp (negative to 0, above 255 to 255); the index tables'
// arithmetic is done in the lanes too: 40 (6v >> 8), 5 (v >> 5), 5v >> 8.
struct ChromaTerms8 {
    __m128i red, green, blue;
};

inline ChromaTerms8 chroma_terms8(__m128i cb, __m128i cr) {
    return {_mm_mullo_epi16(cr, _mm_set1_epi16(90)),
            _mm_sub_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(-21)), _mm_mullo_epi16(cr, _mm_set1_epi16(46))),
            _mm_mullo_epi16(cb, _mm_set1_epi16(113))};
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

// cube_index for eight pixels, with the dither offsets of eight consecutive
// positions of table d starting at `at`.
inline __m128i cube_index8(__m128i y, const ChromaTerms8& c, const DitherTable& d, int at) {
    const __m128i zero = _mm_setzero_si128();
    __m128i ys = _mm_slli_epi16(_mm_add_epi16(y, _mm_set1_epi16(128)), 6);
    __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(ys, c.red), load8(d.red + at)), 6);
    __m128i g = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(ys, c.green), load8(d.green + at)), 6);
    __m128i b = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(ys, c.blue), load8(d.blue + at)), 6);
    r = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), zero);
    g = _mm_unpacklo_epi8(_mm_packus_epi16(g, g), zero);
    b = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), zero);
    __m128i ri = _mm_mullo_epi16(_mm_srli_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(6)), 8), _mm_set1_epi16(40));
    __m128i gi = _mm_mullo_epi16(_mm_srli_epi16(g, 5), _mm_set1_epi16(5));
    __m128i bi = _mm_srli_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(5)), 8);
    return _mm_add_epi16(_mm_add_epi16(ri, gi), bi);
}
#endif
