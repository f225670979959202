// Both inverse DCTs are checked against hand-worked blocks: the deviations
// from a flat block come from half_round(0) = -1 and are part of the result.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "stream/context.h"

namespace {

struct Coefficient {
    int index;  // natural order, 8 x row + column
    int16_t value;
};

CoefBlock block_of(const std::vector<Coefficient>& coefficients) {
    CoefBlock block{};
    for (const Coefficient& c : coefficients) block.v[c.index] = c.value;
    return block;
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
    idct_full(&block);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block.v[i], GetParam().samples[i]) << "row " << i / 8 << ", column " << i % 8;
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

void expect_quarter(const CoefBlock& block, const std::array<int16_t, 16>& samples) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(block.v[8 * i + j], samples[4 * i + j]) << "row " << i << ", column " << j;
}

class IdctHalfTest : public ::testing::TestWithParam<HalfCase> {};

TEST_P(IdctHalfTest, GivesTheHandWorkedSamples) {
    CoefBlock block = block_of(GetParam().coefficients);
    idct_half(&block);
    expect_quarter(block, GetParam().samples);
}

// What lies outside rows 0-3, columns 0-3 takes no part and is left alone.
TEST_P(IdctHalfTest, IgnoresAndKeepsTheCoefficientsOutsideTheLowQuarter) {
    CoefBlock block = block_of(GetParam().coefficients);
    std::vector<std::pair<int, int16_t>> outside;
    for (int i = 0; i < 64; ++i) {
        if (i / 8 < 4 && i % 8 < 4) continue;
        block.v[i] = static_cast<int16_t>(1000 + 37 * i);
        outside.emplace_back(i, block.v[i]);
    }
    idct_half(&block);
    expect_quarter(block, GetParam().samples);
    for (const auto& [index, value] : outside) EXPECT_EQ(block.v[index], value) << "index " << index;
}

INSTANTIATE_TEST_SUITE_P(Examples, IdctHalfTest, ::testing::ValuesIn(kHalfCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
