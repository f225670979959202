// Inverse DCTs in the two-dimensional form of Lee's recursion: an N x N
// transform is four N/2 x N/2 transforms of the even/odd splits of its input,
// joined by butterflies whose multipliers are 1 / (2 cos((2k + 1) pi / 2N)).
// Every product is a lookup pair (product tables); the 2 x 2 step halves with
// half_round, whose half_round_inline(0) = -1 is part of the result. All sums wrap
// at 16 bits, so the order of the additions does not matter; every value that
// is multiplied, halved or shifted is first wrapped to 16 bits.
//
// The recursion is expanded at compile time: each size is a template whose
// loops have constant bounds and constant table numbers, so the compiler
// turns the whole transform into straight-line code with no branches but the
// zero test of half_round.
#include "blocks/idct.h"

#include "blocks/product.h"
#include "core/forms.h"

namespace {

inline int16_t wrap(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

inline int P(int k, int16_t x) { return product_sum(k, x); }

// Table of the column or row factor cN(k).
constexpr int factor_table(int n, int k) { return n == 2 ? 0 : n == 4 ? 1 + k : 5 + k; }

// Table of cN(i) x cN(j) for N = 4 and 8; it depends only on the pair {i, j}.
constexpr int pair_table(int n, int i, int j) {
    if (i > j) {
        int t = i;
        i = j;
        j = t;
    }
    if (n == 4) return i == j ? (i == 0 ? 3 : 4) : 0;
    constexpr int t8[4][4] = {{9, 10, 11, 12}, {10, 13, 14, 15}, {11, 14, 16, 17}, {12, 15, 17, 18}};
    return t8[i][j];
}

// y = idct_quad(N, a); both N x N, row-major.
template <int N>
inline void quad(const int16_t* a, int16_t* y) {
    if constexpr (N == 1) {
        y[0] = a[0];
    } else {
        constexpr int h = N / 2;
        auto at = [a](int r, int c) -> int { return r < 0 || c < 0 ? 0 : a[r * N + c]; };
        int16_t ee[h * h], eo[h * h], oe[h * h], oo[h * h];
#pragma GCC unroll 16
        for (int u = 0; u < h; ++u) {
#pragma GCC unroll 16
            for (int v = 0; v < h; ++v) {
                ee[u * h + v] = a[2 * u * N + 2 * v];
                eo[u * h + v] = wrap(at(2 * u, 2 * v + 1) + at(2 * u, 2 * v - 1));
                oe[u * h + v] = wrap(at(2 * u + 1, 2 * v) + at(2 * u - 1, 2 * v));
                oo[u * h + v] = wrap(at(2 * u + 1, 2 * v + 1) + at(2 * u + 1, 2 * v - 1) + at(2 * u - 1, 2 * v + 1) +
                                     at(2 * u - 1, 2 * v - 1));
            }
        }
        int16_t e[h * h], f[h * h], g[h * h], hh[h * h];
        quad<h>(ee, e);
        quad<h>(eo, f);
        quad<h>(oe, g);
        quad<h>(oo, hh);
#pragma GCC unroll 16
        for (int i = 0; i < h; ++i) {
#pragma GCC unroll 16
            for (int j = 0; j < h; ++j) {
                int E = e[i * h + j];
                int F = P(factor_table(N, j), f[i * h + j]);
                int G = P(factor_table(N, i), g[i * h + j]);
                int H;
                if constexpr (N == 2) H = half_round_inline(hh[i * h + j]);
                else H = P(pair_table(N, i, j), hh[i * h + j]);
                y[i * N + j] = wrap(E + F + G + H);
                y[i * N + (N - 1 - j)] = wrap(E - F + G - H);
                y[(N - 1 - i) * N + j] = wrap(E + F - G - H);
                y[(N - 1 - i) * N + (N - 1 - j)] = wrap(E - F - G + H);
            }
        }
    }
}

}  // namespace

void idct_full_scalar(CoefBlock* block) {
    int16_t* x = block->v;
    int16_t a[64];
    // The pre-scale supplies the 1/sqrt(2) weights of row 0 and column 0.
#pragma GCC unroll 64
    for (int k = 0; k < 64; ++k) a[k] = x[k];
    a[0] = half_round_inline(x[0]);
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) {
        a[k] = wrap(P(0, x[k]));
        a[8 * k] = wrap(P(0, x[8 * k]));
    }
    int16_t y[64];
    quad<8>(a, y);
#pragma GCC unroll 64
    for (int k = 0; k < 64; ++k) x[k] = static_cast<int16_t>(y[k] >> 2);
}

void idct_full(CoefBlock* block) {
    static const bool vector = vector_idct_available();
    if (vector && !plain_forms_only) idct_full_vector(block);
    else idct_full_scalar(block);
}

void idct_half_scalar(CoefBlock* block) {
    int16_t a[16], y[16];
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u)
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) a[u * 4 + v] = block->v[8 * u + v];
    quad<4>(a, y);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) block->v[8 * i + j] = y[i * 4 + j];
}

bool pair_idct_chosen() { return pair_idct_available() && !plain_forms_only; }

void idct_half(CoefBlock* block) {
    static const bool vector = vector_idct_available();
    if (vector && !plain_forms_only) idct_half_vector(block);
    else idct_half_scalar(block);
}
