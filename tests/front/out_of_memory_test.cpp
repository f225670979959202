// Every allocation of one decode, made to fail in turn: each ends with
// "out of memory...\n", returns 0, leaves no block behind, and the next
// decode gets its blocks afresh.
#include <gtest/gtest.h>

#include "platform/memory.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"

namespace {

// Allocations in order: input buffer, comment, the DC table's symbols,
// lengths and codes, the same for the AC table, the MCU blocks, the bitmap.
const char* const kAllocations[] = {"input buffer",  "comment",      "DC symbols", "DC code lengths",
                                    "DC codes",      "AC symbols",   "AC code lengths", "AC codes",
                                    "MCU blocks",    "OutputImage"};
constexpr int kAllocationCount = 10;

JpegBuilder picture() {
    JpegBuilder jpeg;
    jpeg.soi().com("comment").dqt({flat_quant_table(0, 1), flat_quant_table(1, 1)}).dht({kDcLuminance, kAcLuminance});
    jpeg.sof0(16, 16, colour_frame(2, 2)).sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    std::vector<ComponentCoding> coding{{4, kDcLuminance, kAcLuminance}, {1, kDcLuminance, kAcLuminance},
                                        {1, kDcLuminance, kAcLuminance}};
    return jpeg.raw(encode_scan(coding, flat_mcus(1, 6, {80}))).eoi();
}

class OutOfMemory : public ::testing::Test {
protected:
    void TearDown() override { fail_allocation(0); }
};

TEST_F(OutOfMemory, EachAllocationOfADecodeCanFail) {
    DecodeOutcome first = decode_stream(picture());
    ASSERT_NE(first.image, 0u) << first.message;
    ImageCopy expected = read_output_image(first.image);
    free_output_image(first.image);
    const BlockCounts settled = live_blocks();

    for (int n = 1; n <= kAllocationCount; ++n) {
        SCOPED_TRACE(kAllocations[n - 1]);
        fail_allocation(n);
        DecodeOutcome out = decode_stream(picture());
        fail_allocation(0);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, "out of memory...\n");
        EXPECT_EQ(live_global_blocks(), settled.global);

        DecodeOutcome again = decode_stream(picture());
        ASSERT_NE(again.image, 0u) << again.message;
        EXPECT_EQ(read_output_image(again.image).pixels, expected.pixels);
        free_output_image(again.image);
        EXPECT_EQ(live_blocks(), settled);
    }
}

TEST_F(OutOfMemory, ADecodeMakesNoFurtherAllocation) {
    fail_allocation(kAllocationCount + 1);
    DecodeOutcome out = decode_stream(picture());
    EXPECT_NE(out.image, 0u) << out.message;
    free_output_image(out.image);
}

TEST_F(OutOfMemory, EveryDecodeReusesTheSameLocalBlocks) {
    free_output_image(decode_stream(picture()).image);
    const BlockCounts settled = live_blocks();
    for (int i = 0; i < 3; ++i) {
        DecodeOutcome out = decode_stream(picture());
        free_output_image(out.image);
        EXPECT_EQ(live_blocks(), settled);
    }
}

}  // namespace

// A frame of one scan per component needs its coefficient store as well,
// the decode's last allocation.
TEST_F(OutOfMemory, TheCoefficientStoreCanFail) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(16, 16, colour_frame(1, 1));
    for (uint8_t id : {1, 2, 3}) jpeg.sos({{id, 0, 0}}).raw(encode_scan(standard_coding({1}), flat_mcus(4, 1, {80})));
    jpeg.eoi();
    const int globals = live_global_blocks();
    fail_allocation(kAllocationCount + 1);
    DecodeOutcome out = decode_stream(jpeg);
    fail_allocation(0);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, "out of memory...\n");
    EXPECT_EQ(live_global_blocks(), globals);
    DecodeOutcome again = decode_stream(jpeg);
    EXPECT_NE(again.image, 0u) << again.message;
    free_output_image(again.image);
    EXPECT_EQ(live_global_blocks(), globals);
}
