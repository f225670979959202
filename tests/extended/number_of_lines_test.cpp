// Heights given by a DNL segment in the extended mode: a frame whose header
// says 0 lines and whose first scan ends with DNL decodes to exactly the
// picture of the same file with the height in its header. Without a DNL
// there, with a DNL of 0 lines, on a pipe, and in the baseline decoder, such
// a frame keeps the message of a frame of no lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "decoder/decoder.h"
#include "tests/extended/pictures.h"
#include "tests/tools/tool_harness.h"

namespace {

Bytes dnl_segment(uint16_t lines) { return {0xFF, kDNL, 0, 4, static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)}; }

std::string video_format(const std::string& path) { return path + " has a funny video format...\n"; }

struct Layout {
    const char* name;
    std::vector<FrameComponent> frame;
    Bytes segments = {};  // in front of the tables
};
const Bytes kAdobeYcck = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};
const Layout kLayouts[] = {
    {"grey", grey_frame()},
    {"grey 2x2", grey_frame(2, 2)},
    {"411", colour_frame(2, 2)},
    {"422", colour_frame(2, 1)},
    {"444", colour_frame(1, 1)},
    {"440", colour_frame(1, 2)},
    {"YCCK", {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 0}}, kAdobeYcck},
};

// The same picture twice: the height in the frame header, and 0 there with
// the DNL segment after the scan.
struct Pair {
    Bytes with_height, with_dnl;
};

Pair pair_of(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, uint16_t restart_interval,
             const Bytes& segments = {}) {
    Pair p;
    JpegBuilder a = textured_start(segments), b = textured_start(segments);
    p.with_height = textured_frame(a, width, height, frame, 11, restart_interval).eoi().bytes;
    textured_frame_with_header_height(b, width, height, 0, frame, 11, restart_interval);
    p.with_dnl = b.raw(dnl_segment(height)).eoi().bytes;
    return p;
}

void expect_same_picture(const Bytes& expected_file, const Bytes& file, uint8_t grey, uint8_t half) {
    const DecodeOutcome expected = decode_extended(expected_file, grey, half);
    ASSERT_NE(expected.image, 0u) << expected.message;
    const int width = decoded_width(), height = decoded_height();
    const DecodeOutcome out = decode_extended(file, grey, half);
    ASSERT_NE(out.image, 0u) << out.message;
    EXPECT_EQ(decoded_width(), width);
    EXPECT_EQ(decoded_height(), height);
    const ImageCopy a = read_output_image(expected.image), b = read_output_image(out.image);
    EXPECT_TRUE(a.pixels == b.pixels);
    EXPECT_TRUE(a.colours == b.colours);
    free_output_image(expected.image);
    free_output_image(out.image);
}

TEST(NumberOfLines, TheDnlSegmentGivesTheHeightInEveryLayout) {
    for (const Layout& l : kLayouts)
        for (uint16_t restart : {0, 3}) {
            SCOPED_TRACE(testing::Message() << l.name << ", restart interval " << restart);
            const Pair p = pair_of(37, 21, l.frame, restart, l.segments);
            for (uint8_t half : {0, 1})
                for (uint8_t grey : {0, 1}) expect_same_picture(p.with_height, p.with_dnl, grey, half);
        }
}

// One scan for each component, through the coefficient store: the DNL
// segment follows the first of them.
TEST(NumberOfLines, AfterTheFirstOfSeveralScans) {
    const std::vector<FrameComponent> frame = colour_frame(2, 2);
    auto file = [&](uint16_t header_height) {
        JpegBuilder jpeg = textured_start();
        jpeg.sof0(29, header_height, frame);
        for (size_t c = 0; c < frame.size(); ++c) {
            jpeg.sos({{frame[c].id, 0, 0}}).raw(textured_component_scan(29, 19, frame, c, 5 + c));
            if (c == 0 && header_height == 0) jpeg.raw(dnl_segment(19));
        }
        return jpeg.eoi().bytes;
    };
    for (uint8_t half : {0, 1}) expect_same_picture(file(19), file(0), 0, half);
}

TEST(NumberOfLines, OnTheWorkers) {
    const DecodeTuning saved = test_tuning;
    test_tuning.min_parallel_blocks = 1;
    test_tuning.chunk_bytes = 1024;
    for (uint16_t restart : {0, 2}) {
        SCOPED_TRACE(restart);
        const Pair p = pair_of(400, 203, colour_frame(2, 2), restart);
        expect_same_picture(p.with_height, p.with_dnl, 0, 0);
    }
    test_tuning = saved;
}

TEST(NumberOfLines, WithoutAHeightTheFrameKeepsItsMessage) {
    const std::vector<FrameComponent> frame = colour_frame(2, 1);
    auto file = [&](const Bytes& after_scan, const Bytes& after_that = {}) {
        JpegBuilder jpeg = textured_start();
        textured_frame_with_header_height(jpeg, 37, 21, 0, frame, 2);
        return jpeg.raw(after_scan).raw(after_that).eoi().bytes;
    };
    JpegBuilder second_scan;
    second_scan.sos(scan_of(frame)).raw(textured_scan(37, 21, frame, 3));
    const Bytes dnl_length_5 = {0xFF, kDNL, 0, 5, 0, 21, 0};
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"no DNL", file({})},
        {"a DNL of 0 lines", file(dnl_segment(0))},
        {"a DNL of length 5", file(dnl_length_5)},
        {"a DNL after the second scan", file(second_scan.bytes, dnl_segment(21))},
        {"a comment before the DNL", file(JpegBuilder().com("x").bytes, dnl_segment(21))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeOutcome out = decode_extended(c.file);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, video_format(out.path));
    }
}

// Out of place, and everywhere in the baseline decoder, DNL is a misplaced
// marker; a frame of 0 lines there has the message it always had.
TEST(NumberOfLines, AMisplacedDnlAndTheBaselineDecoder) {
    const std::vector<FrameComponent> frame = grey_frame();
    JpegBuilder known = textured_start();
    textured_frame(known, 13, 7, frame, 1).raw(dnl_segment(7)).eoi();
    JpegBuilder twice = textured_start();
    textured_frame_with_header_height(twice, 13, 7, 0, frame, 1).raw(dnl_segment(7)).raw(dnl_segment(7)).eoi();
    for (const Bytes* bytes : {&known.bytes, &twice.bytes}) {
        const DecodeOutcome out = decode_extended(*bytes);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, out.path + ": Marker dc shouldn't be here!\n");
    }
    const Pair p = pair_of(13, 7, frame, 0);
    const DecodeOutcome baseline = decode_bytes(p.with_dnl);
    EXPECT_EQ(baseline.image, 0u);
    EXPECT_EQ(baseline.message, video_format(baseline.path));
}

// Cut anywhere behind the frame header: short of the DNL segment and the
// byte after it there is no height (the end of the file is met in taking
// the segment's last byte, as every reader meets it); after them the file
// ends as any cut file does.
TEST(NumberOfLines, CutFiles) {
    for (uint16_t restart : {0, 1}) {
        SCOPED_TRACE(restart);
        const Bytes file = pair_of(21, 13, colour_frame(2, 2), restart).with_dnl;
        const size_t dnl_end = file.size() - 2;  // EOI after it
        size_t frame_end = 0;
        for (size_t i = 0; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == kSOF0) frame_end = i + 2 + (file[i + 2] << 8 | file[i + 3]);
        for (size_t size = frame_end + 1; size < file.size(); ++size) {
            SCOPED_TRACE(size);
            const DecodeOutcome out = decode_extended(Bytes(file.begin(), file.begin() + size));
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, size <= dnl_end ? video_format(out.path) : "Unexpected EOF " + out.path + "...\n");
            free_output_image(out.image);
        }
    }
}

// A pipe cannot be read twice: the frame keeps its message there, where the
// same bytes from a file decode.
TEST(NumberOfLines, OnAPipeTheFrameKeepsItsMessage) {
    const Pair p = pair_of(37, 21, colour_frame(2, 2), 0);
    tools_test::TempDir dir;
    const std::string fifo = dir.file("pipe.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        FILE* f = std::fopen(fifo.c_str(), "wb");
        if (!f) return;
        std::fwrite(p.with_dnl.data(), 1, p.with_dnl.size(), f);
        std::fclose(f);
    });
    DecodeOptions options = decode_options();
    options.extended = true;
    HGLOBAL image = decode_jpeg_file(fifo.c_str(), options);
    const std::string message = decoder_error_text();
    writer.join();
    EXPECT_EQ(image, 0u);
    EXPECT_EQ(message, video_format(fifo));
    free_output_image(image);

    const DecodeOutcome from_file = decode_extended(p.with_dnl);
    EXPECT_NE(from_file.image, 0u) << from_file.message;
    free_output_image(from_file.image);
}

}  // namespace
