// decode_mcus on grey scenes of DC-only MCUs: the quantiser 8 makes each
// MCU's grey index (predictor + 128) >> 1, so every MCU written can be read
// back from the bitmap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/idct.h"
#include "tests/blocks/harness.h"

namespace {

using namespace blocks_test;

constexpr uint8_t kUnwritten = Picture::kSentinel;

// Differences 7 and -5 give predictors 7 and 2, grey indices 67 and 65, in 32
// bits: two MCUs that end on a byte boundary.
void two_mcus(BitWriter& w) {
    for (int16_t difference : {7, -5}) {
        w.dc(difference);
        w.eob();
    }
}

class McuDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scene();
        use_quantiser(0, 8);
    }

    void grey_scene(Picture& picture) {
        use_picture(picture, grey_frame());
        use_mcu_blocks();
    }

    // A 16 x 8 "444" picture shown in grey: only the luma is transformed, and
    // the colour components are read past as the decoder reads them.
    void grey_444_scene(Picture& picture) {
        use_picture(picture, colour_frame(1, 1), false, true);
        use_mcu_blocks();
    }

    void use_mcu_blocks() {
        blocks_.assign(frame_state.blocks_in_mcu, CoefBlock{});
        use_mcu_buffer(blocks_.data());
    }

    // Every pixel of MCU column c (8 columns, a one-MCU-row picture) holds indices[c].
    static void expect_mcu_columns(const Picture& picture, const std::vector<uint8_t>& indices) {
        for (int column = 0; column < picture.width(); ++column)
            for (int row = 0; row < picture.height(); ++row)
                ASSERT_EQ(picture.at(column, row), indices[column / 8]) << "column " << column << ", row " << row;
        EXPECT_EQ(picture.damage_outside(), "");
    }

    std::vector<CoefBlock> blocks_;
};

TEST_F(McuDriverTest, CountZeroStillResetsPredictorsAndBitReader) {
    Picture picture(32, 8);
    use_picture(picture, colour_frame(1, 1));
    use_mcu_blocks();
    const int16_t predictors[kMaxComponents] = {5, -6, 7, 0};
    set_predictors(predictors);
    feed_input({0x00, 0x00}, 0x04);
    EXPECT_EQ(decode_mcus(0), 0);
    EXPECT_EQ(block_state.dc_pred[0], 0);
    EXPECT_EQ(block_state.dc_pred[1], 0);
    EXPECT_EQ(block_state.dc_pred[2], 0);
    EXPECT_EQ(input_state.bit_mask, 0x80);
    EXPECT_EQ(input_state.pos, 0);
    expect_mcu_columns(picture, {kUnwritten, kUnwritten, kUnwritten, kUnwritten});
}

struct FailureCase {
    std::string name;
    void (*spoil_third_mcu)(BitWriter&);
    std::string error;
};

const FailureCase kFailureCases[] = {
    {"MisplacedMarker", [](BitWriter& w) { w.raw({0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0}); },
     "scene.jpg: Marker d9 shouldn't be here!\n"},
    {"EndOfFile", [](BitWriter&) {}, "Unexpected EOF scene.jpg...\n"},
    {"CorruptCode",
     [](BitWriter& w) {
         w.put(0xFFFF, 16);
         w.raw({0, 0, 0, 0, 0, 0, 0, 0});
     },
     "scene.jpg has corrupt data...\n"},
};

class McuFailureTest : public McuDriverTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(McuFailureTest, FailureInThirdMcuOutputsOnlyTheFirstTwo) {
    for (const bool fast_reader : {true, false}) {
        SCOPED_TRACE(fast_reader ? "word-at-a-time reader" : "bitwise reader");
        SetUp();
        use_word_reader(fast_reader);
        Picture picture(32, 8);
        grey_scene(picture);
        BitWriter w;
        two_mcus(w);
        GetParam().spoil_third_mcu(w);
        feed_input(w.finish());
        EXPECT_EQ(decode_mcus(4), -1);
        EXPECT_EQ(std::string(error_state.text), GetParam().error);
        expect_mcu_columns(picture, {67, 65, kUnwritten, kUnwritten});
        EXPECT_EQ(output_state.image_done, 0);
    }
    use_word_reader(true);
}

INSTANTIATE_TEST_SUITE_P(Cases, McuFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(McuDriverTest, ImageFinishedBeforeCountStopsAfterTheLastRow) {
    Picture picture(8, 8);
    grey_scene(picture);
    BitWriter w;
    w.dc(7);
    w.eob();
    w.raw({0xFF, 0xD9, 0, 0, 0, 0});  // reading on would report this marker
    feed_input(w.finish());
    EXPECT_EQ(decode_mcus(3), 0);
    EXPECT_EQ(error_state.flag, 0) << error_state.text;
    EXPECT_EQ(output_state.image_done, 1);
    expect_mcu_columns(picture, {67});
}

TEST_F(McuDriverTest, EachIntervalStartsPredictionAfresh) {
    Picture picture(32, 8);
    grey_scene(picture);
    BitWriter w;
    two_mcus(w);
    w.raw({0xFF, 0xD0});
    two_mcus(w);
    feed_input(w.finish());
    EXPECT_EQ(decode_mcus(2), 0);
    ASSERT_EQ(next_marker(), kRST0);  // the scan loop's step past the restart marker
    EXPECT_EQ(decode_mcus(2), 0);
    EXPECT_EQ(error_state.flag, 0) << error_state.text;
    expect_mcu_columns(picture, {67, 65, 67, 65});
    EXPECT_EQ(output_state.image_done, 1);
}

// With the grey option only the luma is transformed and shown, but every
// chroma block must still be read, or the second MCU would be decoded from
// the wrong bits.
TEST_F(McuDriverTest, GreyOptionOnColourFrameStillReadsEveryBlock) {
    Picture picture(16, 8);
    grey_444_scene(picture);
    keep_unshown_coefficients();
    BitWriter w;
    const int16_t luma[] = {7, -5}, cb[] = {4, 1}, cr[] = {-6, 2};
    for (int m = 0; m < 2; ++m) {
        w.dc(luma[m]);
        w.eob();
        w.dc(cb[m]);
        w.ac(0, 5);
        w.ac(3, -2);
        w.eob();
        w.dc(cr[m]);
        w.zrl();
        w.ac(4, 300);
        w.eob();
    }
    feed_input(w.finish());
    EXPECT_EQ(decode_mcus(2), 0);
    EXPECT_EQ(error_state.flag, 0) << error_state.text;
    expect_mcu_columns(picture, {67, 65});
    // The chroma blocks keep their coefficients, untransformed: the last
    // MCU's, or, where the transforms run in pairs, the first MCU's (one luma
    // block an MCU is odd, so two MCUs are decoded together, the second
    // beside the first).
    const int m = pair_idct_chosen() ? 0 : 1;
    const int16_t cb_dc[] = {4, 5}, cr_dc[] = {-6, -4};
    EXPECT_EQ(blocks_[1].v[0], cb_dc[m]);
    EXPECT_EQ(blocks_[1].v[1], 5);
    EXPECT_EQ(blocks_[1].v[2], -2);  // zigzag position 5
    EXPECT_EQ(blocks_[2].v[0], cr_dc[m]);
    EXPECT_EQ(blocks_[2].v[48], 300);  // zigzag position 21
}

// A colour component no one shows is read past without being stored: the
// reader must end each block at the same bit as when the coefficients are
// kept, and meet every fault there at the same place, with either reader.
struct UnreadCase {
    const char* name;
    void (*cb_block)(BitWriter&);  // the AC part of the first MCU's Cb block
};

const UnreadCase kUnreadCases[] = {
    {"RunsZerosAndValues",
     [](BitWriter& w) {
         w.ac(0, 5);
         w.ac(3, -2);
         w.zrl();
         w.ac(4, 300);
         w.ac(1, -1);
         w.eob();
     }},
    {"LongValuesAcrossWindows",
     [](BitWriter& w) {
         for (int i = 0; i < 30; ++i) w.ac(0, static_cast<int16_t>(i % 2 ? -1000 : 700));
         w.eob();
     }},
    {"StuffedBytes",
     [](BitWriter& w) {
         for (int i = 0; i < 6; ++i) w.ac(0, 32767);
         w.eob();
     }},
    {"RunPastTheLastCoefficient",
     [](BitWriter& w) {
         w.zrl();
         w.zrl();
         w.zrl();
         w.ac(15, 3);
     }},
    {"MisplacedMarker",
     [](BitWriter& w) {
         w.ac(0, 5);
         w.raw({0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0});
     }},
    {"EndOfFile", [](BitWriter& w) { w.ac(0, 5); }},
};

class UnreadComponentTest : public McuDriverTest, public ::testing::WithParamInterface<UnreadCase> {
protected:
    struct Outcome {
        int result;
        std::string error;
        uint16_t input_pos;
        uint8_t bit_mask;
        int16_t dc_pred[3];
        std::vector<uint8_t> pixels;
    };

    Outcome decode(bool unread, bool fast_reader) {
        SetUp();
        use_word_reader(fast_reader);
        Picture picture(16, 8);
        grey_444_scene(picture);
        if (!unread) keep_unshown_coefficients();
        BitWriter w;
        const int16_t luma[] = {7, -5}, cb[] = {4, 1}, cr[] = {-6, 2};
        for (int m = 0; m < 2; ++m) {
            w.dc(luma[m]);
            w.eob();
            w.dc(cb[m]);
            if (m == 0) GetParam().cb_block(w);
            else w.eob();
            w.dc(cr[m]);
            w.ac(2, -9);
            w.eob();
        }
        feed_input(w.finish());
        Outcome o;
        o.result = decode_mcus(2);
        o.error = error_state.text;
        o.input_pos = input_state.pos;
        o.bit_mask = input_state.bit_mask;
        for (int c = 0; c < 3; ++c) o.dc_pred[c] = block_state.dc_pred[c];
        for (int column = 0; column < picture.width(); ++column) o.pixels.push_back(picture.at(column, 0));
        use_word_reader(true);
        return o;
    }
};

TEST_P(UnreadComponentTest, ReadPastAsWhenKept) {
    for (const bool fast_reader : {true, false}) {
        SCOPED_TRACE(fast_reader ? "word-at-a-time reader" : "bitwise reader");
        const Outcome kept = decode(false, fast_reader);
        const Outcome unread = decode(true, fast_reader);
        EXPECT_EQ(unread.result, kept.result);
        EXPECT_EQ(unread.error, kept.error);
        EXPECT_EQ(unread.input_pos, kept.input_pos);
        EXPECT_EQ(unread.bit_mask, kept.bit_mask);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(unread.dc_pred[c], kept.dc_pred[c]) << "component " << c;
        EXPECT_EQ(unread.pixels, kept.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadComponentTest, ::testing::ValuesIn(kUnreadCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
