// The full-size inverse DCT with SSE2, eight 16-bit lanes at a time, giving
// exactly the samples of the scalar transform.
//
// Products. A product-table pair is replaced by arithmetic that gives the
// same entries: for the low byte b, (b M + R) >> 18; for the high byte s (as
// a signed byte), s W + ((s F + R') >> 22), W the integer part of 256 K, with
// the saturated entries set where the table is clamped. The constants are
// found for each table on first use, from its constant and its entries, and
// every entry of both tables is checked (which covers all 65,536 products);
// should any table fail, the scalar transform is used instead. The
// multipliers go through pmaddwd as (128 v) X + v Y with M = 128 X + Y, so
// each lane can have its own table; a lane without a product multiplies by 1.
//
// Order. Lee's recursion splits its input by the same even/odd-sum rule on
// rows and on columns, at every level; all of it together is one fixed sum
// matrix S applied to the columns and to the rows (T = S A S'), which puts
// every 1 x 1 sub-problem where the quadtree of the recursion has it. The
// butterflies then run bottom-up, 2 x 2, 4 x 4, 8 x 8, on rows of eight lanes,
// each level with the tables of its positions.
#include "blocks/product.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kLowShift = 18;
constexpr int kFractionShift = 22;

// How one table's entries are computed: low[b] = (b low_m + low_r) >> 18;
// high[s] = s whole + ((s fraction_m + fraction_r) >> 22), where whole is the
// integer part of 256 K, except that s >= saturate_from gives 32767 and
// s <= saturate_to gives -32768, as the table is clamped there.
struct ExactProduct {
    int32_t low_m, low_r;
    int16_t whole;
    int32_t fraction_m, fraction_r;
    int16_t saturate_from, saturate_to;
};
ExactProduct exact[20];  // 19 tables, and 19 = multiply by 1
constexpr int kIdentity = 19;

// Finds m and r with floor((x m + r) / 2^shift) = target(x) for every x in
// [first, first + count) that `used` accepts, with x m + r inside 32 bits.
template <typename Target, typename Used>
bool solve(Target target, Used used, int first, int count, double estimate, int shift, int32_t* m_out,
           int32_t* r_out) {
    const int64_t unit = int64_t{1} << shift;
    // Nearest multipliers first: the exact one is almost always feasible.
    for (int step = 0; step <= 64; ++step) {
        int64_t m = static_cast<int64_t>(estimate) + (step & 1 ? (step + 1) / 2 : -(step / 2));
        if (m < 0 || m > (int64_t{32767} << 7) + 127) continue;
        int64_t low = INT32_MIN, high = INT32_MAX;
        for (int x = first; x < first + count; ++x) {
            if (!used(x)) continue;
            int64_t t = target(x);
            low = std::max(low, t * unit - x * m);
            high = std::min(high, (t + 1) * unit - x * m - 1);
        }
        if (low > high) continue;
        int64_t a = first * m + low, b = (first + count - 1) * m + low;
        if (std::min(a, b) < INT32_MIN || std::max(a, b) > INT32_MAX) continue;
        *m_out = static_cast<int32_t>(m);
        *r_out = static_cast<int32_t>(low);
        return true;
    }
    return false;
}

int16_t exact_high(const ExactProduct& e, int s) {
    if (s >= e.saturate_from) return 32767;
    if (s <= e.saturate_to) return -32768;
    return static_cast<int16_t>(s * e.whole + ((s * e.fraction_m + e.fraction_r) >> kFractionShift));
}

bool prepare_exact_products() {
    for (int k = 0; k < 19; ++k) {
        const ProductTable& t = product_tables[k];
        const double constant = product_constant(k);
        ExactProduct& e = exact[k];
        if (!solve([&](int b) { return t.low[b]; }, [](int) { return true; }, 0, 256, constant * (1 << kLowShift),
                   kLowShift, &e.low_m, &e.low_r))
            return false;
        e.saturate_from = 128;
        e.saturate_to = -129;
        for (int s = 127; s > 0 && t.high[s] == 32767; --s) e.saturate_from = static_cast<int16_t>(s);
        for (int s = -128; s < 0 && t.high[s & 0xFF] == -32768; ++s) e.saturate_to = static_cast<int16_t>(s);
        double whole = std::floor(256 * constant);
        e.whole = static_cast<int16_t>(whole);
        auto used = [&](int s) { return s < e.saturate_from && s > e.saturate_to; };
        if (!solve([&](int s) { return t.high[s & 0xFF] - s * e.whole; }, used, -128, 256,
                   (256 * constant - whole) * (1 << kFractionShift), kFractionShift, &e.fraction_m, &e.fraction_r))
            return false;
        // Each entry of both tables, and so every product, must come out the same.
        for (int b = 0; b < 256; ++b)
            if (((b * e.low_m + e.low_r) >> kLowShift) != t.low[b]) return false;
        for (int s = -128; s < 128; ++s)
            if (exact_high(e, s) != t.high[s & 0xFF]) return false;
    }
    exact[kIdentity] = {1 << kLowShift, 0, 256, 0, 0, 128, -129};
    return true;
}

// The constants of one vector product: the table of each lane.
struct LaneTables {
    __m128i low_xy[2], low_r[2];            // [0]: lanes 0-3, [1]: lanes 4-7
    __m128i fraction_xy[2], fraction_r[2];
    __m128i whole, saturate_above, saturate_below;
};

LaneTables lanes(const int (&table)[8]) {
    LaneTables l;
    int16_t whole[8], above[8], below[8];
    for (int half = 0; half < 2; ++half) {
        int16_t lxy[8], fxy[8];
        int32_t lr[4], fr[4];
        for (int i = 0; i < 4; ++i) {
            const ExactProduct& e = exact[table[4 * half + i]];
            lxy[2 * i] = static_cast<int16_t>(e.low_m >> 7);
            lxy[2 * i + 1] = static_cast<int16_t>(e.low_m & 127);
            fxy[2 * i] = static_cast<int16_t>(e.fraction_m >> 7);
            fxy[2 * i + 1] = static_cast<int16_t>(e.fraction_m & 127);
            lr[i] = e.low_r;
            fr[i] = e.fraction_r;
            whole[4 * half + i] = e.whole;
            above[4 * half + i] = static_cast<int16_t>(e.saturate_from - 1);
            below[4 * half + i] = static_cast<int16_t>(e.saturate_to + 1);
        }
        std::memcpy(&l.low_xy[half], lxy, 16);
        std::memcpy(&l.fraction_xy[half], fxy, 16);
        std::memcpy(&l.low_r[half], lr, 16);
        std::memcpy(&l.fraction_r[half], fr, 16);
    }
    std::memcpy(&l.whole, whole, 16);
    std::memcpy(&l.saturate_above, above, 16);
    std::memcpy(&l.saturate_below, below, 16);
    return l;
}

constexpr int I = kIdentity;
struct Patterns {
    LaneTables first_row, level2, level4_top, level4_bottom[2], level8_top, level8_bottom[4];
};
Patterns patterns;

bool prepare() {
    if (!prepare_exact_products()) return false;
    patterns.first_row = lanes({I, 0, 0, 0, 0, 0, 0, 0});
    patterns.level2 = lanes({0, 0, 0, 0, 0, 0, 0, 0});
    patterns.level4_top = lanes({1, 2, 1, 2, 1, 2, 1, 2});
    patterns.level4_bottom[0] = lanes({1, 1, 3, 0, 1, 1, 3, 0});
    patterns.level4_bottom[1] = lanes({2, 2, 0, 4, 2, 2, 0, 4});
    patterns.level8_top = lanes({5, 6, 7, 8, 5, 6, 7, 8});
    patterns.level8_bottom[0] = lanes({5, 5, 5, 5, 9, 10, 11, 12});
    patterns.level8_bottom[1] = lanes({6, 6, 6, 6, 10, 13, 14, 15});
    patterns.level8_bottom[2] = lanes({7, 7, 7, 7, 11, 14, 16, 17});
    patterns.level8_bottom[3] = lanes({8, 8, 8, 8, 12, 15, 17, 18});
    return true;
}

// (b m + r) >> shift for the eight lanes, m = 128 X + Y given as (X, Y) pairs.
template <int shift>
inline __m128i scaled(__m128i v, const __m128i (&xy)[2], const __m128i (&r)[2]) {
    __m128i v7 = _mm_slli_epi16(v, 7);
    __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v7, v), xy[0]), r[0]), shift);
    __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v7, v), xy[1]), r[1]), shift);
    return _mm_packs_epi32(lo, hi);
}

// For lanes whose tables never saturate.
inline __m128i multiply_unclamped(__m128i x, const LaneTables& t) {
    __m128i b = _mm_and_si128(x, _mm_set1_epi16(0xFF));
    __m128i s = _mm_srai_epi16(x, 8);
    __m128i low = scaled<kLowShift>(b, t.low_xy, t.low_r);
    __m128i high = _mm_add_epi16(_mm_mullo_epi16(s, t.whole), scaled<kFractionShift>(s, t.fraction_xy, t.fraction_r));
    return _mm_add_epi16(low, high);
}

inline __m128i multiply(__m128i x, const LaneTables& t) {
    __m128i b = _mm_and_si128(x, _mm_set1_epi16(0xFF));
    __m128i s = _mm_srai_epi16(x, 8);
    __m128i low = scaled<kLowShift>(b, t.low_xy, t.low_r);
    __m128i high = _mm_add_epi16(_mm_mullo_epi16(s, t.whole), scaled<kFractionShift>(s, t.fraction_xy, t.fraction_r));
    __m128i above = _mm_cmpgt_epi16(s, t.saturate_above);
    __m128i below = _mm_cmplt_epi16(s, t.saturate_below);
    high = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(above, below), high),
                        _mm_or_si128(_mm_and_si128(above, _mm_set1_epi16(0x7FFF)),
                                     _mm_and_si128(below, _mm_set1_epi16(static_cast<int16_t>(0x8000)))));
    return _mm_add_epi16(low, high);
}

// x where the mask has 0, -x where it has -1.
inline __m128i negate_where(__m128i x, __m128i mask) { return _mm_sub_epi16(_mm_xor_si128(x, mask), mask); }

inline __m128i half_round_lanes(__m128i x) {
    __m128i rounded = _mm_srai_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(rounded, _mm_cmpeq_epi16(x, _mm_setzero_si128()));  // 0 gives -1
}

inline void transpose(__m128i r[8]) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The recursion's splits on one index: the values in quadtree order
// [x0, x4, x2, x2+x6, x1, x3+x5, x1+x3, x1+x3+x5+x7].
inline void split(__m128i r[8]) {
    __m128i x1 = r[1], x2 = r[2], x3 = r[3], x4 = r[4], x5 = r[5], x6 = r[6], x7 = r[7];
    __m128i x13 = _mm_add_epi16(x1, x3), x57 = _mm_add_epi16(x5, x7);
    r[1] = x4;
    r[2] = x2;
    r[3] = _mm_add_epi16(x2, x6);
    r[4] = x1;
    r[5] = _mm_add_epi16(x3, x5);
    r[6] = x13;
    r[7] = _mm_add_epi16(x13, x57);
}

// One butterfly row pair: from [E F] and [G H] (after their products) the
// rows [E+F+G+H, E-F+G-H] and [E+F-G-H, E-F-G+H] as laid out by `spread`
// (E and F duplicated into their lanes) and `mirror` (the -j half reversed).
template <typename Spread, typename Mirror>
inline void butterfly(__m128i top, __m128i bottom, __m128i sign, Spread spread, Mirror mirror, __m128i* out_top,
                      __m128i* out_bottom) {
    __m128i e, f, g, h;
    spread(top, &e, &f);
    spread(bottom, &g, &h);
    __m128i ef = _mm_add_epi16(e, negate_where(f, sign));
    __m128i gh = _mm_add_epi16(g, negate_where(h, sign));
    *out_top = mirror(_mm_add_epi16(ef, gh));
    *out_bottom = mirror(_mm_sub_epi16(ef, gh));
}

}  // namespace

// Made on first use, after the product tables exist.
bool vector_idct_available() {
    static const bool ready = prepare();
    return ready;
}

void idct_full_vector(CoefBlock* block) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block->v + 8 * i));
    const int16_t dc = block->v[0];

    // Pre-scale: 1/sqrt(2) on row 0 and column 0, half_round on the DC.
    r[0] = multiply_unclamped(r[0], patterns.first_row);
    transpose(r);
    r[0] = multiply_unclamped(r[0], patterns.first_row);
    r[0] = _mm_insert_epi16(r[0], half_round_inline(dc), 0);
    // Splits on the column index (rows of the transposed block), then on the row index.
    split(r);
    transpose(r);
    split(r);

    // 2 x 2 steps: lanes alternate e, f (top rows) and g, h (bottom rows).
    // f and g take the same factor, so they share one vector product.
    const __m128i odd = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    for (int m = 0; m < 8; m += 2) {
        __m128i top = r[m], bottom = r[m + 1];
        __m128i fg = multiply_unclamped(_mm_or_si128(_mm_and_si128(odd, top), _mm_andnot_si128(odd, bottom)),
                                        patterns.level2);
        top = _mm_or_si128(_mm_andnot_si128(odd, top), _mm_and_si128(odd, fg));
        bottom = _mm_or_si128(_mm_andnot_si128(odd, fg), _mm_and_si128(odd, half_round_lanes(bottom)));
        butterfly(
            top, bottom, odd,
            [](__m128i v, __m128i* a, __m128i* b) {
                *a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xA0), 0xA0);
                *b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xF5), 0xF5);
            },
            [](__m128i v) { return v; }, &r[m], &r[m + 1]);
    }

    // 4 x 4 steps: two sub-problems side by side in every row; e f in the
    // top rows, g h in the bottom rows, as pairs of lanes. The f pairs of two
    // rows share one vector product.
    const __m128i pairs = _mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0);
    for (int a = 0; a < 8; a += 4) {
        // [f of row a | f of row a + 1], each the two sub-problems' f pairs
        __m128i f = _mm_unpacklo_epi64(_mm_shuffle_epi32(r[a], 0xDD), _mm_shuffle_epi32(r[a + 1], 0xDD));
        f = multiply(f, patterns.level4_top);
        __m128i f0 = _mm_shuffle_epi32(f, 0x50), f1 = _mm_shuffle_epi32(f, 0xFA);  // back to lanes 2,3 and 6,7
        __m128i out[4];
        for (int i = 0; i < 2; ++i) {
            __m128i top = _mm_or_si128(_mm_andnot_si128(pairs, r[a + i]), _mm_and_si128(pairs, i == 0 ? f0 : f1));
            __m128i bottom = i == 0 ? multiply_unclamped(r[a + 2], patterns.level4_bottom[0])
                                    : multiply(r[a + 3], patterns.level4_bottom[1]);
            butterfly(
                top, bottom, pairs,
                [](__m128i v, __m128i* x, __m128i* y) {
                    *x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x44), 0x44);
                    *y = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xEE), 0xEE);
                },
                [](__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB4), 0xB4); }, &out[i],
                &out[3 - i]);
        }
        for (int i = 0; i < 4; ++i) r[a + i] = out[i];
    }

    // 8 x 8 step: e | f in rows 0-3, g | h in rows 4-7. The f halves of two
    // rows share one vector product.
    const __m128i upper = _mm_set_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
    __m128i out[8];
    for (int i = 0; i < 4; i += 2) {
        __m128i f = multiply(_mm_unpackhi_epi64(r[i], r[i + 1]), patterns.level8_top);
        for (int n = 0; n < 2; ++n) {
            __m128i fn = n == 0 ? _mm_unpacklo_epi64(f, f) : _mm_unpackhi_epi64(f, f);
            __m128i en = _mm_unpacklo_epi64(r[i + n], r[i + n]);
            __m128i bottom = multiply(r[4 + i + n], patterns.level8_bottom[i + n]);
            __m128i g = _mm_unpacklo_epi64(bottom, bottom), h = _mm_unpackhi_epi64(bottom, bottom);
            __m128i ef = _mm_add_epi16(en, negate_where(fn, upper));
            __m128i gh = _mm_add_epi16(g, negate_where(h, upper));
            out[i + n] = _mm_shufflehi_epi16(_mm_add_epi16(ef, gh), 0x1B);
            out[7 - i - n] = _mm_shufflehi_epi16(_mm_sub_epi16(ef, gh), 0x1B);
        }
    }
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block->v + 8 * i), _mm_srai_epi16(out[i], 2));
}

#else

bool vector_idct_available() { return false; }
void idct_full_vector(CoefBlock*) {}

#endif
