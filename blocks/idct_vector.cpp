// The full-size inverse DCT with SSE2, eight 16-bit lanes at a time, giving
// exactly the samples of the scalar transform.
//
// Products. A product-table pair is replaced by arithmetic that gives the
// same entries: for the low byte b, (b M + R) >> 18; for the high byte s (as
// a signed byte), first held to the range where the table is not clamped
// (its first clamped entries included), (s M' + R') >> 14, which the signed
// pack to 16 bits then clamps exactly where the table does. The constants are
// found for each table on first use, from its constant and its entries, and
// every entry of both tables is checked (which covers all 65,536 products);
// should any table fail, the scalar transform is used instead. The
// multipliers go through pmaddwd as (2^k v) X + v Y with M = 2^k X + Y, so
// each lane can have its own table; a lane without a product multiplies by 1.
//
// Order. Lee's recursion splits its input by the same even/odd-sum rule on
// rows and on columns, at every level; all of it together is one fixed sum
// matrix S applied to the columns and to the rows (T = S A S'), which puts
// every 1 x 1 sub-problem where the quadtree of the recursion has it. The
// butterflies then run bottom-up, 2 x 2, 4 x 4, 8 x 8, on rows of eight lanes,
// each level with the tables of its positions.
#include "blocks/idct.h"
#include "blocks/product.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kLowShift = 18;
constexpr int kHighShift = 14;

// How one table's entries are computed: low[b] = (b low_m + low_r) >> 18;
// high[s] = saturate16((c low_clamp..high_clamp(s) high_m + high_r) >> 14).
// high_k is the split of high_m for pmaddwd: 2^high_k times the largest
// clamped s still fits 16 bits, and so does high_m >> high_k.
struct ExactProduct {
    int32_t low_m, low_r;
    int32_t high_m, high_r;
    int16_t high_k;
    int16_t low_clamp, high_clamp;
};
ExactProduct exact[20];  // 19 tables, and 19 = multiply by 1
constexpr int kIdentity = 19;

// Finds m (up to max_m) and r with floor((x m + r) / 2^shift) = target(x)
// for every x in [first, first + count) that `used` accepts, with x m + r
// inside 32 bits there.
template <typename Target, typename Used>
bool solve(Target target, Used used, int first, int count, double estimate, int shift, int64_t max_m,
           int32_t* m_out, int32_t* r_out) {
    const int64_t unit = int64_t{1} << shift;
    // Nearest multipliers first: the exact one is almost always feasible.
    for (int step = 0; step <= 512; ++step) {
        int64_t m = static_cast<int64_t>(estimate) + (step & 1 ? (step + 1) / 2 : -(step / 2));
        if (m < 0 || m > max_m) continue;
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

int16_t saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

int16_t exact_high(const ExactProduct& e, int s) {
    int c = std::clamp(s, static_cast<int>(e.low_clamp), static_cast<int>(e.high_clamp));
    return saturate16((c * e.high_m + e.high_r) >> kHighShift);
}

// The high-byte constants of a table, or false.
bool prepare_high(const ProductTable& t, double constant, ExactProduct& e) {
    // The clamp range: up to the first clamped entry on each side.
    int saturate_from = 128, saturate_to = -129;
    for (int s = 127; s > 0 && t.high[s] == 32767; --s) saturate_from = s;
    for (int s = -128; s < 0 && t.high[s & 0xFF] == -32768; ++s) saturate_to = s;
    e.high_clamp = static_cast<int16_t>(std::min(saturate_from, 127));
    e.low_clamp = static_cast<int16_t>(std::max(saturate_to, -128));
    auto unclamped = [&](int s) { return s < saturate_from && s > saturate_to; };
    const int count = e.high_clamp - e.low_clamp + 1;
    if (!solve([&](int s) { return t.high[s & 0xFF]; }, unclamped, e.low_clamp, count,
               256 * constant * (1 << kHighShift), kHighShift, INT32_MAX, &e.high_m, &e.high_r))
        return false;
    const int largest = std::max(-e.low_clamp, static_cast<int>(e.high_clamp));
    for (e.high_k = 15; e.high_k >= 0; --e.high_k)
        if ((largest << e.high_k) <= 32767 && (e.high_m >> e.high_k) <= 32767) return true;
    return false;
}

bool prepare_exact_products() {
    for (int k = 0; k < 19; ++k) {
        const ProductTable& t = product_tables[k];
        const double constant = product_constant(k);
        ExactProduct& e = exact[k];
        if (!solve([&](int b) { return t.low[b]; }, [](int) { return true; }, 0, 256, constant * (1 << kLowShift),
                   kLowShift, (int64_t{32767} << 7) + 127, &e.low_m, &e.low_r))
            return false;
        if (!prepare_high(t, constant, e)) return false;
        // Each entry of both tables, and so every product, must come out the same.
        for (int b = 0; b < 256; ++b)
            if (((b * e.low_m + e.low_r) >> kLowShift) != t.low[b]) return false;
        for (int s = -128; s < 128; ++s)
            if (exact_high(e, s) != t.high[s & 0xFF]) return false;
    }
    exact[kIdentity] = {1 << kLowShift, 0, 256 << kHighShift, 0, 8, -128, 127};
    return true;
}

// The constants of one vector product: the table of each lane.
struct LaneTables {
    __m128i low_xy[2], low_r[2];    // [0]: lanes 0-3, [1]: lanes 4-7
    __m128i high_xy[2], high_r[2];
    __m128i high_scale;             // 2^high_k
    __m128i low_clamp, high_clamp;
};

LaneTables lanes(const int (&table)[8]) {
    LaneTables l;
    int16_t scale[8], low_clamp[8], high_clamp[8];
    for (int half = 0; half < 2; ++half) {
        int16_t lxy[8], hxy[8];
        int32_t lr[4], hr[4];
        for (int i = 0; i < 4; ++i) {
            const ExactProduct& e = exact[table[4 * half + i]];
            lxy[2 * i] = static_cast<int16_t>(e.low_m >> 7);
            lxy[2 * i + 1] = static_cast<int16_t>(e.low_m & 127);
            hxy[2 * i] = static_cast<int16_t>(e.high_m >> e.high_k);
            hxy[2 * i + 1] = static_cast<int16_t>(e.high_m & ((1 << e.high_k) - 1));
            lr[i] = e.low_r;
            hr[i] = e.high_r;
            scale[4 * half + i] = static_cast<int16_t>(1 << e.high_k);
            low_clamp[4 * half + i] = e.low_clamp;
            high_clamp[4 * half + i] = e.high_clamp;
        }
        std::memcpy(&l.low_xy[half], lxy, 16);
        std::memcpy(&l.high_xy[half], hxy, 16);
        std::memcpy(&l.low_r[half], lr, 16);
        std::memcpy(&l.high_r[half], hr, 16);
    }
    std::memcpy(&l.high_scale, scale, 16);
    std::memcpy(&l.low_clamp, low_clamp, 16);
    std::memcpy(&l.high_clamp, high_clamp, 16);
    return l;
}

constexpr int I = kIdentity;
struct Patterns {
    LaneTables first_row, level2, level4_top, level4_bottom[2], level8_top, level8_bottom[4];
    LaneTables half_level2, half_level4_top, half_level4_bottom;  // the half-size transform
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
    patterns.half_level2 = lanes({I, 0, I, 0, 0, I, 0, I});
    patterns.half_level4_top = lanes({I, I, 1, 2, I, I, 1, 2});
    patterns.half_level4_bottom = lanes({1, 1, 3, 0, 2, 2, 0, 4});
    return true;
}

}  // namespace

// Made on first use, after the product tables exist.
bool vector_idct_available() {
    static const bool ready = prepare();
    return ready;
}

namespace {
namespace sse2 {

struct V {
    using T = __m128i;
    static T c(const __m128i& v) { return v; }
    static T set1_16(int16_t v) { return _mm_set1_epi16(v); }
    static T add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T madd16(T a, T b) { return _mm_madd_epi16(a, b); }
    static T add32(T a, T b) { return _mm_add_epi32(a, b); }
    static T packs32(T a, T b) { return _mm_packs_epi32(a, b); }
    static T cmpeq16(T a, T b) { return _mm_cmpeq_epi16(a, b); }
    static T cmpgt16(T a, T b) { return _mm_cmpgt_epi16(a, b); }
    static T min16(T a, T b) { return _mm_min_epi16(a, b); }
    static T max16(T a, T b) { return _mm_max_epi16(a, b); }
    static T and_(T a, T b) { return _mm_and_si128(a, b); }
    static T andnot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T or_(T a, T b) { return _mm_or_si128(a, b); }
    static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    static T unpacklo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T unpackhi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T unpacklo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T unpackhi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T unpacklo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static T unpackhi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
    template <int n> static T slli16(T a) { return _mm_slli_epi16(a, n); }
    template <int n> static T srai16(T a) { return _mm_srai_epi16(a, n); }
    template <int n> static T srai32(T a) { return _mm_srai_epi32(a, n); }
    template <int imm> static T shufflelo(T a) { return _mm_shufflelo_epi16(a, imm); }
    template <int imm> static T shufflehi(T a) { return _mm_shufflehi_epi16(a, imm); }
    template <int imm> static T shuffle32(T a) { return _mm_shuffle_epi32(a, imm); }
    static T insert_dc(T a, const int16_t* dc) { return _mm_insert_epi16(a, half_round_inline(dc[0]), 0); }
    static T bslli8(T a) { return _mm_slli_si128(a, 8); }
};
using Vec = V::T;
#include "blocks/idct_kernel.h"

}  // namespace sse2
}  // namespace

// Everything from here to the matching pop is compiled for AVX2; it runs
// only where the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {
namespace avx2 {

// Two blocks at once, one in each 128-bit half.
struct V {
    using T = __m256i;
    static T c(const __m128i& v) { return _mm256_broadcastsi128_si256(v); }
    static T set1_16(int16_t v) { return _mm256_set1_epi16(v); }
    static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T madd16(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T packs32(T a, T b) { return _mm256_packs_epi32(a, b); }
    static T cmpeq16(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
    static T cmpgt16(T a, T b) { return _mm256_cmpgt_epi16(a, b); }
    static T min16(T a, T b) { return _mm256_min_epi16(a, b); }
    static T max16(T a, T b) { return _mm256_max_epi16(a, b); }
    static T and_(T a, T b) { return _mm256_and_si256(a, b); }
    static T andnot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T or_(T a, T b) { return _mm256_or_si256(a, b); }
    static T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    static T unpacklo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T unpackhi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static T unpacklo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T unpackhi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T unpacklo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static T unpackhi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
    template <int n> static T slli16(T a) { return _mm256_slli_epi16(a, n); }
    template <int n> static T srai16(T a) { return _mm256_srai_epi16(a, n); }
    template <int n> static T srai32(T a) { return _mm256_srai_epi32(a, n); }
    template <int imm> static T shufflelo(T a) { return _mm256_shufflelo_epi16(a, imm); }
    template <int imm> static T shufflehi(T a) { return _mm256_shufflehi_epi16(a, imm); }
    template <int imm> static T shuffle32(T a) { return _mm256_shuffle_epi32(a, imm); }
    static T insert_dc(T a, const int16_t* dc) {
        return _mm256_insert_epi16(_mm256_insert_epi16(a, half_round_inline(dc[0]), 0), half_round_inline(dc[1]), 8);
    }
    static T bslli8(T a) { return _mm256_bslli_epi128(a, 8); }
};
using Vec = V::T;
#include "blocks/idct_kernel.h"

// Row i of two blocks side by side, one in each 128-bit half, and back.
Vec row_pair(const CoefBlock* a, const CoefBlock* b, int i) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a->v + 8 * i))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b->v + 8 * i)), 1);
}

void store_row_pair(CoefBlock* a, CoefBlock* b, int i, Vec row) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a->v + 8 * i), _mm256_castsi256_si128(row));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b->v + 8 * i), _mm256_extracti128_si256(row, 1));
}

// Unrolled whole, as the kernel's loops are.
void pair(CoefBlock* a, CoefBlock* b) {
    Vec r[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = row_pair(a, b, i);
    const int16_t dc[2] = {a->v[0], b->v[0]};
    transform(r, dc);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) store_row_pair(a, b, i, r[i]);
}

// Two half-size transforms: whole rows in and out, as idct_half_vector does.
void half_pair(CoefBlock* a, CoefBlock* b) {
    Vec x[4];
    for (int i = 0; i < 4; ++i) x[i] = row_pair(a, b, i);
    Vec r0 = _mm256_unpacklo_epi64(x[0], x[1]), r1 = _mm256_unpacklo_epi64(x[2], x[3]);
    transform_half(r0, r1);
    // The left half of each row from the samples, the right half as it was.
    store_row_pair(a, b, 0, _mm256_blend_epi32(x[0], r0, 0x33));
    store_row_pair(a, b, 1, _mm256_blend_epi32(x[1], _mm256_unpackhi_epi64(r0, r0), 0x33));
    store_row_pair(a, b, 2, _mm256_blend_epi32(x[2], r1, 0x33));
    store_row_pair(a, b, 3, _mm256_blend_epi32(x[3], _mm256_unpackhi_epi64(r1, r1), 0x33));
}

}  // namespace avx2
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

void idct_full_vector(CoefBlock* block) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block->v + 8 * i));
    const int16_t dc[1] = {block->v[0]};
    sse2::transform(r, dc);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block->v + 8 * i), r[i]);
}

// The 4 x 4 coefficients as [row 0 | row 1], [row 2 | row 3]. Whole rows
// are read and written (the right halves as they were), so that each load
// meets a store of its own size and the stores forward.
void idct_half_vector(CoefBlock* block) {
    __m128i* rows = reinterpret_cast<__m128i*>(block->v);
    __m128i x0 = _mm_loadu_si128(rows), x1 = _mm_loadu_si128(rows + 1);
    __m128i x2 = _mm_loadu_si128(rows + 2), x3 = _mm_loadu_si128(rows + 3);
    __m128i r0 = _mm_unpacklo_epi64(x0, x1), r1 = _mm_unpacklo_epi64(x2, x3);
    sse2::transform_half(r0, r1);
    auto left_of = [](__m128i row, __m128i samples) {
        return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(row), _mm_castsi128_pd(samples)));
    };
    _mm_storeu_si128(rows, left_of(x0, r0));
    _mm_storeu_si128(rows + 1, left_of(x1, _mm_unpackhi_epi64(r0, r0)));
    _mm_storeu_si128(rows + 2, left_of(x2, r1));
    _mm_storeu_si128(rows + 3, left_of(x3, _mm_unpackhi_epi64(r1, r1)));
}

bool pair_idct_available() {
    static const bool ready = vector_idct_available() && __builtin_cpu_supports("avx2");
    return ready;
}

void idct_full_pair(CoefBlock* a, CoefBlock* b) { avx2::pair(a, b); }
void idct_half_pair(CoefBlock* a, CoefBlock* b) { avx2::half_pair(a, b); }

#else

bool vector_idct_available() { return false; }
bool pair_idct_available() { return false; }
void idct_full_vector(CoefBlock*) {}
void idct_half_vector(CoefBlock*) {}
void idct_full_pair(CoefBlock*, CoefBlock*) {}
void idct_half_pair(CoefBlock*, CoefBlock*) {}

#endif
