// Colour conversion and ordered dithering: ycc_to_index on its worked
// examples, the four dither tables from their rank matrices, and each colour
// routine's choice of chroma sample and dither offset for every pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/blocks/harness.h"
#include "output/dither.h"

namespace {

using namespace blocks_test;

// The three channels keep separate offsets because each is scaled to its own number of colour
// steps: the first position of the 8x8 table gives -1344, -1008 and -1612.
struct Offsets {
    int16_t red, green, blue;
};

Offsets offsets_at(const DitherTable& table, int line, int column) {
    const int i = line * table.w + column;
    return {table.red[i], table.green[i], table.blue[i]};
}

class ColourTest : public ::testing::Test {
protected:
    void SetUp() override { reset_scene(); }  // its colour frame makes the cube's index tables
};

// ---- ycc_to_index ----

struct YccCase {
    std::string name;
    // Samples are centred on zero: 0 is mid level and -128 is black. They may lie outside that
    // range, as the 300 below does.
    int16_t y, cb, cr;
    Offsets offsets;
    int16_t index;
};

// An index splits into 40 * red + 5 * green + blue, with 6 red, 8 green and 5 blue steps. So 96 is
// steps 2, 3, 1 and 142 is 3, 4, 2. The offsets of the first three rows are those of ranks 0, 32
// and 21 in dither_8x8, and the fourth row has rank 0 of dither_4x4. In the wrapping case 39 is 0,
// 7, 4: red falls to its lowest step while green and blue sit at their highest.
const YccCase kYccCases[] = {
    {"MidGreyAtLine0Column0", 0, 0, 0, {-1344, -1008, -1612}, 96},
    {"MidGreyAtLine0Column1", 0, 0, 0, {21, 16, 25}, 142},
    {"MidGreyAtLine7Column7", 0, 0, 0, {-448, -336, -537}, 97},
    {"MidGreyHalfAtLine0Column0", 0, 0, 0, {-1280, -960, -1536}, 97},
    {"RedClampsTo255", 0, 0, 127, {-1344, -1008, -1612}, 201},
    {"RedSumWrapsToZero", 300, 0, 127, {-1344, -1008, -1612}, 39},
    // red 128, green 86, blue clamped to 255
    {"CbDrivesGreenAndBlue", 0, 127, 0, {0, 0, 0}, 134},
};

// Needs the ColourTest set-up even though it writes no picture, because ycc_to_index works from
// the tables made there. WithParamInterface adds only the parameter, as ColourTest already derives
// from Test.
class YccToIndexTest : public ColourTest, public ::testing::WithParamInterface<YccCase> {};

TEST_P(YccToIndexTest, GivesTheWorkedIndex) {
    const YccCase& c = GetParam();
    EXPECT_EQ(ycc_to_index(c.y, c.cb, c.cr, c.offsets.red, c.offsets.green, c.offsets.blue), c.index);
}

INSTANTIATE_TEST_SUITE_P(Examples, YccToIndexTest, ::testing::ValuesIn(kYccCases),
                         [](const auto& info) { return info.param.name; });

// ---- dither tables ----

struct DitherCase {
    std::string name;
    const DitherTable* table;
    int w, h;
    // A rank is the position's place in the dither order: 0 gives the lowest offset and w * h - 1
    // the highest.
    std::vector<int> ranks;  // line by line
};

const DitherCase kDitherCases[] = {
    {"Dither8x8", &dither_8x8, 8, 8,
     {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
      6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
      49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21}},
    // Ranks 24, 31, 32, 67 and 69 occur twice, 34, 37, 39, 91 and 92 not at all.
    {"Dither16x8", &dither_16x8, 16, 8,
     {0,   64, 16,  80, 4,   68, 20,  84, 2,   66, 18,  82, 6,   70, 22,  86,
      96,  32, 112, 48, 100, 36, 116, 52, 98,  24, 114, 50, 102, 38, 118, 54,
      24,  88, 8,   72, 28,  32, 12,  76, 26,  90, 10,  74, 30,  94, 14,  78,
      120, 56, 104, 40, 124, 60, 108, 44, 122, 58, 106, 42, 126, 62, 110, 46,
      3,   67, 19,  83, 7,   71, 23,  87, 1,   65, 17,  81, 5,   69, 21,  85,
      99,  35, 119, 51, 103, 69, 115, 55, 97,  33, 113, 49, 101, 67, 117, 53,
      27,  31, 11,  75, 31,  95, 15,  79, 25,  89, 9,   73, 29,  93, 13,  77,
      123, 59, 107, 43, 127, 63, 111, 47, 121, 57, 105, 41, 125, 61, 109, 45}},
    {"Dither8x4", &dither_8x4, 8, 4,
     {0, 16, 4, 20, 1, 17, 5, 21, 24, 8, 28, 12, 25, 9, 29, 13,
      6, 22, 2, 18, 7, 23, 3, 19, 30, 14, 26, 10, 31, 15, 27, 11}},
    // Rank 3 occurs twice and rank 5 not at all.
    {"Dither4x4", &dither_4x4, 4, 4, {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 3}},
};

// Reads only the constant tables, so it has no scene to reset.
class DitherTableTest : public ::testing::TestWithParam<DitherCase> {};

TEST_P(DitherTableTest, OffsetsFollowTheRankMatrix) {
    const DitherCase& c = GetParam();
    // The sizes are fatal checks because the loop below indexes the table by the case's own w * h.
    // A smaller table would be read past its end.
    ASSERT_EQ(c.table->w, c.w);
    ASSERT_EQ(c.table->h, c.h);
    const int n = c.w * c.h;
    for (int p = 0; p < n; ++p) {
        // Centres the ranks on zero: with n = 64, rank 0 gives -63, rank 32 gives 1 and rank 63
        // gives 63. The term is odd, so no position has a zero offset before the division.
        const int rank_term = 2 * c.ranks[p] + 1 - n;
        // The divisors 6, 8 and 5 are the step counts of the channels, so more steps mean smaller
        // offsets. Division truncates toward zero: for rank 0 of 64, blue is -63 * 8192 / 320 =
        // -1612.8, stored as -1612. The product is formed in int, since 63 * 8192 does not fit 16
        // bits.
        EXPECT_EQ(c.table->red[p], rank_term * 8192 / (n * 6)) << "position " << p;
        EXPECT_EQ(c.table->green[p], rank_term * 8192 / (n * 8)) << "position " << p;
        EXPECT_EQ(c.table->blue[p], rank_term * 8192 / (n * 5)) << "position " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, DitherTableTest, ::testing::ValuesIn(kDitherCases),
                         [](const auto& info) { return info.param.name; });

struct OffsetLine {
    std::string name;
    const DitherTable* table;
    int line;
    // 'r' or 'g'; any other letter selects blue.
    char channel;
    // Must hold at least one value for each column of the table, as the test indexes it up to the
    // table's width.
    std::vector<int16_t> values;
};

// Literal offsets, which check the tables without going through the formula of the test above.
// Dither4x4RedLine3 has ranks 15, 7, 13 and 3, so its terms are 15, -1, 11 and -9, and times 8192
// / 96 they give 1280, -85, 938 and -768.
const OffsetLine kOffsetLines[] = {
    {"Dither8x8Red", &dither_8x8, 0, 'r', {-1344, 21, -1002, 362, -1258, 106, -917, 448}},
    {"Dither8x8Green", &dither_8x8, 0, 'g', {-1008, 16, -752, 272, -944, 80, -688, 336}},
    {"Dither8x8Blue", &dither_8x8, 0, 'b', {-1612, 25, -1203, 435, -1510, 128, -1100, 537}},
    {"Dither16x8Red", &dither_16x8, 0, 'r',
     {-1354, 10, -1013, 352, -1269, 96, -928, 437, -1312, 53, -970, 394, -1226, 138, -885, 480}},
    {"Dither8x4Red", &dither_8x4, 0, 'r', {-1322, 42, -981, 384, -1237, 128, -896, 469}},
    {"Dither4x4RedLine0", &dither_4x4, 0, 'r', {-1280, 85, -938, 426}},
    {"Dither4x4RedLine1", &dither_4x4, 1, 'r', {768, -597, 1109, -256}},
    {"Dither4x4RedLine2", &dither_4x4, 2, 'r', {-768, 597, -1109, 256}},
    {"Dither4x4RedLine3", &dither_4x4, 3, 'r', {1280, -85, 938, -768}},
};

class OffsetLineTest : public ::testing::TestWithParam<OffsetLine> {};

TEST_P(OffsetLineTest, MatchesTheListedOffsets) {
    const OffsetLine& c = GetParam();
    for (int column = 0; column < c.table->w; ++column) {
        const Offsets o = offsets_at(*c.table, c.line, column);
        const int16_t got = c.channel == 'r' ? o.red : c.channel == 'g' ? o.green : o.blue;
        EXPECT_EQ(got, c.values[column]) << "column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, OffsetLineTest, ::testing::ValuesIn(kOffsetLines),
                         [](const auto& info) { return info.param.name; });

// The end levels must stay solid: 239 is 5 * 40 + 7 * 5 + 4, the top step of the three channels,
// and 0 is the bottom one. An offset that moved either of them would show as speckles in plain
// white or black areas.
TEST_F(ColourTest, WhiteAndBlackIgnoreEveryDitherOffset) {
    for (const DitherTable* table : {&dither_8x8, &dither_16x8, &dither_8x4, &dither_4x4}) {
        for (int p = 0; p < table->w * table->h; ++p) {
            EXPECT_EQ(ycc_to_index(127, 0, 0, table->red[p], table->green[p], table->blue[p]), 239);
            EXPECT_EQ(ycc_to_index(-128, 0, 0, table->red[p], table->green[p], table->blue[p]), 0);
        }
    }
}

// ---- colour routines, one MCU ----

// How a layout picks chroma and dither offsets for MCU pixel (line, column).
struct ColourShape {
    const OutputShape* shape;
    // Right shifts from a pixel's place in the MCU to its chroma sample: 0 gives each pixel its
    // own sample, 1 shares a sample between two neighbours in that direction.
    int chroma_line_shift, chroma_column_shift;
    const DitherTable* dither;
    int dither_lines;  // the dither line is line mod this
    bool turned = false;  // "440": the table is read at (column, line)
};

const ColourShape kColourShapes[] = {
    {&k444Full, 0, 0, &dither_8x8, 8}, {&k422Full, 0, 1, &dither_16x8, 8}, {&k411Full, 1, 1, &dither_8x8, 8},
    {&k444Half, 0, 0, &dither_4x4, 4}, {&k422Half, 0, 1, &dither_8x4, 4},  {&k411Half, 1, 1, &dither_8x8, 4},
    {&k440Full, 1, 0, &dither_16x8, 16, true}, {&k440Half, 1, 0, &dither_8x4, 8, true},
};

// Runs the shape's routine on a picture of exactly one MCU.
class OneMcu {
public:
    // Keeps a reference to the shape, so the shape must outlive this object. The blocks are
    // value-initialised and start at zero, which a test may use as mid grey without filling them.
    explicit OneMcu(const OutputShape& shape)
        : shape_(shape), picture_(shape.mcu_width, shape.mcu_height), blocks_(shape.blocks()) {
        // Makes picture_ the output target before run() hands its origin to the routine.
        use_picture(picture_, shape);
    }
    std::vector<CoefBlock>& blocks() { return blocks_; }
    // Two lookups are needed because an MCU may hold several luma blocks: the shape names first
    // the block, then the index inside it.
    int16_t luma(int line, int column) const {
        return blocks_[shape_.luma_block(line, column)].v[shape_.luma_index(line, column)];
    }
    void run() { shape_.routine(picture_.origin(), blocks_.data()); }
    // The index written for MCU pixel (line, column), line 0 at the top.
    int at(int line, int column) const { return picture_.at(column, shape_.mcu_height - 1 - line); }
    std::string damage_outside() const { return picture_.damage_outside(); }

private:
    const OutputShape& shape_;
    Picture picture_;
    std::vector<CoefBlock> blocks_;
};

// Covers the eight layouts with one body; what differs between them comes from the ColourShape
// parameter.
class ColourRoutineTest : public ColourTest, public ::testing::WithParamInterface<ColourShape> {};

// Samples a little beyond -128..127, as the transform gives them, and far
// beyond, where products and sums wrap at 16 bits before the clamp.
TEST_P(ColourRoutineTest, EachPixelUsesItsChromaSampleAndDitherPosition) {
    const ColourShape& c = GetParam();
    const OutputShape& shape = *c.shape;
    // A fixed seed repeats the same samples on each run with the same library, so a failure can be
    // reproduced.
    std::srand(1234);
    for (const int limit : {160, 4000}) {
        OneMcu mcu(shape);
        // Gives values from -limit to limit: for 160, rand() % 321 - 160.
        for (CoefBlock& block : mcu.blocks())
            for (int16_t& v : block.v) v = static_cast<int16_t>(std::rand() % (2 * limit + 1) - limit);
        // The chroma references below point into this copy, so they do not depend on what the
        // routine does to its own blocks.
        const std::vector<CoefBlock> before = mcu.blocks();
        // Cb follows directly after the luma blocks, and Cr comes after Cb.
        const CoefBlock& cb = before[shape.luma_blocks];
        const CoefBlock& cr = before[shape.luma_blocks + 1];
        std::vector<int> expected;
        for (int line = 0; line < shape.mcu_height; ++line) {
            for (int column = 0; column < shape.mcu_width; ++column) {
                const int chroma = 8 * (line >> c.chroma_line_shift) + (column >> c.chroma_column_shift);
                const Offsets o = c.turned ? offsets_at(*c.dither, column, line)
                                           : offsets_at(*c.dither, line % c.dither_lines, column % c.dither->w);
                // The expected indices are worked out before run(), because luma() reads the very
                // blocks that the routine is given.
                expected.push_back(
                    ycc_to_index(mcu.luma(line, column), cb.v[chroma], cr.v[chroma], o.red, o.green, o.blue));
            }
        }
        mcu.run();
        int i = 0;
        for (int line = 0; line < shape.mcu_height; ++line)
            for (int column = 0; column < shape.mcu_width; ++column, ++i)
                EXPECT_EQ(mcu.at(line, column), expected[i])
                    << "samples up to " << limit << ", line " << line << ", column " << column;
        // An empty string means that nothing around the picture was written.
        EXPECT_EQ(mcu.damage_outside(), "");
        // The picture is a single MCU, so one call must already complete the image.
        EXPECT_EQ(output_state.image_done, 1);
    }
}

TEST_P(ColourRoutineTest, WhiteAndBlackAreTheCubeCorners) {
    const OutputShape& shape = *GetParam().shape;
    for (const auto& [y, index] : {std::pair<int16_t, int>{127, 239}, {-128, 0}}) {
        OneMcu mcu(shape);
        // Luma blocks get the level and the two chroma blocks 0, which leaves the pixel without
        // colour.
        for (int b = 0; b < shape.blocks(); ++b)
            for (int16_t& v : mcu.blocks()[b].v) v = b < shape.luma_blocks ? y : 0;
        mcu.run();
        for (int line = 0; line < shape.mcu_height; ++line)
            for (int column = 0; column < shape.mcu_width; ++column)
                ASSERT_EQ(mcu.at(line, column), index) << "y " << y << ", line " << line << ", column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColourRoutineTest, ::testing::ValuesIn(kColourShapes),
                         [](const auto& info) { return std::string(info.param.shape->name); });

struct MidGreyCase {
    const OutputShape* shape;
    // The counts must add up to the pixels of the MCU, since the test compares the whole map.
    std::map<int, int> counts;  // index -> pixels
    std::vector<std::vector<int>> pixels;  // {line, column, index}
};

// Mid grey falls between two cube entries, and the sign of the offset decides which one a pixel
// gets. In the 8x8 table ranks 32 to 63 give 142 on 32 pixels, ranks 1 to 31 give 97, and rank 0
// alone is low enough to drop blue one step further, to 96. k411Full holds that table four times,
// hence 4, 128 and 124.
const MidGreyCase kMidGreyCases[] = {
    {&k444Full, {{96, 1}, {142, 32}, {97, 31}}, {{0, 0, 96}, {0, 1, 142}, {7, 7, 97}}},
    {&k411Full, {{96, 4}, {142, 128}, {97, 124}}, {{0, 0, 96}, {0, 8, 96}, {8, 0, 96}, {8, 8, 96}}},
    {&k444Half, {{97, 8}, {142, 8}}, {{0, 0, 97}}},
    {&k422Half, {{97, 16}, {142, 16}}, {}},
    {&k411Half, {{96, 2}, {142, 32}, {97, 30}}, {{0, 0, 96}, {4, 0, 96}}},
    // The "422" patterns turned: every pixel keeps a position of its own.
    {&k440Full, {{96, 1}, {142, 64}, {97, 63}}, {{0, 0, 96}}},
    {&k440Half, {{97, 16}, {142, 16}}, {}},
};

class MidGreyTest : public ColourTest, public ::testing::WithParamInterface<MidGreyCase> {};

TEST_P(MidGreyTest, DithersBetweenTheTwoNearestCubeEntries) {
    const MidGreyCase& c = GetParam();
    OneMcu mcu(*c.shape);
    mcu.run();  // the blocks are all zero: mid grey
    std::map<int, int> counts;
    for (int line = 0; line < c.shape->mcu_height; ++line)
        for (int column = 0; column < c.shape->mcu_width; ++column) ++counts[mcu.at(line, column)];
    // Comparing the maps also catches an index that the case does not list, not just a wrong
    // count.
    EXPECT_EQ(counts, c.counts);
    for (const std::vector<int>& p : c.pixels) EXPECT_EQ(mcu.at(p[0], p[1]), p[2]) << "line " << p[0] << ", column " << p[1];
}

INSTANTIATE_TEST_SUITE_P(Layouts, MidGreyTest, ::testing::ValuesIn(kMidGreyCases),
                         [](const auto& info) { return std::string(info.param.shape->name); });

// ---- RGB-coded frames ----

// Component identifiers R, G and B, and no JFIF segment: the colours themselves.
const std::vector<FrameComponent> kRgbFrame{{'R', 1, 1, 0}, {'G', 1, 1, 0}, {'B', 1, 1, 0}};

// Each channel goes to its own band with the dither offset of its position,
// as a grey pixel of that value would: the matrix is not applied.
TEST_F(ColourTest, RgbCodedPixelsTakeTheirOwnBands) {
    // Both sizes share one body. The half-size form writes 4x4 pixels, yet its samples still lie
    // in rows of eight.
    std::srand(99);
    struct Form {
        OutputRoutine routine;
        const DitherTable* table;
        int size;
    };
    for (const auto& [routine, table, size] : {Form{output_rgb, &dither_8x8, 8}, Form{output_rgb_half, &dither_4x4, 4}}) {
        for (const int limit : {160, 4000}) {
            Picture picture(size, size);
            // The frame has to be set up before the routine runs; the last argument is true only
            // for the 4x4 form.
            use_picture(picture, kRgbFrame, size == 4);
            std::vector<CoefBlock> blocks(3);
            for (CoefBlock& block : blocks)
                for (int16_t& v : block.v) v = static_cast<int16_t>(std::rand() % (2 * limit + 1) - limit);
            const std::vector<CoefBlock> before = blocks;
            routine(picture.origin(), blocks.data());
            for (int line = 0; line < size; ++line)
                for (int column = 0; column < size; ++column) {
                    // The row stride stays 8 for the 4x4 form, which therefore uses only the top
                    // left quarter of a block.
                    const int k = 8 * line + column;
                    const Offsets o = offsets_at(*table, line, column);
                    auto as_grey = [&](int c) { return ycc_to_index(before[c].v[k], 0, 0, o.red, o.green, o.blue); };
                    // Takes one channel's step from each grey index. If the three greys were 142,
                    // 97 and 201, red gives 142 / 40 * 40 = 120, green 97 % 40 / 5 * 5 = 15 and
                    // blue 201 % 5 = 1, so 136 is expected.
                    const int expected = as_grey(0) / 40 * 40 + as_grey(1) % 40 / 5 * 5 + as_grey(2) % 5;
                    ASSERT_EQ(picture.at(column, size - 1 - line), expected)
                        << "samples up to " << limit << ", line " << line << ", column " << column;
                }
        }
    }
}

// Grey output of an RGB-coded frame: 0.299 R + 0.587 G + 0.114 B, each
// colour clamped first.
TEST_F(ColourTest, RgbCodedPixelsInGreyShowTheirLuminance) {
    struct Case {
        int16_t r, g, b;
        int index;
    };
    // Here an index is half the luminance. Full red alone has 0.299 * 255 = 76, giving 38. In the
    // last row red clamps to 0 while green and blue are 168, so 0.701 * 168 = 118 gives 59.
    // Without the clamp, -900 would pull the sum below zero.
    const Case cases[] = {
        {0, 0, 0, 64},         {-128, -128, -128, 0}, {127, 127, 127, 127}, {127, -128, -128, 38},
        {-128, 127, -128, 75}, {-128, -128, 127, 14}, {500, 500, 500, 127}, {-900, 40, 40, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << ", " << c.g << ", " << c.b);
        Picture picture(8, 8);
        use_picture(picture, kRgbFrame, false, true);
        std::vector<CoefBlock> blocks(3);
        // Filling whole blocks with one colour makes the result independent of position, so a
        // single pixel is enough to check.
        for (int k = 0; k < 64; ++k) {
            blocks[0].v[k] = c.r;
            blocks[1].v[k] = c.g;
            blocks[2].v[k] = c.b;
        }
        output_rgb(picture.origin(), blocks.data());
        EXPECT_EQ(picture.at(3, 4), c.index);
    }
}

}  // namespace
