// Frame header, scan header and the restart-interval loop.
#include <gtest/gtest.h>

#include "platform/memory.h"
#include "blocks/block_state.h"
#include "stream/frame.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"

namespace {

// SOI, tables, the frame header and EOI: the frame's geometry without a scan.
DecodeOutcome decode_frame(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame,
                           uint8_t grey = 0, uint8_t half = 0) {
    // The picture has tables and a frame header but no scan, which the decoder still answers with
    // an image. What the caller gets is therefore the state left by the frame header alone, read
    // from frame_state after the call.
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(width, height, frame).eoi().raw({0});
    DecodeOutcome out = decode_stream(jpeg, grey, half);
    // The image is released here, yet out.image keeps its old value. Callers may compare it with 0
    // to see whether the frame was taken, but must not read pixels through it. Rejected frames
    // pass through here too, with a handle of 0.
    free_output_image(out.image);
    return out;
}

// Sizes are rounded up to whole MCUs, not just whole blocks. For 100 x 75 with luma 2x2 an MCU
// covers 16 x 16 pixels, giving 7 x 5 = 35 MCUs and 14 x 10 blocks. With luma 1x2 a height of 70
// needs 9 block rows, but MCUs are two blocks high, so 10 are counted. The 4000 x 3000 photo has
// 250 x 188 = 47000 MCUs, which a signed 16-bit count could not hold.
TEST(FrameHeader, GeometryOfEachLayout) {
    struct Case {
        const char* name;
        uint16_t width, height;
        std::vector<FrameComponent> frame;
        const char* layout;
        uint16_t block_cols, block_rows;
        uint32_t mcu_count;
        uint16_t blocks_in_mcu;
        // One entry per component in frame order; the length of the list is also the expected
        // component count.
        std::vector<uint8_t> blocks_per_mcu;
    };
    // All three components share the same factors, so dividing by the smallest leaves 1x1 each and
    // an MCU of 8 x 8 pixels: 13 x 10 = 130 MCUs of three blocks, not 35 of twelve.
    const std::vector<FrameComponent> all_2x2{{1, 2, 2, 0}, {2, 2, 2, 1}, {3, 2, 2, 1}};
    const Case cases[] = {
        {"411", 100, 75, colour_frame(2, 2), "411", 14, 10, 35, 6, {4, 1, 1}},
        {"422", 100, 75, colour_frame(2, 1), "422", 14, 10, 70, 4, {2, 1, 1}},
        {"grey", 100, 75, grey_frame(), " Y ", 13, 10, 130, 1, {1}},
        {"444", 100, 75, colour_frame(1, 1), "444", 13, 10, 130, 3, {1, 1, 1}},
        {"Y 1x2 is 440", 100, 75, colour_frame(1, 2), "440", 13, 10, 65, 4, {2, 1, 1}},
        {"440 with odd block rows", 100, 70, colour_frame(1, 2), "440", 13, 10, 65, 4, {2, 1, 1}},
        {"440 of one block", 1, 1, colour_frame(1, 2), "440", 1, 2, 1, 4, {2, 1, 1}},
        // Factors count relative to the smallest.
        {"all 2x2 counts as 444", 100, 75, all_2x2, "444", 13, 10, 130, 3, {1, 1, 1}},
        {"Y 4x2, chroma 2x2 counts as 422", 100, 75, {{1, 4, 2, 0}, {2, 2, 2, 1}, {3, 2, 2, 1}}, "422", 14, 10, 70, 4,
         {2, 1, 1}},
        // One block per MCU, every block in raster order, odd counts too.
        {"grey 2x2", 100, 75, grey_frame(2, 2), " Y ", 13, 10, 130, 1, {1}},
        {"grey 3x1", 100, 75, grey_frame(3, 1), " Y ", 13, 10, 130, 1, {1}},
        {"grey 2x2 of 3 x 3 blocks", 20, 20, grey_frame(2, 2), " Y ", 3, 3, 9, 1, {1}},
        {"411 of one block", 8, 8, colour_frame(2, 2), "411", 2, 2, 1, 6, {4, 1, 1}},
        {"422 of one block", 1, 1, colour_frame(2, 1), "422", 2, 1, 1, 4, {2, 1, 1}},
        {"411 photo beyond 32767 MCUs", 4000, 3000, colour_frame(2, 2), "411", 500, 376, 47000, 6, {4, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The half option is set for every row, yet the expected counts stay those of the full
        // picture: grey 100 x 75 is still 13 x 10 blocks.
        DecodeOutcome out = decode_frame(c.width, c.height, c.frame, 0, 255);
        ASSERT_NE(out.image, 0u) << out.message;
        EXPECT_STREQ(decoded_layout_name(), c.layout);
        EXPECT_EQ(frame_state.block_cols, c.block_cols);
        EXPECT_EQ(frame_state.block_rows, c.block_rows);
        EXPECT_EQ(frame_state.mcu_count, c.mcu_count);
        EXPECT_EQ(frame_state.blocks_in_mcu, c.blocks_in_mcu);
        // Each block takes 128 bytes, room for 64 coefficients of 16 bits, so a "411" MCU needs 6
        // x 128 = 768. The buffer must outlive the decode and the release of the image, or its
        // size could not be asked for here.
        EXPECT_EQ(LocalSize(block_state.mcu_blocks_handle), c.blocks_in_mcu * 128);
        // A wrong count ends the test here, before the loop compares entries the frame may not
        // have filled.
        ASSERT_EQ(frame_state.component_count, c.blocks_per_mcu.size());
        for (size_t i = 0; i < c.blocks_per_mcu.size(); ++i) EXPECT_EQ(frame_state.components[i].blocks_per_mcu, c.blocks_per_mcu[i]);
    }
}

// The identifiers are neither consecutive nor ascending and the table selectors differ from the
// component positions, so a decoder that sorted the components or stored an index in place of the
// value read would be caught.
TEST(FrameHeader, ComponentsAreStoredAsRead) {
    DecodeOutcome out = decode_frame(640, 480, {{7, 2, 1, 2}, {9, 1, 1, 3}, {4, 1, 1, 0}});
    ASSERT_NE(out.image, 0u);
    EXPECT_EQ(frame_state.image_width, 640);
    EXPECT_EQ(frame_state.image_height, 480);
    const uint8_t expected[3][4] = {{7, 2, 1, 2}, {9, 1, 1, 3}, {4, 1, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame_state.components[i].component_id, expected[i][0]);
        EXPECT_EQ(frame_state.components[i].h_samp, expected[i][1]);
        EXPECT_EQ(frame_state.components[i].v_samp, expected[i][2]);
        EXPECT_EQ(frame_state.components[i].quant_selector, expected[i][3]);
    }
}

// Neither the segment's length nor the sample precision is looked at.
TEST(FrameHeader, LengthAndPrecisionAreNotChecked) {
    JpegBuilder precision = picture_start();
    precision.sof(kSOF0, 24, 16, grey_frame(), 12).eoi().raw({0});
    JpegBuilder length = picture_start();
    // The declared length is 0 although nine payload bytes follow: precision, height 16, width 24,
    // one component, then its identifier, factors and table. Height comes before width in a frame
    // header. The component loop has to run on the component count, since the length would give it
    // nothing to read.
    length.segment_with_length(kSOF0, 0, {8, 0, 16, 0, 24, 1, 1, 0x11, 0}).eoi().raw({0});
    for (const JpegBuilder* jpeg : {&precision, &length}) {
        DecodeOutcome out = decode_stream(*jpeg);
        ASSERT_NE(out.image, 0u) << out.message;
        EXPECT_EQ(decoded_width(), 24);
        EXPECT_EQ(decoded_height(), 16);
        free_output_image(out.image);
    }
}

// Grey output is set either by the option or by a frame of one component. For a colour file shown
// grey the layout stays "422", because the chroma blocks still sit in the scan data and must be
// decoded to reach the next luma block; only their transform is left out. RGB-coded files are the
// exception, covered by RgbCodingFromTheSegmentsAndIdentifiers.
TEST(FrameHeader, GreyOptionTransformsOnlyTheFirstComponent) {
    struct Case {
        const char* name;
        std::vector<FrameComponent> frame;
        uint8_t grey;
        uint8_t grey_output;
        std::vector<uint8_t> transformed;
        const char* layout;
    };
    const Case cases[] = {
        {"colour", colour_frame(2, 1), 0, 0, {1, 1, 1}, "422"},
        {"colour shown grey", colour_frame(2, 1), 1, 1, {1, 0, 0}, "422"},
        {"grey file", grey_frame(), 0, 1, {1}, " Y "},
        {"grey file, grey option", grey_frame(), 1, 1, {1}, " Y "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(decode_frame(32, 16, c.frame, c.grey).image, 0u);
        EXPECT_EQ(frame_state.grey_output, c.grey_output);
        EXPECT_STREQ(decoded_layout_name(), c.layout);
        for (size_t i = 0; i < c.transformed.size(); ++i) EXPECT_EQ(frame_state.components[i].transform_component, c.transformed[i]);
    }
}

// The layout is judged by the shape of the ratios, not only by the number of blocks: luma 4x1 has
// four blocks like 2x2 and is still refused. Luma 3x2 over chroma 2x1 fails because 3 / 2 is not
// whole. Factors of 0 are refused for grey as well, though other grey factors have no effect on
// the geometry. The identifiers 'R', 'G', 'B' turn an otherwise valid 2x2 layout into a refused
// one.
TEST(FrameHeader, UnsupportedFramesAreRejected) {
    struct Case {
        const char* name;
        std::vector<FrameComponent> frame;
        const char* message;
    };
    const char* video = " has a funny video format...\n";
    const Case cases[] = {
        {"no component", {}, video},
        {"two components", {{1, 1, 1, 0}, {2, 1, 1, 0}}, video},
        {"four components", {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}, video},
        {"five components", {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}, video},
        {"block counts 4, 2, 1", {{1, 2, 2, 0}, {2, 2, 1, 1}, {3, 1, 1, 1}}, video},
        {"block counts 1, 2, 1", {{1, 1, 1, 0}, {2, 1, 2, 1}, {3, 1, 1, 1}}, video},
        {"Y 2x3, chroma 1x2: block counts 3, 1, 1", {{1, 2, 3, 0}, {2, 1, 2, 1}, {3, 1, 2, 1}}, video},
        {"Y 3x2, chroma 2x1: not a multiple", {{1, 3, 2, 0}, {2, 2, 1, 1}, {3, 2, 1, 1}}, video},
        {"Y 4x1, chroma 1x1", {{1, 4, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, video},
        {"Y 1x4, chroma 1x1", {{1, 1, 4, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}, video},
        {"chroma 2x2 over Y 1x1", {{1, 1, 1, 0}, {2, 2, 2, 1}, {3, 2, 2, 1}}, video},
        {"RGB-coded with green and blue halved", {{'R', 2, 2, 0}, {'G', 1, 1, 1}, {'B', 1, 1, 1}}, video},
        {"horizontal factor 0", {{1, 2, 2, 0}, {2, 0, 1, 1}, {3, 1, 1, 1}}, video},
        {"vertical factor 0", {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 0, 1}}, video},
        {"grey with factor 0", {{1, 0, 1, 0}}, video},
        {"quantisation table 4", {{1, 2, 2, 0}, {2, 1, 1, 4}, {3, 1, 1, 1}}, " has a funny table number...\n"},
        {"grey with quantisation table 255", {{1, 1, 1, 255}}, " has a funny table number...\n"},
    };
    // Counted before the first case and compared after the last, so a global block left behind by
    // any refused frame shows up in the final check.
    int globals = live_global_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOutcome out = decode_frame(100, 75, c.frame);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, out.path + c.message);
    }
    EXPECT_EQ(live_global_blocks(), globals);
}

// Most cases fail on the scan header itself. A scan of one component out of three is legal at that
// point, since the others may follow in scans of their own, so that fault can only be told once
// the walk reaches the end of the picture.
TEST(ScanHeader, ScansTheDecoderCannotUseAreRejected) {
    struct Case {
        const char* name;
        std::vector<FrameComponent> frame;
        std::vector<ScanComponent> scan;
        const char* message;
    };
    const Case cases[] = {
        {"selector not in the frame", colour_frame(2, 2), {{1, 0, 0}, {2, 1, 1}, {4, 1, 1}},
         " has a funny scan component...\n"},
        {"grey selector not in the frame", grey_frame(), {{0, 0, 0}}, " has a funny scan component...\n"},
        {"five scan components", colour_frame(1, 1), {{1, 0, 0}, {2, 1, 1}, {3, 1, 1}, {1, 0, 0}, {2, 0, 0}},
         " has a funny scan component...\n"},
        {"DC table 4", colour_frame(1, 1), {{1, 0, 0}, {2, 4, 1}, {3, 1, 1}}, " has a funny table number...\n"},
        {"AC table 4", grey_frame(), {{1, 0, 4}}, " has a funny table number...\n"},
        {"AC table 15", colour_frame(1, 1), {{1, 0, 0}, {2, 1, 1}, {3, 1, 15}}, " has a funny table number...\n"},
        {"one component of three", colour_frame(2, 1), {{1, 0, 0}}, " has a component without data...\n"},
        {"no component", grey_frame(), {}, " has a funny scan component...\n"},
        {"a component twice", colour_frame(1, 1), {{1, 0, 0}, {1, 0, 0}, {3, 1, 1}},
         " has a component scanned twice...\n"},
    };
    int globals = live_global_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg = picture_start();
        // The zero bytes stand in for entropy-coded data, and EOI closes the file. The case whose
        // header is accepted can thus get through its scan and fail for the missing components
        // rather than for an unexpected end of file.
        jpeg.sof0(16, 16, c.frame).sos(c.scan).raw(Bytes(512, 0)).eoi();
        DecodeOutcome out = decode_stream(jpeg);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, out.path + c.message);
    }
    EXPECT_EQ(live_global_blocks(), globals);
}

// The scan header names components by identifier, but the decoder keeps their position in the
// frame: identifiers 5, 6 and 7 become 0, 1 and 2. DC and AC selectors are mixed so that swapping
// the two halves of the selector byte would be noticed in the first two components.
TEST(ScanHeader, SelectorsAndTablesByScanPosition) {
    JpegBuilder jpeg = picture_start();
    std::vector<FrameComponent> frame{{5, 1, 1, 0}, {6, 1, 1, 1}, {7, 1, 1, 1}};
    jpeg.sof0(8, 8, frame).sos({{5, 1, 0}, {6, 0, 1}, {7, 1, 1}});
    // The coding must follow the selectors in the scan header above: selector 0 is the luminance
    // table and 1 the chrominance table, for DC and AC separately. Blocks written with other
    // tables would not decode as intended.
    std::vector<ComponentCoding> coding{{1, kDcChrominance, kAcLuminance},
                                        {1, kDcLuminance, kAcChrominance},
                                        {1, kDcChrominance, kAcChrominance}};
    jpeg.raw(encode_scan(coding, {{dc_only(8), dc_only(0), dc_only(0)}})).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    EXPECT_EQ(scan_state.scan_component_count, 3);
    // The columns are the component's position in the frame, its DC table and its AC table.
    const uint8_t expected[3][3] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scan_state.scan_components[i], expected[i][0]);
        EXPECT_EQ(scan_state.dc_table_selector[i], expected[i][1]);
        EXPECT_EQ(scan_state.ac_table_selector[i], expected[i][2]);
    }
    free_output_image(out.image);
}

// Restart intervals in grey pictures of 7 x 5 MCUs (35) and 13 x 10 (130).
// Each interval is encoded on its own (DC prediction from 0), with DC 16 x
// its number in every block, and joined with the markers each case gives.
struct RestartCase {
    const char* name;
    int mcus_per_row, mcu_rows;
    // The value written to the DRI segment. It is kept apart from interval_sizes, which says how
    // many MCUs are really written, so that a case can make the two disagree.
    uint16_t interval;
    std::vector<int> interval_sizes;
    std::vector<uint8_t> markers;  // written after each interval but the last; 0 = none
    // Only the middle of the text; the test puts the file name and a colon before it and a newline
    // after it.
    const char* message;           // nullptr: decodes
};

std::vector<uint8_t> rst_sequence(int count) {
    std::vector<uint8_t> codes;
    // The codes run D0 to D7 and start again: a count of 12 gives D0 to D7, then D0 to D3.
    for (int i = 0; i < count; ++i) codes.push_back(static_cast<uint8_t>(0xD0 + i % 8));
    return codes;
}

// A marker is due only between intervals, so 30 MCUs in tens take two markers, and an interval as
// large as the scan takes none. In the case with a missing marker the data of the third interval
// is passed over while seeking, so D2 turns up where D1 is due. In the case of the ninth marker D8
// is the code after D7, and the decoder must expect D0 instead of counting on.
TEST(DecodeScan, RestartMarkersBetweenIntervals) {
    const RestartCase cases[] = {
        {"35 MCUs in intervals of 10", 7, 5, 10, {10, 10, 10, 5}, {0xD0, 0xD1, 0xD2}, nullptr},
        {"30 MCUs in intervals of 10", 6, 5, 10, {10, 10, 10}, {0xD0, 0xD1}, nullptr},
        {"130 MCUs: RST7 wraps to RST0", 13, 10, 10, std::vector<int>(13, 10), rst_sequence(12), nullptr},
        {"interval larger than the scan", 7, 5, 50, {35}, {}, nullptr},
        {"interval equal to the scan", 7, 5, 35, {35}, {}, nullptr},
        {"every MCU its own interval", 7, 5, 1, std::vector<int>(35, 1), rst_sequence(34), nullptr},
        {"first marker wrong", 7, 5, 10, {10, 10, 10, 5}, {0xD1, 0xD1, 0xD2}, "RST d0 expected. Got d1 instead!"},
        {"marker of the partial interval wrong", 7, 5, 10, {10, 10, 10, 5}, {0xD0, 0xD1, 0xD0},
         "RST d2 expected. Got d0 instead!"},
        {"ninth marker is RST0 again", 13, 10, 10, std::vector<int>(13, 10),
         {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8}, "RST d0 expected. Got d8 instead!"},
        {"data ends early and EOI follows", 7, 5, 10, {10, 10}, {0xD0}, "RST d1 expected. Got d9 instead!"},
        {"a marker that is no RST", 7, 5, 10, {10, 10, 10, 5}, {0xD0, 0xC4, 0xD2}, "RST d1 expected. Got c4 instead!"},
        {"marker missing", 7, 5, 10, {10, 10, 10, 5}, {0xD0, 0, 0xD2}, "RST d1 expected. Got d2 instead!"},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg = picture_start();
        jpeg.sof0(static_cast<uint16_t>(8 * c.mcus_per_row), static_cast<uint16_t>(8 * c.mcu_rows), grey_frame());
        jpeg.dri(c.interval).sos(grey_scan());
        std::vector<int> interval_of_mcu;
        for (size_t i = 0; i < c.interval_sizes.size(); ++i) {
            // Every interval is a separate call, so its DC prediction begins at 0 and its last
            // byte is padded, as a restart requires. A single call for all the MCUs without an
            // interval would carry the prediction across the markers.
            jpeg.raw(encode_scan(standard_coding({1}), flat_mcus(c.interval_sizes[i], 1, {static_cast<int16_t>(16 * i)})));
            if (i < c.markers.size() && c.markers[i] != 0) jpeg.marker(c.markers[i]);
            // Records for each MCU which interval it came from. With sizes 10, 10, 10 and 5 the
            // list holds ten 0s, ten 1s, ten 2s and five 3s, which gives the expected grey level
            // below.
            interval_of_mcu.insert(interval_of_mcu.end(), c.interval_sizes[i], static_cast<int>(i));
        }
        jpeg.eoi();
        DecodeOutcome out = decode_stream(jpeg);
        if (c.message) {
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, out.path + ": " + c.message + "\n");
            // A refused picture has no image to read or to release.
            continue;
        }
        ASSERT_NE(out.image, 0u) << out.message;
        ImageCopy image = read_output_image(out.image);
        for (size_t m = 0; m < interval_of_mcu.size(); ++m) {
            int x = static_cast<int>(m) % c.mcus_per_row * 8, line = static_cast<int>(m) / c.mcus_per_row * 8;
            // A DC of 16 x i raises the block by 2 x i above 128, and the output holds half of
            // that, 64 + i. If the prediction were not reset at a marker, the third interval would
            // decode to 16 + 32 = 48 and show 67 instead of 66.
            EXPECT_EQ(image.at_line(x + 7, line + 7), 64 + interval_of_mcu[m]) << "MCU " << m;
        }
        free_output_image(out.image);
    }
}

// Tables whose codes are all ones (DC category 0 is "1", EOB is "1"): four
// blocks make one byte FF, so every interval of four MCUs is the stuffed
// pair FF 00 alone, first and last byte at once.
TEST(DecodeScan, IntervalsThatAreOneStuffedByte) {
    // Two codes of one bit: "0" stands for the first value and "1" for the second. The second is
    // category 0 here and end of block in the AC table, so a flat block costs two bits, both ones.
    const HuffmanSpec dc{0x00, {2}, {1, 0}};
    const HuffmanSpec ac{0x10, {2}, {0x01, 0x00}};
    Bytes interval = encode_scan({{1, dc, ac}}, flat_mcus(4, 1));
    // The rest of the test depends on this exact pair, so it stops here if the encoder pads or
    // stuffs differently.
    ASSERT_EQ(interval, (Bytes{0xFF, 0x00}));
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1)}).dht({dc, ac}).sof0(96, 8, grey_frame()).dri(4).sos(grey_scan());
    // Twelve MCUs make three intervals, with no marker after the third. Each FF 00 stands directly
    // against an FF that begins a marker, so the decoder must consume the stuffed zero with its FF
    // before it looks for RST or EOI.
    jpeg.raw(interval).rst(0).raw(interval).rst(1).raw(interval).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    for (int x = 0; x < 96; x += 8) EXPECT_EQ(image.at(x, 0), 64) << "column " << x;
    free_output_image(out.image);
}

// Between intervals the marker is sought from wherever the data stopped:
// unused bytes, stuffed pairs and fill bytes in front of it are passed over.
TEST(DecodeScan, BytesBeforeARestartMarkerArePassedOver) {
    Bytes interval = encode_scan(standard_coding({1}), flat_mcus(2, 1, {80}));
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(48, 8, grey_frame()).dri(2).sos(grey_scan());
    // The first gap holds a stray byte, a stuffed pair, another stray byte and three fill bytes.
    // Taking FF 00 for a marker would report a wrong RST, and stopping at the first fill byte
    // would miss the code behind it.
    jpeg.raw(interval).raw({0x12, 0xFF, 0x00, 0x34}).fill(3).rst(0).raw(interval).fill(1).rst(1).raw(interval).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    for (int x = 0; x < 48; x += 8) EXPECT_EQ(image.at(x, 0), (128 + 10) >> 1) << "column " << x;
    free_output_image(out.image);
}

// The frame is 96 x 80 with MCUs of 16 x 16, so 6 x 5 = 30 MCUs end exactly on an interval
// boundary. A decoder that expected a marker after each full interval would fail on the file
// without the extra RST2.
TEST(DecodeScan, NoMarkerIsReadAfterTheLastInterval) {
    // 30 MCUs in intervals of 10: an RST2 after the last interval is one
    // marker too many, and the walk finds it out of place.
    std::vector<FrameComponent> frame = colour_frame(2, 2);
    std::vector<ComponentCoding> coding = standard_coding({4, 1, 1});
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(96, 80, frame).dri(10).sos(colour_scan());
    jpeg.raw(encode_scan(coding, flat_mcus(30, 6), 10));
    // The copy is taken before either ending is added, because eoi() and rst() append to the
    // builder they are called on. Both files thus share the same bytes up to the end of the scan.
    JpegBuilder without = jpeg;
    DecodeOutcome ok = decode_stream(without.eoi());
    EXPECT_NE(ok.image, 0u) << ok.message;
    free_output_image(ok.image);
    DecodeOutcome extra = decode_stream(jpeg.rst(2).eoi());
    EXPECT_EQ(extra.image, 0u);
    EXPECT_EQ(extra.message, extra.path + ": Marker d2 shouldn't be here!\n");
}

// The frame needs 35 MCUs and the file stops after the first ten, with neither RST0 nor EOI. The
// search for the marker must end at the end of the file, and with its own message; had EOI
// followed, the complaint would be about the wrong marker.
TEST(DecodeScan, EndOfFileWhileSeekingARestartMarker) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(100, 75, colour_frame(2, 2)).dri(10).sos(colour_scan());
    jpeg.raw(encode_scan(standard_coding({4, 1, 1}), flat_mcus(10, 6)));
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, "Unexpected EOF " + out.path + "...\n");
}

}  // namespace

namespace {

// 256 x 129 grey MCUs (33024, more than a 16-bit signed counter holds), in
// intervals of 1000: every MCU is decoded, to the last one.
TEST(DecodeScan, PictureOfMoreThan32767McusDecodesToTheEnd) {
    const int mcus = 256 * 129;
    std::vector<Mcu> data = flat_mcus(mcus, 1);
    // Only the last MCU differs from the flat grey, so a count that wraps or stops early leaves
    // its corner without the expected value. It lies in a short final interval: 33 intervals of
    // 1000 leave 24 MCUs.
    data.back() = {dc_only(800)};
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(256 * 8, 129 * 8, grey_frame()).dri(1000).sos(grey_scan());
    jpeg.raw(encode_scan(standard_coding({1}), data, 1000)).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    EXPECT_EQ(frame_state.mcu_count, static_cast<uint32_t>(mcus));
    ImageCopy image = read_output_image(out.image);
    EXPECT_EQ(image.at_line(0, 0), 64);
    // Row 0 of at() is the bottom line of the picture, while at_line() counts from the top. A DC
    // of 800 adds 100, so the pixel is 228 >> 1 = 114.
    EXPECT_EQ(image.at(256 * 8 - 1, 0), (128 + 100) >> 1);  // the last MCU, bottom right
    // The last MCU covers columns 2040 to 2047; column 2039 belongs to its left neighbour and must
    // still be plain grey.
    EXPECT_EQ(image.at(256 * 8 - 9, 0), 64);
    free_output_image(out.image);
}

// A scan after the picture is complete changes nothing, and the walk goes
// on to EOI past its data.
TEST(DecodeScan, ScanAfterACompletedPictureLeavesIt) {
    // The second scan would darken the picture to (128 - 10) >> 1 = 59, while the first gives 69,
    // so the values below tell which one was kept. This leniency is shown for a frame of one
    // component; in the three-component frames of EveryComponentExactlyOnce a repeated component
    // stops the decoding.
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(16, 8, grey_frame()).sos(grey_scan()).raw(encode_scan(standard_coding({1}), flat_mcus(2, 1, {80})));
    jpeg.sos(grey_scan()).raw(encode_scan(standard_coding({1}), flat_mcus(2, 1, {-80}))).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    EXPECT_EQ(image.at(0, 0), (128 + 10) >> 1);
    EXPECT_EQ(image.at(15, 7), (128 + 10) >> 1);
    free_output_image(out.image);
}

}  // namespace

namespace {

// The size is passed in because the segments contain zero bytes, at which a plain string
// conversion would end: the JFIF text would shrink from 14 bytes to 4.
Bytes text_bytes(const char* text, size_t size) { return Bytes(text, text + size); }

// "Adobe", version 100, two flag words, the transform.
Bytes adobe_segment(uint8_t transform) {
    // These 11 bytes put the transform at offset 11, so a complete segment has 12 bytes. The case
    // with a 7-byte segment ends after the version.
    Bytes b = text_bytes("Adobe\x00\x64\x00\x00\x00\x00", 11);
    b.push_back(transform);
    return b;
}
const Bytes kJfif = text_bytes("JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);

}  // namespace

// A JFIF segment means YCbCr; without one an Adobe segment's transform
// decides, and without either the identifiers 'R', 'G', 'B'. Other APPn
// segments are not looked at, nor is an Adobe segment too short for its
// transform.
TEST(FrameHeader, RgbCodingFromTheSegmentsAndIdentifiers) {
    struct Case {
        const char* name;
        // The number n of the APPn marker with its payload, written in this order ahead of the
        // frame header.
        std::vector<std::pair<uint8_t, Bytes>> segments;
        std::vector<uint8_t> ids;
        uint8_t rgb;
    };
    const std::vector<uint8_t> rgb_ids{'R', 'G', 'B'}, ycc_ids{1, 2, 3};
    // The cases set the sources against each other: JFIF overrules both the identifiers and an
    // Adobe transform of 0, and a complete Adobe segment overrules the identifiers. A segment in
    // the wrong APPn or one cut short counts as absent, so the identifiers decide again.
    const Case cases[] = {
        {"no segment, ids 1 2 3", {}, ycc_ids, 0},
        {"no segment, ids R G B", {}, rgb_ids, 1},
        {"JFIF, ids R G B", {{0, kJfif}}, rgb_ids, 0},
        {"Adobe transform 0, ids 1 2 3", {{14, adobe_segment(0)}}, ycc_ids, 1},
        {"Adobe transform 1, ids R G B", {{14, adobe_segment(1)}}, rgb_ids, 0},
        {"Adobe transform 2", {{14, adobe_segment(2)}}, ycc_ids, 0},
        {"JFIF before Adobe transform 0", {{0, kJfif}, {14, adobe_segment(0)}}, ycc_ids, 0},
        {"Adobe transform 0 in APP13", {{13, adobe_segment(0)}}, ycc_ids, 0},
        {"Adobe segment cut before its transform", {{14, text_bytes("Adobe\x00\x64", 7)}}, rgb_ids, 1},
        {"JFIF in APP1", {{1, kJfif}}, rgb_ids, 1},
    };
    for (const Case& c : cases) {
        for (uint8_t grey : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << (grey ? ", grey" : ""));
            JpegBuilder jpeg = picture_start();
            for (const auto& [n, payload] : c.segments) jpeg.app(n, payload);
            jpeg.sof0(16, 16, {{c.ids[0], 1, 1, 0}, {c.ids[1], 1, 1, 1}, {c.ids[2], 1, 1, 1}}).eoi().raw({0});
            DecodeOutcome out = decode_stream(jpeg, grey);
            ASSERT_NE(out.image, 0u) << out.message;
            free_output_image(out.image);
            EXPECT_EQ(frame_state.rgb_coded, c.rgb);
            EXPECT_STREQ(decoded_layout_name(), "444");
            // Grey output of RGB needs all three colours.
            EXPECT_EQ(frame_state.components[2].transform_component, grey && !c.rgb ? 0 : 1);
        }
    }
    // The next file starts afresh.
    JpegBuilder plain = picture_start();
    // The last case above ended with RGB coding on. A file with neither segment nor RGB
    // identifiers must bring it back to 0, which fails if the flag is not cleared between files.
    plain.sof0(16, 16, colour_frame(1, 1)).eoi().raw({0});
    DecodeOutcome out = decode_stream(plain);
    free_output_image(out.image);
    EXPECT_EQ(frame_state.rgb_coded, 0);
}

// Scans that leave a component without data, or carry one twice, stop the
// decoding; nothing of the picture is returned. A 16 x 16 "444" frame, every
// scan coded with the luminance tables.
TEST(ScanHeader, EveryComponentExactlyOnce) {
    // A 16 x 16 component at 1x1 has four blocks, so a scan of one component carries four MCUs of
    // one block. The interleaved data below has four MCUs of three blocks.
    const Bytes one = encode_scan(standard_coding({1}), flat_mcus(4, 1, {80}));
    const ComponentCoding luminance{1, kDcLuminance, kAcLuminance};
    const Bytes all = encode_scan({luminance, luminance, luminance}, flat_mcus(4, 3, {80}));
    // Selects table 0 for both DC and AC in every component, which is why the data for all three
    // is coded with the luminance tables.
    auto scan = [](std::initializer_list<uint8_t> ids) {
        std::vector<ScanComponent> s;
        for (uint8_t id : ids) s.push_back({id, 0, 0});
        return s;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::vector<ScanComponent>, Bytes>> scans;
        const char* message;  // nullptr: decodes
    };
    const Case cases[] = {
        {"one scan per component", {{scan({1}), one}, {scan({2}), one}, {scan({3}), one}}, nullptr},
        {"Cr first", {{scan({3}), one}, {scan({1}), one}, {scan({2}), one}}, nullptr},
        {"two of three", {{scan({1}), one}, {scan({3}), one}}, " has a component without data...\n"},
        {"one twice", {{scan({1}), one}, {scan({1}), one}, {scan({2}), one}, {scan({3}), one}},
         " has a component scanned twice...\n"},
        {"a scan after all three", {{scan({1}), one}, {scan({2}), one}, {scan({3}), one}, {scan({2}), one}},
         " has a component scanned twice...\n"},
        {"an interleaved scan, then one component", {{scan({1, 2, 3}), all}, {scan({2}), one}},
         " has a component scanned twice...\n"},
    };
    // The scans may come in any order or interleaved, as long as each component appears once. With
    // a scan after all three the picture is already complete, yet the result must still be 0.
    const int globals = live_global_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg = picture_start();
        jpeg.sof0(16, 16, colour_frame(1, 1));
        for (const auto& [components, data] : c.scans) jpeg.sos(components).raw(data);
        DecodeOutcome out = decode_stream(jpeg.eoi());
        if (c.message) {
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, out.path + c.message);
        } else {
            EXPECT_NE(out.image, 0u) << out.message;
        }
        free_output_image(out.image);
        // Checked after every case, unlike in the header tests above, so a leak is reported under
        // the name of the case that caused it. The decoded pictures must return to the same count
        // once their image is released.
        EXPECT_EQ(live_global_blocks(), globals);
    }
}
