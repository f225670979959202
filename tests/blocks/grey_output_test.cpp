// Grey mapping, the two block writers with their clipping, and whole
// pictures driven MCU by MCU through the output routines, which checks the
// advance of the position, the progress calls and the end of the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blocks/harness.h"

namespace {

using namespace blocks_test;

// A sample and the grey index that grey_map_block must turn it into. The index is (sample + 128)
// >> 1, held to 0..127: -1 gives 127 >> 1 = 63, 1 gives 129 >> 1 = 64, and 300 gives 428 >> 1 =
// 214, which is cut to 127.
struct GreyCase {
    int16_t sample;
    int16_t index;
};

class GreyMapTest : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyMapTest, MapsClampedSampleToHalfLevel) {
    CoefBlock block;
    // The whole block gets the same sample, so a position that is skipped or treated differently
    // shows up by its index in the loop below.
    for (int16_t& v : block.v) v = GetParam().sample;
    grey_map_block(&block);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block.v[i], GetParam().index) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(Samples, GreyMapTest,
                         ::testing::Values(GreyCase{-128, 0}, GreyCase{0, 64}, GreyCase{127, 127},
                                           GreyCase{-1, 63}, GreyCase{1, 64}, GreyCase{-129, 0},
                                           GreyCase{128, 127}, GreyCase{-200, 0}, GreyCase{300, 127},
                                           // s + 128 is a 16-bit sum and wraps negative
                                           GreyCase{32767, 0}, GreyCase{-32768, 0}));

// The values 0..63 keep the two outcomes apart. The mapped ones run from 128 >> 1 = 64 (i = 0) to
// 155 >> 1 = 77 (i = 27), so no mapped result can pass for an entry that was left alone.
TEST(GreyMapHalf, MapsOnlyTheLowQuarter) {
    CoefBlock block;
    for (int i = 0; i < 64; ++i) block.v[i] = static_cast<int16_t>(i);
    grey_map_block_half(&block);
    for (int i = 0; i < 64; ++i) {
        const bool mapped = i / 8 < 4 && i % 8 < 4;
        EXPECT_EQ(block.v[i], mapped ? (i + 128) >> 1 : i) << "index " << i;
    }
}

// ---- block writers ----

struct WriterCase {
    std::string name;
    bool half;
    int width, height;
    // The picture column of the block's left edge and the picture row of its lowest row. Picture
    // rows count upwards, so block row 0 lands on row y + size - 1 and a negative y cuts off the
    // bottom of the block.
    int x, y;
    // With size 8 and y = -3, block rows 0-4 land on picture rows 4-0 and rows 5-7 fall below row
    // 0, so rows is 5. With x = 8 in a width of 13, columns 8-12 remain, so cols is 5.
    int rows, cols;  // block rows (from the top) and columns that land in the picture
};

const WriterCase kWriterCases[] = {
    {"Whole13x13", false, 13, 13, 0, 5, 8, 8},
    {"RightEdge13x13", false, 13, 13, 8, 5, 8, 5},
    {"BottomEdge13x13", false, 13, 13, 0, -3, 5, 8},
    {"Corner13x13", false, 13, 13, 8, -3, 5, 5},
    {"BottomEdge13x7", false, 13, 7, 0, -1, 7, 8},
    {"Corner13x7", false, 13, 7, 8, -1, 7, 5},
    {"OnePixelHigh", false, 13, 1, 0, -7, 1, 8},
    {"WhollyBelowRowZero", false, 13, 13, 0, -8, 0, 0},
    {"FarBelowRowZero", false, 13, 13, 8, -40, 0, 0},
    {"WhollyRightOfThePicture", false, 13, 13, 16, 5, 0, 0},
    {"HalfWhole7x7", true, 7, 7, 0, 3, 4, 4},
    {"HalfRightEdge7x7", true, 7, 7, 4, 3, 4, 3},
    {"HalfBottomEdge7x7", true, 7, 7, 0, -1, 3, 4},
    {"HalfCorner7x7", true, 7, 7, 4, -1, 3, 3},
    {"HalfRightEdge7x4", true, 7, 4, 4, 0, 4, 3},
    {"HalfOnePixelHigh", true, 7, 1, 0, -3, 1, 4},
    {"HalfWhollyBelowRowZero", true, 7, 7, 0, -4, 0, 0},
};

class WriteBlockTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriteBlockTest, WritesTopRowsAndLeftColumnsThatFit) {
    const WriterCase& c = GetParam();
    reset_scene();
    Picture picture(c.width, c.height);
    // Only the output size and position state matter here. The half cases read a frame of twice
    // the picture's size, so that halving gives c.width by c.height again.
    use_picture(picture, grey_frame(), c.half);
    const int size = c.half ? 4 : 8;
    CoefBlock block;
    // The low byte is the value's own index and the high byte is 1, so the check below also shows
    // that just the low byte reaches the bitmap. Entries outside the low quarter of a half block
    // hold 0x77, which is above 63 and so cannot be mistaken for an expected value.
    for (int i = 0; i < 64; ++i) block.v[i] = static_cast<int16_t>(i / 8 < size && i % 8 < size ? 0x100 + i : 0x77);
    if (c.half) {
        write_block_half(picture.origin(), &block, c.x, c.y);
    } else {
        write_block(picture.origin(), &block, c.x, c.y);
    }
    for (int row = 0; row < c.height; ++row) {
        for (int column = 0; column < c.width; ++column) {
            // Inverts the placement: for y = 5 and size 8, picture row 12 holds block row 0 and
            // row 5 holds block row 7. Values outside 0..rows-1 mean that the block does not reach
            // this row.
            const int i = c.y + size - 1 - row;  // block row on this picture row
            const int j = column - c.x;
            const bool written = i >= 0 && i < c.rows && j >= 0 && j < c.cols;
            // The index is 8 * i + j for half blocks too, since their 4 x 4 values keep the row
            // step of 8. Pixels the block does not cover must still hold the sentinel.
            EXPECT_EQ(picture.at(column, row), written ? (8 * i + j) & 0xFF : Picture::kSentinel)
                << "column " << column << ", row " << row;
        }
    }
    EXPECT_EQ(picture.damage_outside(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteBlockTest, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return info.param.name; });

// ---- whole pictures ----

struct PictureCase {
    std::string name;
    const OutputShape* shape;
    int width, height;  // output size
    // The width rounded up to whole MCUs: 13 becomes 16 with MCUs 8 wide, and 20 becomes 32 with
    // MCUs 16 wide.
    int32_t padded_width;
    // The height minus the MCU height, the row where the top MCU row has its lowest line. It is
    // negative when one MCU row is taller than the picture: 7 - 8 = -1.
    int32_t start_y;
    // A call carries the position after the step down, so 13 lines start at 5 and report -3
    // although rows 4-0 are still to come. The MCU row that ends the picture reports nothing,
    // which is why pictures of a single MCU row expect an empty list.
    std::vector<ProgressCall> progress;
};

const PictureCase kPictureCases[] = {
    {"Grey13x13", &kGreyFull, 13, 13, 16, 5, {{-3, 13}}},
    {"GreyHalf13x13", &kGreyHalf, 7, 7, 8, 3, {{-1, 7}}},
    {"Grey13x7", &kGreyFull, 13, 7, 16, -1, {}},
    {"GreyHalf13x7", &kGreyHalf, 7, 4, 8, 0, {}},
    {"GreyOnePixelHigh", &kGreyFull, 13, 1, 16, -7, {}},
    {"GreyMultipleOf8", &kGreyFull, 16, 16, 16, 8, {{0, 16}}},
    {"444In13x13", &k444Full, 13, 13, 16, 5, {{-3, 13}}},
    {"444HalfIn7x7", &k444Half, 7, 7, 8, 3, {{-1, 7}}},
    {"422Width20", &k422Full, 20, 13, 32, 5, {{-3, 13}}},
    {"422HalfWidth10", &k422Half, 10, 7, 16, 3, {{-1, 7}}},
    {"411Height20", &k411Full, 20, 20, 32, 4, {{-12, 20}}},
    {"411HalfHeight10", &k411Half, 10, 10, 16, 2, {{-6, 10}}},
    {"440Height20", &k440Full, 13, 20, 16, 4, {{-12, 20}}},
    {"440HalfHeight10", &k440Half, 7, 10, 8, 2, {{-6, 10}}},
};

// Every luma block gets its own grey index, so the bitmap shows where each
// block of each MCU went. The colour frames are shown in grey here, so their
// routines show the luma.
class OutputPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(OutputPictureTest, FillsEveryPixelFromItsMcuAndEndsAfterTheLastRow) {
    const PictureCase& c = GetParam();
    const OutputShape& shape = *c.shape;
    reset_scene();
    Picture picture(c.width, c.height);
    use_picture(picture, shape, true);
    ASSERT_EQ(output_state.padded_width, c.padded_width);
    ASSERT_EQ(output_state.out_y, c.start_y);
    const int mcus_per_row = c.padded_width / shape.mcu_width;
    // Rounds up, so that a partly filled last MCU row is driven as well: 13 lines of 8-line MCUs
    // give (13 + 7) / 8 = 2 rows.
    const int mcu_rows = (c.height + shape.mcu_height - 1) / shape.mcu_height;
    // Starts at 1 and numbers the luma blocks through all MCUs. The largest case has 4 MCUs of 4
    // blocks and ends at 16, far below the limit of 127, so no two blocks are clamped to the same
    // index.
    auto index_of = [&](int mcu, int block) { return 1 + shape.luma_blocks * mcu + block; };

    std::vector<CoefBlock> blocks(shape.blocks());
    for (int m = 0; m < mcus_per_row * mcu_rows; ++m) {
        // Checked before each MCU, so together with the check after the loop it pins the end of
        // the picture to the very last MCU.
        ASSERT_EQ(output_state.image_done, 0) << "done before MCU " << m;
        for (int b = 0; b < shape.blocks(); ++b)
            for (int16_t& v : blocks[b].v) v = b < shape.luma_blocks ? sample_for_grey_index(index_of(m, b)) : 0x5555;
        shape.routine(picture.origin(), blocks.data());
    }
    EXPECT_EQ(output_state.image_done, 1);
    EXPECT_EQ(progress_calls(), c.progress);

    // A further scan of the frame still hands MCUs over; they land below the
    // picture, write nothing and report no progress.
    place_output(output_state.out_x, output_state.out_y);
    for (int m = 0; m < mcus_per_row; ++m) shape.routine(picture.origin(), blocks.data());
    EXPECT_EQ(output_state.image_done, 1);
    EXPECT_EQ(progress_calls(), c.progress);

    for (int line = 0; line < c.height; ++line) {
        for (int column = 0; column < c.width; ++column) {
            const int mcu = line / shape.mcu_height * mcus_per_row + column / shape.mcu_width;
            const int block = shape.luma_block(line % shape.mcu_height, column % shape.mcu_width);
            // Lines count from the top but the bitmap's rows from the bottom, hence the flip.
            ASSERT_EQ(picture.at(column, c.height - 1 - line), index_of(mcu, block))
                << "line " << line << " from the top, column " << column;
        }
    }
    EXPECT_EQ(picture.damage_outside(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputPictureTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
