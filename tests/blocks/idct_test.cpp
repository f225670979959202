// Both inverse DCTs are checked against hand-worked blocks (the deviations
// from a flat block come from half_round(0) = -1 and are part of the result)
// and against a plain recursive form of the transform on many blocks, so
// that the unrolled code is exact for every pattern of zeros and for sums
// that wrap.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"
#include "blocks/idct.h"
#include "blocks/product.h"

namespace {

struct Coefficient {
    int index;  // natural order, 8 x row + column
    int16_t value;
};

// Everything not listed is zero, and when an index is listed twice the later value stays.
CoefBlock block_of(const std::vector<Coefficient>& coefficients) {
    CoefBlock block{};
    for (const Coefficient& c : coefficients) block.v[c.index] = c.value;
    return block;
}

// ---- the recursive definition ----

using Square = std::vector<int16_t>;  // n x n, row by row

// Keeps the low 16 bits, as 16-bit arithmetic does: 40000 becomes -25536.
int16_t wrap(int v) { return static_cast<int16_t>(v); }

// Table of the factor cN(k) for the F and G terms of an N x N step.
int factor_table(int n, int k) { return n == 2 ? 0 : n == 4 ? 1 + k : 5 + k; }

// Table of cN(i) x cN(j) for the H term of a 4 x 4 or 8 x 8 step.
int pair_table(int n, int i, int j) {
    // The product of the two factors is the same either way round, so only pairs with i <= j have
    // a table.
    if (i > j) std::swap(i, j);
    // After the swap i == 1 means the pair (1, 1). The pair (0, 1) uses table 0, the one that also
    // serves the 2 x 2 step.
    if (n == 4) return i == 1 ? 4 : j == 0 ? 3 : 0;
    // The zeros below the diagonal are not reached. The ten pairs of the 8 x 8 step use tables
    // 9-18, after tables 5-8 for its single factors.
    static const int kPairs[4][4] = {{9, 10, 11, 12}, {0, 13, 14, 15}, {0, 0, 16, 17}, {0, 0, 0, 18}};
    return kPairs[i][j];
}

// One N x N inverse step. The coefficients are sorted by even and odd row and column into four
// squares of half the size, each is transformed by the same function, and the results are joined
// with their mirror images. An 8 x 8 block goes through 4 x 4 and 2 x 2 down to single values,
// which are returned as they are.
Square quad(int n, const Square& a) {
    if (n == 1) return a;
    const int m = n / 2;
    // The odd terms add a coefficient to its neighbour two places earlier. For u or v = 0 that
    // neighbour has index -1 and counts as zero.
    auto at = [&](int u, int v) -> int { return u < 0 || v < 0 ? 0 : a[u * n + v]; };
    Square ee(m * m), eo(m * m), oe(m * m), oo(m * m);
    for (int u = 0; u < m; ++u) {
        for (int v = 0; v < m; ++v) {
            ee[u * m + v] = wrap(at(2 * u, 2 * v));
            eo[u * m + v] = wrap(at(2 * u, 2 * v + 1) + at(2 * u, 2 * v - 1));
            oe[u * m + v] = wrap(at(2 * u + 1, 2 * v) + at(2 * u - 1, 2 * v));
            // The four terms are added as int and wrapped once. This equals wrapping after each
            // addition, so the order in which the unrolled code adds them does not matter.
            oo[u * m + v] = wrap(at(2 * u + 1, 2 * v + 1) + at(2 * u + 1, 2 * v - 1) + at(2 * u - 1, 2 * v + 1) +
                                 at(2 * u - 1, 2 * v - 1));
        }
    }
    const Square e = quad(m, ee), f = quad(m, eo), g = quad(m, oe), h = quad(m, oo);
    Square y(n * n);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            const int k = i * m + j;
            const int E = e[k];
            const int F = product(factor_table(n, j), f[k]);
            const int G = product(factor_table(n, i), g[k]);
            // In the 2 x 2 step the H factor is a plain halving, done by half_round. It has to run
            // for zero as well, because half_round(0) is -1 and that shows in the samples.
            const int H = n == 2 ? half_round(h[k]) : product(pair_table(n, i, j), h[k]);
            // F changes sign when the column is mirrored and G when the row is. H changes with
            // either, so it is positive again when both are mirrored. Each set of E, F, G and H
            // therefore yields four samples.
            y[i * n + j] = wrap(E + F + G + H);
            y[i * n + n - 1 - j] = wrap(E - F + G - H);
            y[(n - 1 - i) * n + j] = wrap(E + F - G - H);
            y[(n - 1 - i) * n + n - 1 - j] = wrap(E - F - G + H);
        }
    }
    return y;
}

// Scales the input, runs the 8 x 8 step and divides by 4. The first row and column each take one
// factor from table 0, and the DC, which lies in both, is halved instead. A DC of 80 thus comes
// out near 80 / 2 / 4 = 10, the level of the first example.
CoefBlock defined_full(const CoefBlock& x) {
    Square a(x.v, x.v + 64);
    a[0] = half_round(x.v[0]);
    for (int k = 1; k < 8; ++k) {
        a[k] = product(0, x.v[k]);
        a[8 * k] = product(0, x.v[8 * k]);
    }
    const Square y = quad(8, a);
    CoefBlock s;
    // The shift rounds down, for negative sums too: -5 >> 2 is -2.
    for (int i = 0; i < 64; ++i) s.v[i] = static_cast<int16_t>(y[i] >> 2);
    return s;
}

// Works on rows 0-3 and columns 0-3 alone and has neither the input scaling nor the final shift of
// defined_full, since its input is already divided by 8. A DC of 10 therefore gives samples around
// 10.
CoefBlock defined_half(const CoefBlock& x) {
    Square a(16);
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) a[4 * u + v] = x.v[8 * u + v];
    const Square y = quad(4, a);
    // Starting from a copy of the input keeps the other 48 values, so the result can be compared
    // over all 64 positions.
    CoefBlock s = x;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) s.v[8 * i + j] = y[4 * i + j];
    return s;
}

struct FullCase {
    std::string name;
    std::vector<Coefficient> coefficients;
    std::array<int16_t, 64> samples;
};

const FullCase kFullCases[] = {
    {"DcAloneIsNotFlat",
     {{0, 80}},
     {8,  12, 10, 8,  10, 10, 10, 9,   //
      12, 6,  11, 10, 10, 10, 9,  10,  //
      10, 11, 9,  10, 10, 9,  10, 10,  //
      8,  10, 10, 13, 8,  10, 10, 9,   //
      10, 10, 10, 8,  10, 10, 10, 10,  //
      10, 10, 9,  10, 10, 10, 10, 10,  //
      10, 9,  10, 10, 10, 10, 9,  10,  //
      9,  10, 10, 9,  10, 10, 10, 10}},
    {"DcAndFirstHorizontal",
     {{0, 80}, {1, 40}},
     {15, 18, 13, 10, 9, 6, 4, 2,  //
      19, 12, 15, 11, 8, 6, 3, 3,  //
      17, 16, 13, 11, 8, 5, 4, 3,  //
      15, 15, 13, 14, 7, 6, 4, 2,  //
      17, 15, 13, 9,  9, 6, 4, 3,  //
      17, 15, 13, 11, 8, 6, 4, 3,  //
      17, 15, 14, 11, 8, 6, 4, 3,  //
      16, 16, 13, 11, 9, 6, 4, 3}},
    {"NegativeDcWithHighestFrequency",
     {{0, -200}, {8, -30}, {9, 12}, {63, 5}},
     {-29, -26, -29, -31, -30, -32, -32, -34,  //
      -25, -30, -29, -27, -32, -30, -34, -31,  //
      -27, -27, -26, -30, -27, -31, -28, -30,  //
      -28, -23, -27, -22, -30, -24, -29, -27,  //
      -24, -28, -23, -27, -22, -26, -22, -23,  //
      -24, -23, -25, -21, -24, -20, -23, -21,  //
      -23, -25, -21, -24, -18, -21, -18, -19,  //
      -24, -22, -22, -21, -20, -18, -18, -17}},
};

class IdctFullTest : public ::testing::TestWithParam<FullCase> {};

TEST_P(IdctFullTest, GivesTheHandWorkedSamples) {
    CoefBlock block = block_of(GetParam().coefficients);
    // Taken before idct_full, which overwrites the block. Checking the definition against the same
    // samples ties it to the worked examples before the tests on many blocks rely on it.
    const CoefBlock defined = defined_full(block);
    idct_full(&block);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(block.v[i], GetParam().samples[i]) << "row " << i / 8 << ", column " << i % 8;
        EXPECT_EQ(defined.v[i], GetParam().samples[i]) << "definition, row " << i / 8 << ", column " << i % 8;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, IdctFullTest, ::testing::ValuesIn(kFullCases),
                         [](const auto& info) { return info.param.name; });

struct HalfCase {
    std::string name;
    std::vector<Coefficient> coefficients;  // already divided by 8
    std::array<int16_t, 16> samples;        // 4 x 4, row by row
};

const HalfCase kHalfCases[] = {
    {"DcAloneIsNotFlat", {{0, 10}}, {7, 14, 10, 9, 14, 5, 11, 10, 10, 11, 9, 10, 9, 10, 10, 11}},
    {"DcAndFirstHorizontal",
     {{0, 10}, {1, 4}},
     {11, 16, 8, 5, 17, 6, 10, 7, 13, 12, 8, 7, 13, 12, 8, 7}},
    {"NegativeDcWithHighestKeptFrequency",
     {{0, -20}, {8, 6}, {9, -2}, {27, 3}},
     {-18, -14, -12, -14, -16, -19, -21, -14, -20, -25, -19, -26, -26, -22, -28, -26}},
};

// The block is read with a row step of 8 and the samples with a step of 4, as the result stays in
// the block's top-left corner.
void expect_quarter(const CoefBlock& block, const std::array<int16_t, 16>& samples) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(block.v[8 * i + j], samples[4 * i + j]) << "row " << i << ", column " << j;
}

class IdctHalfTest : public ::testing::TestWithParam<HalfCase> {};

TEST_P(IdctHalfTest, GivesTheHandWorkedSamples) {
    CoefBlock block = block_of(GetParam().coefficients);
    // The definition comes first because idct_half replaces the coefficients in the block.
    expect_quarter(defined_half(block), GetParam().samples);
    idct_half(&block);
    expect_quarter(block, GetParam().samples);
}

// What lies outside rows 0-3, columns 0-3 takes no part and is left alone.
TEST_P(IdctHalfTest, IgnoresAndKeepsTheCoefficientsOutsideTheLowQuarter) {
    CoefBlock block = block_of(GetParam().coefficients);
    std::vector<std::pair<int, int16_t>> outside;
    for (int i = 0; i < 64; ++i) {
        if (i / 8 < 4 && i % 8 < 4) continue;
        // Each outside entry gets a different nonzero value, from 1148 at index 4 to 3331 at index
        // 63. One that leaks into the transform disturbs the samples, and one that is moved or
        // cleared fails the last loop.
        block.v[i] = static_cast<int16_t>(1000 + 37 * i);
        outside.emplace_back(i, block.v[i]);
    }
    idct_half(&block);
    expect_quarter(block, GetParam().samples);
    for (const auto& [index, value] : outside) EXPECT_EQ(block.v[index], value) << "index " << index;
}

INSTANTIATE_TEST_SUITE_P(Examples, IdctHalfTest, ::testing::ValuesIn(kHalfCases),
                         [](const auto& info) { return info.param.name; });

// Blocks of every kind: a few nonzero values, dense small values, and values
// near the 16-bit limits whose sums wrap.
std::vector<CoefBlock> sample_blocks() {
    // The seed is fixed, so both tests below see the same blocks and a failure comes back on the
    // next run. The standard leaves the method of uniform_int_distribution open, so another
    // library may draw other values.
    std::mt19937 random(20261220);
    std::vector<CoefBlock> blocks;
    auto value = [&](int limit) { return static_cast<int16_t>(std::uniform_int_distribution<int>(-limit, limit)(random)); };
    for (int n = 0; n < 300; ++n) {
        CoefBlock b{};
        const int kind = n % 3;
        if (kind == 0) {
            // Places one to four values. The same position may be drawn twice, so a block can have
            // fewer nonzero entries.
            for (int k = 0; k < 1 + n % 4; ++k) b.v[std::uniform_int_distribution<int>(0, 63)(random)] = value(2000);
        } else {
            // Kind 1 stays within 300 either way. Kind 2 spans -32767..32767, so its sums leave
            // the 16-bit range and test that both forms wrap alike.
            for (int16_t& v : b.v) v = value(kind == 1 ? 300 : 32767);
        }
        blocks.push_back(b);
    }
    return blocks;
}

TEST(IdctFull, MatchesTheRecursiveDefinitionOnManyBlocks) {
    for (const CoefBlock& x : sample_blocks()) {
        const CoefBlock expected = defined_full(x);
        // The transform works in place, so it gets a copy and x keeps the input for the failure
        // message.
        CoefBlock got = x;
        idct_full(&got);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(got.v[i], expected.v[i]) << "index " << i << ", input DC " << x.v[0];
    }
}

TEST(IdctHalf, MatchesTheRecursiveDefinitionOnManyBlocks) {
    for (const CoefBlock& x : sample_blocks()) {
        const CoefBlock expected = defined_half(x);
        CoefBlock got = x;
        idct_half(&got);
        // All 64 positions are compared, so this also checks on every block that the values
        // outside the low quarter are left unchanged.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(got.v[i], expected.v[i]) << "index " << i << ", input DC " << x.v[0];
    }
}

}  // namespace
