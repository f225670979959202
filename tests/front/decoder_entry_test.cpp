// decode_jpeg_file as the viewer sees it: a handle or 0, and the message the
// user reads, with the file's name in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"
#include "core/errors.h"
#include "stream/tables.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"

namespace {

std::string hex2(uint8_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%2x", code);
    return text;
}

// A 16 x 16 grey picture in four MCUs with restart interval 2, whose data
// holds stuffed FF 00 pairs and an RST marker.
JpegBuilder picture_with_every_kind_of_segment() {
    JpegBuilder jpeg;
    jpeg.soi().app(0, {'J', 'F', 'I', 'F', 0}).com("note").dqt({flat_quant_table(0, 1)});
    jpeg.dht({kDcLuminance, kAcLuminance}).sof0(16, 16, grey_frame()).dri(2).sos(grey_scan());
    jpeg.raw(encode_scan(standard_coding({1}), flat_mcus(4, 1, {2047, 0}), 2)).eoi();
    return jpeg;
}

TEST(DecodeJpegFile, FileThatCannotBeOpened) {
    const char* path = "/nonexistent-dir/picture.jpg";
    EXPECT_EQ(decode_jpeg_file(path, decode_options()), 0u);
    EXPECT_EQ(decoder_error_text(), std::string("Can't open ") + path + "...\n");
}

TEST(DecodeJpegFile, StreamsThatDoNotStartWithSoi) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"bitmap header", Bytes{'B', 'M', 0x36, 0x10, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0}},
        {"empty", Bytes{}},
        {"EOI first", Bytes{0xFF, 0xD9, 0xFF, 0xD8}},
        {"only fill bytes", Bytes{0xFF, 0xFF, 0xFF}},
        {"SOI as the last byte", Bytes{0xFF, 0xD8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOutcome out = decode_bytes(c.bytes);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, out.path + " doesn't look like a JPEG...\n");
    }
}

TEST(DecodeJpegFile, BytesBeforeSoiAreSkipped) {
    JpegBuilder jpeg;
    jpeg.raw({'j', 'u', 'n', 'k', 0x00, 0xFE});
    jpeg.raw(flat_picture(8, 8, grey_frame(), 1).bytes);
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_NE(out.image, 0u) << out.message;
    free_output_image(out.image);
}

TEST(DecodeJpegFile, SoiThenEoiHasNoPicture) {
    JpegBuilder jpeg;
    jpeg.soi().eoi().raw({0});
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, out.path + " has no picture in it...\n");
}

TEST(DecodeJpegFile, TablesWithoutFrameHaveNoPicture) {
    JpegBuilder jpeg = picture_start();
    jpeg.dri(4).com("x").eoi();  // EOI as the last byte: its EOF report is overwritten
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, out.path + " has no picture in it...\n");
}

TEST(DecodeJpegFile, FrameWithoutScanGivesAnUnwrittenImage) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(10, 3, grey_frame()).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    EXPECT_EQ(image.header.width, 10);
    EXPECT_EQ(image.header.height, 3);
    EXPECT_EQ(image.pixels, Bytes(36, 0));  // cleared, never written
    free_output_image(out.image);
}

TEST(DecodeJpegFile, DecodesAStreamWithEveryKindOfSegment) {
    Bytes data = encode_scan(standard_coding({1}), flat_mcus(4, 1, {2047, 0}), 2);
    const Bytes stuffed{0xFF, 0x00};
    ASSERT_NE(std::search(data.begin(), data.end(), stuffed.begin(), stuffed.end()), data.end())
        << "the fixture should hold stuffed bytes";
    DecodeOutcome out = decode_stream(picture_with_every_kind_of_segment());
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    // DC 2047 >> 3 is far above white, DC 0 mid grey.
    EXPECT_EQ(image.at_line(0, 0), 127);
    EXPECT_EQ(image.at_line(8, 0), 64);
    EXPECT_EQ(image.at_line(0, 8), 127);
    free_output_image(out.image);
}

// Cut anywhere, inside a segment, between segments, inside the entropy-coded
// data, a stuffed pair or a marker, the file ends with the EOF message.
TEST(DecodeJpegFile, FileCutShortAnywhereReportsTheEnd) {
    Bytes whole = picture_with_every_kind_of_segment().bytes;
    int before = live_global_blocks();
    for (size_t size = 3; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        DecodeOutcome out = decode_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, "Unexpected EOF " + out.path + "...\n");
    }
    EXPECT_EQ(live_global_blocks(), before);
}

// Past the end of the file the bit reader has only made-up bits. With an AC
// table whose all-zero code is a run of 15, they run past the last
// coefficient; that must not replace the end-of-file message.
TEST(DecodeJpegFile, FileCutInsideTheDataReportsTheEndWhateverTheTables) {
    const HuffmanSpec ac{0x10, {0, 3}, {0xF1, 0x00, 0x01}};
    Bytes data = encode_scan({{1, kDcLuminance, ac}}, flat_mcus(8, 1, {40}));
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1)}).dht({kDcLuminance, ac}).sof0(64, 8, grey_frame()).sos(grey_scan());
    jpeg.raw(Bytes(data.begin(), data.begin() + static_cast<long>(data.size() / 2)));
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, "Unexpected EOF " + out.path + "...\n");
}

TEST(DecodeJpegFile, EoiAsTheLastByteSucceedsAfterReportingTheEnd) {
    DecodeOutcome out = decode_stream(flat_picture(8, 8, grey_frame(), 1));
    EXPECT_NE(out.image, 0u);
    EXPECT_EQ(out.error_flag, -1);
    EXPECT_EQ(out.message, "Unexpected EOF " + out.path + "...\n");
    free_output_image(out.image);
}

TEST(DecodeJpegFile, MarkersOutOfPlaceAreReported) {
    struct Case {
        bool after_frame;
        uint8_t code;
    };
    std::vector<Case> cases;
    for (uint8_t code : {0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF, 0xDA, 0xD8, 0xD0,
                         0xD7, 0xDC, 0xDE, 0xDF, 0xF0, 0xFD, 0x01, 0x02})
        cases.push_back({false, code});
    for (uint8_t code : {0xC0, 0xC8, 0xC1, 0xC2, 0xD8, 0xD3, 0xDC, 0xDE, 0xF7, 0x01})
        cases.push_back({true, code});
    for (const Case& c : cases) {
        SCOPED_TRACE(hex2(c.code) + (c.after_frame ? " after the frame header" : " before it"));
        JpegBuilder jpeg = picture_start();
        if (c.after_frame) jpeg.sof0(8, 8, grey_frame());
        jpeg.segment(c.code, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}).eoi().raw({0});
        DecodeOutcome out = decode_stream(jpeg);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, out.path + ": Marker " + hex2(c.code) + " shouldn't be here!\n");
    }
}

TEST(DecodeJpegFile, JpgMarkerBeforeTheFrameIsPassedOver) {
    JpegBuilder jpeg = picture_start();
    jpeg.marker(kJPG).raw({0x12, 0x34});
    Bytes rest = flat_picture(8, 8, grey_frame(), 1).bytes;
    jpeg.raw(Bytes(rest.begin() + 2, rest.end()));  // without its SOI
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_NE(out.image, 0u) << out.message;
    free_output_image(out.image);
}

TEST(DecodeJpegFile, FillBytesAndStuffedPairsBetweenSegments) {
    JpegBuilder jpeg;
    jpeg.soi().fill(3).dqt({flat_quant_table(0, 1)}).raw({0x00, 0x55, 0xFF, 0x00, 0x17}).fill(1);
    jpeg.dht({kDcLuminance, kAcLuminance}).raw({0xFF, 0x00}).fill(5).sof0(8, 8, grey_frame()).fill(2);
    jpeg.sos(grey_scan()).raw(encode_scan(standard_coding({1}), flat_mcus(1, 1))).fill(4).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_NE(out.image, 0u) << out.message;
    free_output_image(out.image);
}

TEST(DecodeJpegFile, SegmentMarkerAsThe1000thByte) {
    // A COM segment sized so that the DQT marker code that follows is byte 999.
    JpegBuilder jpeg;
    jpeg.soi().com(std::string(999 - 2 - 4 - 1, 'c'));
    ASSERT_EQ(jpeg.bytes.size(), 998u);
    Bytes rest = flat_picture(8, 8, grey_frame(), 1, 0, {80}).bytes;
    jpeg.raw(Bytes(rest.begin() + 2, rest.end()));
    ASSERT_EQ(jpeg.bytes[999], kDQT);
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    EXPECT_EQ(read_output_image(out.image).at(0, 0), (128 + 10) >> 1);
    free_output_image(out.image);
}

// The same picture behind comments of every length up to one fill: each
// byte of it, markers, stuffed pairs and RST included, is once the last of
// a fill, and the picture decodes the same each time.
TEST(DecodeJpegFile, DecodingDoesNotDependOnWhereTheFillsEnd) {
    // 32 x 16 grey, eight MCUs with AC coefficients, in intervals of three.
    std::vector<Mcu> mcus;
    for (int m = 0; m < 8; ++m) {
        int16_t v = static_cast<int16_t>(m * 37 - 150);
        mcus.push_back({from_zigzag({static_cast<int16_t>(4 * v), v, static_cast<int16_t>(-v), 3, 0, 0, -7, 1, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})});
    }
    Bytes data = encode_scan(standard_coding({1}), mcus, 3);
    const Bytes stuffed{0xFF, 0x00};
    ASSERT_NE(std::search(data.begin(), data.end(), stuffed.begin(), stuffed.end()), data.end());
    JpegBuilder textured = picture_start();
    textured.sof0(32, 16, grey_frame()).dri(3).sos(grey_scan()).raw(data).eoi();
    Bytes picture = textured.bytes;
    DecodeOutcome reference = decode_bytes(picture);
    ASSERT_NE(reference.image, 0u) << reference.message;
    const Bytes expected = read_output_image(reference.image).pixels;
    free_output_image(reference.image);
    for (size_t pad = 0; pad <= 1000; ++pad) {
        JpegBuilder jpeg;
        jpeg.soi().com(std::string(pad, 'c')).raw(Bytes(picture.begin() + 2, picture.end()));
        DecodeOutcome out = decode_stream(jpeg);
        ASSERT_NE(out.image, 0u) << "comment of " << pad << ": " << out.message;
        EXPECT_EQ(read_output_image(out.image).pixels, expected) << "comment of " << pad;
        free_output_image(out.image);
    }
}

TEST(DecodeJpegFile, FileOfExactlyTwoFillsEndingInEoi) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(8, 8, grey_frame()).sos(grey_scan()).raw(encode_scan(standard_coding({1}), flat_mcus(1, 1)));
    jpeg.pad_to(1998).eoi();
    ASSERT_EQ(jpeg.bytes.size(), 2000u);
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_NE(out.image, 0u) << out.message;
    EXPECT_EQ(out.error_flag, 0);  // the last fill ended on the buffer's end: nothing was missing
    free_output_image(out.image);
}

// Tables and the restart interval of one file against the next: tables stay,
// the interval does not.
TEST(DecodeJpegFile, NextFileInheritsTablesButNotTheRestartInterval) {
    JpegBuilder first;
    first.soi().dqt({flat_quant_table(0, 2)}).dht({kDcLuminance, kAcLuminance}).sof0(16, 8, grey_frame()).dri(1);
    first.sos(grey_scan()).raw(encode_scan(standard_coding({1}), flat_mcus(2, 1, {40, -40}), 1)).eoi();
    DecodeOutcome a = decode_stream(first);
    ASSERT_NE(a.image, 0u) << a.message;
    EXPECT_EQ(table_state.restart_interval, 1);

    JpegBuilder second;  // no DQT, DHT or DRI, and no RST marker in its data
    second.soi().sof0(16, 8, grey_frame()).sos(grey_scan());
    second.raw(encode_scan(standard_coding({1}), flat_mcus(2, 1, {40, -40}))).eoi();
    DecodeOutcome b = decode_stream(second);
    ASSERT_NE(b.image, 0u) << b.message;
    EXPECT_EQ(table_state.restart_interval, 0);
    ImageCopy image = read_output_image(b.image);
    EXPECT_EQ(image.at(0, 0), (128 + 10) >> 1);  // 40 x 2 >> 3 with the first file's table
    EXPECT_EQ(image.at(8, 0), (128 - 10) >> 1);
    EXPECT_EQ(image.pixels, read_output_image(a.image).pixels);
    free_output_image(a.image);
    free_output_image(b.image);
}

TEST(DecodeJpegFile, FailureAfterASuccessLeavesTheEarlierImage) {
    DecodeOutcome good = decode_stream(flat_picture(8, 8, grey_frame(), 1, 0, {80}));
    ASSERT_NE(good.image, 0u);
    ImageCopy before = read_output_image(good.image);
    int globals = live_global_blocks();

    JpegBuilder broken = picture_start();
    broken.sof0(8, 8, grey_frame()).sos(grey_scan()).raw({0x00}).marker(0xC4).eoi();
    DecodeOutcome bad = decode_stream(broken);
    EXPECT_EQ(bad.image, 0u);
    EXPECT_EQ(live_global_blocks(), globals);
    ImageCopy after = read_output_image(good.image);
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(after.colours, before.colours);
    free_output_image(good.image);
}

TEST(ErrorText, HoldsTheWholeMessageForALongName) {
    // Longer than the 44 characters an 80-character text leaves the RST message.
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(16, 8, grey_frame()).dri(1).sos(grey_scan());
    Bytes interval = encode_scan(standard_coding({1}), flat_mcus(1, 1));
    jpeg.raw(interval).rst(5).raw(interval).eoi();
    TempFile wrong(jpeg.bytes, std::string(150, 'w') + ".jpg");
    EXPECT_EQ(decode_jpeg_file(wrong.path.c_str(), decode_options()), 0u);
    EXPECT_EQ(decoder_error_text(), wrong.path + ": RST d0 expected. Got d5 instead!\n");
}

TEST(ErrorText, IsCutAtItsEndForANameBeyondAnyPath) {
    std::string path = "/nonexistent/" + std::string(kErrorTextSize + 100, 'x');
    EXPECT_EQ(decode_jpeg_file(path.c_str(), decode_options()), 0u);
    std::string full = "Can't open " + path + "...\n";
    EXPECT_EQ(std::strlen(error_state.text), static_cast<size_t>(kErrorTextSize - 1));
    EXPECT_EQ(std::string(error_state.text), full.substr(0, kErrorTextSize - 1));
    EXPECT_EQ(error_state.file_name, path.c_str());  // the field behind the text is intact
}

}  // namespace
