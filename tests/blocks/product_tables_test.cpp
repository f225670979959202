// The product tables stand in for every multiplication of the inverse DCTs,
// so each entry is checked against its defining constant, not against a
// copy of the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "blocks/product.h"

namespace {

// Checks a multiplication done by table lookup. The factor behind each table is rebuilt from
// cosines in floating point, and the parameterised tests compare all 256 low and all 256 high
// entries with it, while fixed anchor values and saturation points come from a hand-listed table
// of facts. The examples for product() then show a 16-bit x split into a signed high byte and an
// unsigned low byte whose two entries are added, and those for half_round() pin its results at
// zero, at negative values and at the 16-bit limits.
double c_factor(int n, int k) { return 1.0 / (2.0 * std::cos((2 * k + 1) * M_PI / (2.0 * n))); }

// The constant behind each table, from its defining cosines.
double table_constant(int table) {
    // About 0.7071; the two values of c4 are about 0.5412 and 1.3066.
    const double c2 = c_factor(2, 0);
    const double c4[2] = {c_factor(4, 0), c_factor(4, 1)};
    double c8[4];
    // About 0.5098, 0.6013, 0.9000 and 2.5629: the factors grow as the cosine nears zero, which is
    // why the tables built on c8[3] have the largest entries.
    for (int k = 0; k < 4; ++k) c8[k] = c_factor(8, k);
    switch (table) {
        case 0: return c2;
        case 1: return c4[0];
        case 2: return c4[1];
        case 3: return c4[0] * c4[0];
        case 4: return c4[1] * c4[1];
        case 5: case 6: case 7: case 8: return c8[table - 5];
        // From here to 18 the tables hold the products c8[i] * c8[j] with i <= j, in row order.
        case 9: return c8[0] * c8[0];
        case 10: return c8[0] * c8[1];
        case 11: return c8[0] * c8[2];
        case 12: return c8[0] * c8[3];
        case 13: return c8[1] * c8[1];
        case 14: return c8[1] * c8[2];
        case 15: return c8[1] * c8[3];
        case 16: return c8[2] * c8[2];
        case 17: return c8[2] * c8[3];
        case 18: return c8[3] * c8[3];
    }
    // Not reached for the tables 0 to 18 that kTableFacts lists.
    return 0;
}

// low_255 is the factor times 255 and high_1 the factor times 256, both rounded. For table 2,
// 1.30656 gives 333.17 and 334.48, hence 333 and 334.
struct TableFacts {
    int table;
    int16_t low_255;
    int16_t high_1;
    int clamp_from;  // |s| at which high[] saturates; 0 when it never does
};

const TableFacts kTableFacts[] = {
    {0, 180, 181, 0},   {1, 138, 139, 0},    {2, 333, 334, 98},   {3, 75, 75, 0},
    {4, 435, 437, 75},  {5, 130, 131, 0},    {6, 153, 154, 0},    {7, 229, 230, 0},
    {8, 654, 656, 50},  {9, 66, 67, 0},      {10, 78, 78, 0},     {11, 117, 117, 0},
    {12, 333, 334, 98}, {13, 92, 93, 0},     {14, 138, 139, 0},   {15, 393, 395, 84},
    {16, 207, 207, 0},  {17, 588, 590, 56},  {18, 1675, 1682, 20},
};

class ProductTableTest : public ::testing::TestWithParam<TableFacts> {};

TEST_P(ProductTableTest, AnchorValuesMatch) {
    const TableFacts& f = GetParam();
    const ProductTable& t = product_tables[f.table];
    EXPECT_EQ(t.low[255], f.low_255);
    EXPECT_EQ(t.high[1], f.high_1);
    EXPECT_EQ(t.low[0], 0);
    EXPECT_EQ(t.high[0], 0);
}

TEST_P(ProductTableTest, HighEntriesSaturateExactlyFromTheListedMagnitude) {
    const TableFacts& f = GetParam();
    const ProductTable& t = product_tables[f.table];
    const double k = table_constant(f.table);
    // s is the high byte of x read as signed, while the table is indexed by its bit pattern, so s
    // = -1 is entry 255.
    for (int s = -128; s <= 127; ++s) {
        const int16_t entry = t.high[static_cast<uint8_t>(s)];
        // In table 2, 97 x 334.48 is 32444 and still fits, but 98 x 334.48 is 32779, so saturation
        // starts at 98 for both signs.
        const bool clamped = f.clamp_from != 0 && std::abs(s) >= f.clamp_from;
        if (clamped) {
            EXPECT_EQ(entry, s > 0 ? 32767 : -32768) << "s = " << s;
        } else {
            EXPECT_EQ(entry, std::llround(k * 256 * s)) << "s = " << s;
            // An entry at a limit below clamp_from would mean that saturation starts earlier than
            // listed, so both limits are excluded here.
            EXPECT_GT(entry, -32768) << "s = " << s;
            EXPECT_LT(entry, 32767) << "s = " << s;
        }
    }
}

TEST_P(ProductTableTest, LowEntriesRoundTheExactConstant) {
    const TableFacts& f = GetParam();
    const ProductTable& t = product_tables[f.table];
    const double k = table_constant(f.table);
    // The low byte is unsigned, so b runs from 0 to 255 and no entry is negative.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(t.low[b], std::llround(k * b)) << "b = " << b;
}

INSTANTIATE_TEST_SUITE_P(AllTables, ProductTableTest, ::testing::ValuesIn(kTableFacts),
                         [](const auto& info) { return "table" + std::to_string(info.param.table); });

// The exact factor times 256 is 181.019, and 127 times that is 22989.45.
TEST(ProductTable, RoundsAgainstTheExactConstantNotItsValueIn256ths) {
    EXPECT_EQ(product_tables[0].high[127], 22989);  // 127 x 181 would be 22987
}

struct ProductCase {
    int table;
    int16_t x;
    int16_t expected;
};

class ProductTest : public ::testing::TestWithParam<ProductCase> {};

// x = -1 has high byte -1 and low byte 255: in table 0 that is -181 + 180 = -1. For table 2, 25343
// is 98 x 256 + 255, so 32767 + 333 = 33100, which wraps to -32436.
TEST_P(ProductTest, AddsTheTwoLookupsWithWrapAround) {
    const ProductCase& c = GetParam();
    EXPECT_EQ(product(c.table, c.x), c.expected) << "table " << c.table << ", x " << c.x;
}

INSTANTIATE_TEST_SUITE_P(Examples, ProductTest,
                         ::testing::Values(ProductCase{0, 1, 1}, ProductCase{0, 2, 1},
                                           ProductCase{0, 3, 2}, ProductCase{0, 256, 181},
                                           ProductCase{0, -256, -181}, ProductCase{0, -1, -1},
                                           ProductCase{0, 0, 0},
                                           // high entry clamped to 32767, plus low[255] wraps
                                           ProductCase{2, 25343, -32436},
                                           // clamped high entry, nothing to add
                                           ProductCase{18, 5120, 32767},
                                           ProductCase{8, 1000, 2563}));

struct HalfRoundCase {
    int16_t x;
    int16_t expected;
};

class HalfRoundTest : public ::testing::TestWithParam<HalfRoundCase> {};

// The results are (x + 1) >> 1 with an arithmetic shift, so -2 gives -1 and -3 gives -2 >> 1 = -1.
// Zero is the exception and must give -1, not 0.
TEST_P(HalfRoundTest, HalvesRoundingUpAndTurnsZeroIntoMinusOne) {
    EXPECT_EQ(half_round(GetParam().x), GetParam().expected) << "x = " << GetParam().x;
}

INSTANTIATE_TEST_SUITE_P(Examples, HalfRoundTest,
                         ::testing::Values(HalfRoundCase{0, -1}, HalfRoundCase{1, 1},
                                           HalfRoundCase{2, 1}, HalfRoundCase{3, 2},
                                           HalfRoundCase{-1, 0}, HalfRoundCase{-2, -1},
                                           HalfRoundCase{-3, -1},
                                           // x + 1 wraps before the shift
                                           HalfRoundCase{32767, -16384},
                                           HalfRoundCase{-32768, -16384}));

}  // namespace
