// What the extended mode refuses, and how: each kind it does not show gets
// a message naming it, where the baseline decoder reports the frame marker
// as misplaced; and the segments only this mode reads (DAC) are checked
// before anything is stored.
#include <gtest/gtest.h>

#include <string>

#include "decoder/decoder.h"
#include "platform/memory.h"
#include "stream/tables.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/jpeg_builder.h"

namespace {

DecodeOutcome decode_extended(const JpegBuilder& jpeg) {
    TempFile file(jpeg.bytes);
    DecodeOptions options = decode_options();
    options.extended = true;
    DecodeOutcome outcome;
    outcome.path = file.path;
    outcome.image = decode_jpeg_file(file.path.c_str(), options);
    outcome.message = decoder_error_text();
    return outcome;
}

// A frame and no scan: a picture whose pixels were never written, where the
// frame is taken.
JpegBuilder frame_of(uint8_t marker, uint8_t precision = 8) {
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1)}).dht(kStandardTables);
    jpeg.sof(marker, 16, 8, grey_frame(), precision).eoi();
    return jpeg;
}

TEST(ExtendedMode, RefusedKindsAreNamedWhereTheBaselineDecoderSaysMisplaced) {
    struct Case {
        uint8_t marker;
        uint8_t precision;
        const char* extended_message;  // "%s" is the file
    };
    const Case cases[] = {
        {0xC3, 8, "%s is a lossless JPEG, which WinKVT does not show...\n"},
        {0xC7, 8, "%s is a lossless JPEG, which WinKVT does not show...\n"},
        {0xCB, 8, "%s is a lossless JPEG, which WinKVT does not show...\n"},
        {0xCF, 8, "%s is a lossless JPEG, which WinKVT does not show...\n"},
        {0xC5, 8, "%s is a hierarchical JPEG, which WinKVT does not show...\n"},
        {0xCE, 8, "%s is a hierarchical JPEG, which WinKVT does not show...\n"},
        {0xDE, 8, "%s is a hierarchical JPEG, which WinKVT does not show...\n"},
        {0xF7, 8, "%s is a JPEG-LS file, which WinKVT does not show...\n"},
        {0xC1, 12, "%s is a 12-bit JPEG, which WinKVT does not show...\n"},
        {0xC2, 12, "%s is a 12-bit JPEG, which WinKVT does not show...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.marker) << " precision " << std::dec << int(c.precision));
        const JpegBuilder jpeg = frame_of(c.marker, c.precision);
        const DecodeOutcome extended = decode_extended(jpeg);
        EXPECT_EQ(extended.image, 0u);
        std::string expected = c.extended_message;
        expected.replace(expected.find("%s"), 2, extended.path);
        EXPECT_EQ(extended.message, expected);

        char misplaced[8];
        std::snprintf(misplaced, sizeof misplaced, "%2x", c.marker);
        const DecodeOutcome baseline = decode_stream(jpeg);
        EXPECT_EQ(baseline.image, 0u);
        EXPECT_EQ(baseline.message, baseline.path + ": Marker " + misplaced + " shouldn't be here!\n");
    }
}

// A baseline frame of 12-bit precision is not a baseline frame at all; the
// baseline decoder never looked at the precision and still does not.
TEST(ExtendedMode, OnlyTheExtendedModeLooksAtTheBaselineFramesPrecision) {
    const JpegBuilder jpeg = frame_of(0xC0, 12);
    const DecodeOutcome baseline = decode_stream(jpeg);
    EXPECT_NE(baseline.image, 0u) << baseline.message;
    free_output_image(baseline.image);
    const DecodeOutcome extended = decode_extended(jpeg);
    EXPECT_EQ(extended.image, 0u);
    EXPECT_EQ(extended.message, extended.path + " is a 12-bit JPEG, which WinKVT does not show...\n");
}

TEST(ExtendedMode, DacSegmentsAreCheckedBeforeAnythingIsStored) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* message;  // after the file name; nullptr: the picture decodes
    };
    const Case cases[] = {
        {"DC 1 bounds 2..7, AC 3 Kx 40", {0x01, 0x72, 0x13, 40}, nullptr},
        {"class 2", {0x20, 0x10}, " has a funny table number...\n"},
        {"table 4", {0x04, 0x10}, " has a funny table number...\n"},
        {"L above U", {0x00, 0x23}, " has corrupt data...\n"},
        {"Kx 0", {0x10, 0}, " has corrupt data...\n"},
        {"Kx 64", {0x10, 64}, " has corrupt data...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg;
        jpeg.soi().dac(c.payload).dqt({flat_quant_table(0, 1)}).dht(kStandardTables);
        jpeg.sof0(16, 8, grey_frame()).eoi();
        const DecodeOutcome out = decode_extended(jpeg);
        if (!c.message) {
            EXPECT_NE(out.image, 0u) << out.message;
            EXPECT_EQ(table_state.arith_dc_lower[1], 2);
            EXPECT_EQ(table_state.arith_dc_upper[1], 7);
            EXPECT_EQ(table_state.arith_ac_kx[3], 40);
            EXPECT_EQ(table_state.arith_ac_kx[0], 5);  // the defaults elsewhere
            EXPECT_EQ(table_state.arith_dc_upper[0], 1);
        } else {
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, out.path + c.message);
        }
        free_output_image(out.image);
        // The baseline decoder passes over the segment whatever it holds.
        const DecodeOutcome baseline = decode_stream(jpeg);
        EXPECT_NE(baseline.image, 0u) << baseline.message;
        free_output_image(baseline.image);
    }
}

}  // namespace
