// Whole grey files of random blocks, long enough to cross several input
// fills and to hold stuffed bytes, decoded exactly: every pixel must be the
// grey index of its block's dequantised (16-bit) and transformed samples.
// Both bit readers are run, the word-at-a-time one and the bitwise one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream/byte_input.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"
#include "blocks/entropy.h"
#include "blocks/idct.h"

namespace {

// Builds a random one-component JPEG in memory, decodes it and compares the output pixel by pixel
// with a second calculation from the same coefficients. The generated blocks go two ways: through
// the encoder and decoder, and through expected_samples and grey_index, which work out what each
// block should show. Each case picks the size, the restart interval (0 for none), full or half
// scale and the bit reader. The reader is chosen through the global test_tuning, which must be set
// before decoding and is put back after each test.
struct ScanCase {
    std::string name;
    uint16_t width, height;
    uint16_t restart_interval;
    bool half;
    bool fast_reader;
};

// Blocks with a few AC coefficients, some with none (the one-value fill).
std::vector<Coefficients> random_blocks(int count, std::mt19937& random) {
    // The generator is captured by reference, so each draw advances it and the blocks differ from
    // one another.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Coefficients> blocks(count);
    for (Coefficients& b : blocks) {
        b.natural[0] = static_cast<int16_t>(pick(-1000, 1000));
        // Positions may repeat, a later value replacing an earlier one, so n is an upper limit on
        // the coefficients. With n = 0 the block has only its DC.
        for (int n = pick(0, 10); n > 0; --n) {
            const int value = pick(1, 300);
            b.natural[pick(1, 63)] = static_cast<int16_t>(pick(0, 1) ? value : -value);
        }
    }
    return blocks;
}

// The samples of one block as decode_block defines them.
CoefBlock expected_samples(const Coefficients& c, const std::array<uint16_t, 64>& q, bool half) {
    CoefBlock b{};
    bool any_ac = false;
    for (int i = 1; i < 64; ++i) any_ac = any_ac || c.natural[i] != 0;
    // Keeps the low 16 bits of the product: 300 x 255 = 76500 becomes 10964.
    auto dequantised = [&](int i) { return static_cast<int16_t>(c.natural[i] * q[i]); };
    if (!any_ac) {
        // With no AC every sample is the DC divided by 8, rounded down: 1000 gives 125 and -1
        // gives -1. At half scale only the top left 4 x 4 samples are filled.
        const int16_t v = static_cast<int16_t>(dequantised(0) >> 3);
        for (int i = 0; i < 64; ++i)
            if (!half || (i / 8 < 4 && i % 8 < 4)) b.v[i] = v;
        return b;
    }
    for (int i = 0; i < 64; ++i) {
        const bool low = i / 8 < 4 && i % 8 < 4;
        // At half scale the low 4 x 4 coefficients are divided by 8 before the transform and the
        // others dropped; at full scale all go in undivided.
        b.v[i] = !half ? dequantised(i) : low ? static_cast<int16_t>(dequantised(i) >> 3) : 0;
    }
    if (half) {
        idct_half(&b);
    } else {
        idct_full(&b);
    }
    return b;
}

// The sum is cut to 16 bits before it is clamped, so a sample of 32700 wraps to -32708 and shows
// as 0, not 127.
int grey_index(int16_t sample) {
    const int16_t v = static_cast<int16_t>(sample + 128);
    return (v < 0 ? 0 : v > 255 ? 255 : v) >> 1;
}

class ScanDecodingTest : public ::testing::TestWithParam<ScanCase> {
protected:
    // Runs even when an ASSERT leaves the test body early, so the chosen reader does not carry
    // over to the next test.
    void TearDown() override { test_tuning = DecodeTuning{}; }
};

TEST_P(ScanDecodingTest, EveryPixelIsExact) {
    const ScanCase& c = GetParam();
    // Seeded by the size alone, so cases of equal size decode the same blocks, with either reader.
    std::mt19937 random(c.width * 1000 + c.height);
    std::array<uint16_t, 64> q;
    for (int i = 0; i < 64; ++i) q[i] = static_cast<uint16_t>(1 + (i * 37) % 255);
    q[1] = 255;  // with coefficients up to 300, products leave 16 bits

    // Rounded up to whole blocks: 157 x 101 needs 20 x 13, the last ones partly outside the
    // picture.
    const int columns = (c.width + 7) / 8, rows = (c.height + 7) / 8;
    const std::vector<Coefficients> blocks = random_blocks(columns * rows, random);
    std::vector<Mcu> mcus;
    for (const Coefficients& b : blocks) mcus.push_back({b});
    JpegBuilder jpeg;
    jpeg.soi().dqt({quant_table_from_natural(0, q)}).dht(kStandardTables).sof0(c.width, c.height, grey_frame());
    if (c.restart_interval) jpeg.dri(c.restart_interval);
    jpeg.sos(grey_scan()).raw(encode_scan(standard_coding({1}), mcus, c.restart_interval)).eoi();
    ASSERT_GT(jpeg.bytes.size(), 2u * kInputBufferSize);

    test_tuning.word_reader = c.fast_reader;
    const DecodeOutcome outcome = decode_stream(jpeg, 0, c.half ? 1 : 0);
    ASSERT_NE(outcome.image, 0u) << outcome.message;
    const ImageCopy image = read_output_image(outcome.image);
    const int size = c.half ? 4 : 8;
    // An odd size rounds up: 203 x 117 becomes 102 x 59.
    const int width = c.half ? (c.width + 1) / 2 : c.width;
    const int height = c.half ? (c.height + 1) / 2 : c.height;
    ASSERT_EQ(image.header.width, width);
    ASSERT_EQ(image.header.height, height);
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            const CoefBlock samples = expected_samples(blocks[by * columns + bx], q, c.half);
            // Samples beyond the edge are skipped: at width 157 the last block starts at column
            // 152 and only 5 of its columns are compared. The samples keep a stride of 8 at half
            // scale too.
            for (int i = 0; i < size && by * size + i < height; ++i)
                for (int j = 0; j < size && bx * size + j < width; ++j)
                    ASSERT_EQ(image.at_line(bx * size + j, by * size + i), grey_index(samples.v[8 * i + j]))
                        << "block (" << bx << ", " << by << "), line " << i << ", column " << j;
        }
    }
    free_output_image(outcome.image);
}

// An interval of 5 divides the 20 blocks of a row, so restarts also fall at row ends; 7 does not
// divide 26, so there the intervals run across rows.
INSTANTIATE_TEST_SUITE_P(Files, ScanDecodingTest,
                         ::testing::Values(ScanCase{"Grey200x120", 200, 120, 0, false, true},
                                           ScanCase{"Grey200x120Bitwise", 200, 120, 0, false, false},
                                           ScanCase{"Grey157x101WithRestarts", 157, 101, 5, false, true},
                                           ScanCase{"Grey157x101WithRestartsBitwise", 157, 101, 5, false, false},
                                           ScanCase{"GreyHalf203x117", 203, 117, 0, true, true},
                                           ScanCase{"GreyHalf203x117WithRestartsBitwise", 203, 117, 7, true, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
