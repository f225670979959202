// The inverse DCTs written straight from their recursive definition, kept as
// the reference that the decoder's unrolled transforms are checked against.
//
// Inverse DCTs in the two-dimensional form of Lee's recursion: an N x N
// transform is four N/2 x N/2 transforms of the even/odd splits of its input,
// joined by butterflies whose multipliers are 1 / (2 cos((2k + 1) pi / 2N)).
// Every product is a lookup pair (product tables); the 2 x 2 step halves with
// half_round, whose half_round(0) = -1 is part of the result. All sums wrap
// at 16 bits, so the order of the additions does not matter.
#include <utility>

#include "tests/reference/reference.h"

namespace {

inline int16_t wrap(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Table of the column or row factor cN(k).
int factor_table(int n, int k) { return n == 2 ? 0 : n == 4 ? 1 + k : 5 + k; }

// Table of cN(i) x cN(j) for N = 4 and 8; it depends only on the pair {i, j}.
int pair_table(int n, int i, int j) {
    if (i > j) std::swap(i, j);
    if (n == 4) {
        static const int t4[2][2] = {{3, 0}, {0, 4}};
        return t4[i][j];
    }
    static const int t8[4][4] = {{9, 10, 11, 12}, {10, 13, 14, 15}, {11, 14, 16, 17}, {12, 15, 17, 18}};
    return t8[i][j];
}

// y = idct_quad(n, a); both n x n, row-major.
void idct_quad(int n, const int16_t* a, int16_t* y) {
    if (n == 1) {
        y[0] = a[0];
        return;
    }
    const int h = n / 2;
    auto at = [&](int r, int c) -> int { return r < 0 || c < 0 ? 0 : a[r * n + c]; };
    int16_t ee[16] = {}, eo[16] = {}, oe[16] = {}, oo[16] = {};
    for (int u = 0; u < h; ++u) {
        for (int v = 0; v < h; ++v) {
            ee[u * h + v] = a[2 * u * n + 2 * v];
            eo[u * h + v] = wrap(at(2 * u, 2 * v + 1) + at(2 * u, 2 * v - 1));
            oe[u * h + v] = wrap(at(2 * u + 1, 2 * v) + at(2 * u - 1, 2 * v));
            oo[u * h + v] = wrap(at(2 * u + 1, 2 * v + 1) + at(2 * u + 1, 2 * v - 1) + at(2 * u - 1, 2 * v + 1) +
                                 at(2 * u - 1, 2 * v - 1));
        }
    }
    int16_t e[16], f[16], g[16], hh[16];
    idct_quad(h, ee, e);
    idct_quad(h, eo, f);
    idct_quad(h, oe, g);
    idct_quad(h, oo, hh);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < h; ++j) {
            int E = e[i * h + j];
            int F = product(factor_table(n, j), f[i * h + j]);
            int G = product(factor_table(n, i), g[i * h + j]);
            int H = n == 2 ? half_round(hh[i * h + j]) : product(pair_table(n, i, j), hh[i * h + j]);
            y[i * n + j] = wrap(E + F + G + H);
            y[i * n + (n - 1 - j)] = wrap(E - F + G - H);
            y[(n - 1 - i) * n + j] = wrap(E + F - G - H);
            y[(n - 1 - i) * n + (n - 1 - j)] = wrap(E - F - G + H);
        }
    }
}

}  // namespace

void reference_idct_full(CoefBlock* block) {
    int16_t* x = block->v;
    int16_t a[64];
    for (int k = 0; k < 64; ++k) a[k] = x[k];
    // The pre-scale supplies the 1/sqrt(2) weights of row 0 and column 0.
    a[0] = half_round(x[0]);
    for (int k = 1; k < 8; ++k) {
        a[k] = product(0, x[k]);
        a[8 * k] = product(0, x[8 * k]);
    }
    int16_t y[64];
    idct_quad(8, a, y);
    for (int k = 0; k < 64; ++k) x[k] = static_cast<int16_t>(y[k] >> 2);
}

void reference_idct_half(CoefBlock* block) {
    int16_t a[16], y[16];
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) a[u * 4 + v] = block->v[8 * u + v];
    idct_quad(4, a, y);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) block->v[8 * i + j] = y[i * 4 + j];
}
