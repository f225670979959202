// Four-component files in the extended mode, exactly where the colours lie
// on the cube: the inks' inversion, black, the YCCK conversion, the grey
// option; the factors that can be shown and those that cannot; the title's
// names; and hostile variants. How close pictures come to ImageMagick's
// conversion is four_components_reference_test's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "tests/extended/pictures.h"

namespace {

constexpr int kNoAdobe = -1;

Bytes adobe_segment(int transform) {
    if (transform == kNoAdobe) return {};
    JpegBuilder b;
    b.app(14, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, static_cast<uint8_t>(transform)});
    return b.bytes;
}

std::vector<FrameComponent> four_frame(const std::vector<std::pair<uint8_t, uint8_t>>& factors) {
    std::vector<FrameComponent> frame;
    for (size_t i = 0; i < factors.size(); ++i)
        frame.push_back({static_cast<uint8_t>(i + 1), factors[i].first, factors[i].second, 0});
    return frame;
}

// Every block of every component one flat level (0-255) each: with the
// quantisation tables of 8s a DC of level - 128 is that level exactly.
Bytes flat_four(int transform, const std::vector<FrameComponent>& frame, uint16_t width, uint16_t height,
                const int (&levels)[4]) {
    JpegBuilder jpeg = textured_start(adobe_segment(transform));
    jpeg.sof0(width, height, frame).sos(scan_of(frame));
    uint32_t hmax = 1, vmax = 1;
    for (const FrameComponent& c : frame) {
        hmax = std::max<uint32_t>(hmax, c.h);
        vmax = std::max<uint32_t>(vmax, c.v);
    }
    std::vector<int> blocks;
    Mcu mcu;
    for (size_t c = 0; c < frame.size(); ++c) {
        blocks.push_back(frame[c].h * frame[c].v);
        for (int b = 0; b < blocks.back(); ++b) mcu.push_back(dc_only(static_cast<int16_t>(levels[c] - 128)));
    }
    const uint32_t count = (width + 8 * hmax - 1) / (8 * hmax) * ((height + 8 * vmax - 1) / (8 * vmax));
    jpeg.raw(encode_scan(standard_coding(blocks), std::vector<Mcu>(count, mcu)));
    return jpeg.eoi().bytes;
}

const std::vector<FrameComponent> kAll1x1 = four_frame({{1, 1}, {1, 1}, {1, 1}, {1, 1}});
const std::vector<FrameComponent> kAdobeSampling = four_frame({{2, 2}, {1, 1}, {1, 1}, {2, 2}});

// Colours on the cube's corners land on one entry at every dither position.
TEST(FourComponents, CornersOfTheCubeExactly) {
    struct Case {
        const char* name;
        int transform;
        int levels[4];   // as stored
        int colour;      // the cube's entry
        int grey;        // the grey ramp's
    };
    const Case cases[] = {
        {"CMYK white (no ink is 255)", 0, {255, 255, 255, 255}, 239, 127},
        {"CMYK black ink alone", 0, {255, 255, 255, 0}, 0, 0},
        {"CMYK full cyan, magenta, yellow", 0, {0, 0, 0, 255}, 0, 0},
        {"CMYK red", 0, {255, 0, 0, 255}, 200, 38},
        {"CMYK green", 0, {0, 255, 0, 255}, 35, 75},
        {"CMYK blue", 0, {0, 0, 255, 255}, 4, 14},
        {"CMYK without an Adobe segment", kNoAdobe, {255, 0, 0, 255}, 200, 38},
        {"YCCK white", 2, {0, 128, 128, 255}, 239, 127},
        {"YCCK black ink alone", 2, {0, 128, 128, 0}, 0, 0},
        {"YCCK full inks", 2, {255, 128, 128, 255}, 0, 0},
    };
    for (const Case& c : cases)
        for (const auto* frame : {&kAll1x1, &kAdobeSampling})
            for (uint8_t half : {0, 1})
                for (uint8_t grey : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << c.name << (frame == &kAll1x1 ? ", 1x1" : ", 2x2,1x1,1x1,2x2")
                                                    << (half ? ", half size" : "") << (grey ? ", grey" : ""));
                    const DecodeOutcome out = decode_extended(flat_four(c.transform, *frame, 19, 11, c.levels), grey, half);
                    ASSERT_NE(out.image, 0u) << out.message;
                    EXPECT_STREQ(decoded_layout_name(), c.transform == 2 ? "YCCK" : "CMYK");
                    const ImageCopy image = read_output_image(out.image);
                    free_output_image(out.image);
                    ASSERT_EQ(image.header.width, half ? 10 : 19);
                    ASSERT_EQ(image.header.height, half ? 6 : 11);
                    for (int y = 0; y < image.header.height; ++y)
                        for (int x = 0; x < image.header.width; ++x)
                            ASSERT_EQ(image.at(x, y), grey ? c.grey : c.colour) << x << ", " << y;
                }
}

// The samples of each component land on the pixels they cover, whatever
// the factors: each component's blocks alternate between two levels, so
// that a sample repeated over the wrong pixels shows in the colour.
TEST(FourComponents, EachComponentCoversItsOwnPixels) {
    // Cyan varies; the rest is no ink. Red is then cyan's level alone.
    struct Case {
        const char* name;
        std::vector<FrameComponent> frame;
    };
    const Case cases[] = {
        {"cyan 1x1 of 2x2", four_frame({{1, 1}, {2, 2}, {2, 2}, {2, 2}})},
        {"cyan 1x2 of 2x2", four_frame({{1, 2}, {2, 1}, {1, 1}, {2, 2}})},
        {"cyan 3x1 of 3x1", four_frame({{1, 1}, {3, 1}, {3, 1}, {1, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t hmax = 1, vmax = 1;
        for (const FrameComponent& f : c.frame) {
            hmax = std::max<uint32_t>(hmax, f.h);
            vmax = std::max<uint32_t>(vmax, f.v);
        }
        const uint16_t width = 53, height = 29;
        const uint32_t mcus_across = (width + 8 * hmax - 1) / (8 * hmax), mcus_down = (height + 8 * vmax - 1) / (8 * vmax);
        // Cyan's blocks on its own grid: 0 (full ink) or 255 (none) by the
        // block's column and row.
        auto cyan_level = [](uint32_t bx, uint32_t by) { return (bx + 2 * by) % 3 == 0 ? 0 : 255; };
        std::vector<Mcu> mcus;
        std::vector<int> blocks;
        for (const FrameComponent& f : c.frame) blocks.push_back(f.h * f.v);
        for (uint32_t my = 0; my < mcus_down; ++my)
            for (uint32_t mx = 0; mx < mcus_across; ++mx) {
                Mcu mcu;
                for (uint32_t v = 0; v < c.frame[0].v; ++v)
                    for (uint32_t h = 0; h < c.frame[0].h; ++h)
                        mcu.push_back(dc_only(static_cast<int16_t>(
                            cyan_level(mx * c.frame[0].h + h, my * c.frame[0].v + v) - 128)));
                for (size_t k = 1; k < 4; ++k)
                    for (int b = 0; b < blocks[k]; ++b) mcu.push_back(dc_only(127));
                mcus.push_back(mcu);
            }
        JpegBuilder jpeg = textured_start(adobe_segment(0));
        jpeg.sof0(width, height, c.frame).sos(scan_of(c.frame)).raw(encode_scan(standard_coding(blocks), mcus)).eoi();
        for (uint8_t half : {0, 1}) {
            SCOPED_TRACE(half ? "half size" : "full size");
            const DecodeOutcome out = decode_extended(jpeg.bytes, 0, half);
            ASSERT_NE(out.image, 0u) << out.message;
            const ImageCopy image = read_output_image(out.image);
            free_output_image(out.image);
            // Cyan's samples are (hmax / h) x (vmax / v) pixels each, and a
            // block of them 8 samples (4 at half size) across and down.
            const int scale = half ? 2 : 1;
            const int block_w = 8 / scale * static_cast<int>(hmax / c.frame[0].h);
            const int block_h = 8 / scale * static_cast<int>(vmax / c.frame[0].v);
            for (int line = 0; line < image.header.height; ++line)
                for (int x = 0; x < image.header.width; ++x) {
                    const int red_band = image.at_line(x, line) / 40;  // 0 or 5 here
                    ASSERT_EQ(red_band, cyan_level(x / block_w, line / block_h) == 255 ? 5 : 0) << x << ", " << line;
                }
        }
    }
}

TEST(FourComponents, WhatCannotBeShownKeepsTheVideoFormatMessage) {
    const int white[4] = {255, 255, 255, 255};
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"Adobe transform 1", flat_four(1, kAll1x1, 16, 8, white)},
        {"Adobe transform 3", flat_four(3, kAll1x1, 16, 8, white)},
        {"factors 3x1 and 2x1", flat_four(0, four_frame({{3, 1}, {2, 1}, {1, 1}, {3, 1}}), 48, 8, white)},
        {"factors 1x2 and 1x3", flat_four(2, four_frame({{1, 2}, {1, 3}, {1, 1}, {1, 1}}), 8, 48, white)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeOutcome out = decode_extended(c.file);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, out.path + " has a funny video format...\n");
    }
    // The baseline decoder shows no four-component file.
    const DecodeOutcome baseline = decode_bytes(flat_four(0, kAll1x1, 16, 8, white));
    EXPECT_EQ(baseline.image, 0u);
    EXPECT_EQ(baseline.message, baseline.path + " has a funny video format...\n");
}

// Scans of one component each, in any order, go through the store as for
// three components, and give the interleaved scan's picture.
TEST(FourComponents, OneScanForEachComponent) {
    const std::vector<FrameComponent> frame = kAdobeSampling;
    JpegBuilder interleaved = textured_start(adobe_segment(2));
    textured_frame(interleaved, 45, 27, frame, 9).eoi();
    const DecodeOutcome whole = decode_extended(interleaved.bytes);
    ASSERT_NE(whole.image, 0u) << whole.message;
    const ImageCopy expected = read_output_image(whole.image);
    free_output_image(whole.image);
    for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1, 2, 3}, std::vector<size_t>{3, 1, 0, 2}}) {
        JpegBuilder split = textured_start(adobe_segment(2));
        split.sof0(45, 27, frame);
        for (size_t c : order) split.sos({{frame[c].id, 0, 0}}).raw(textured_component_scan(45, 27, frame, c, 9));
        const DecodeOutcome out = decode_extended(split.eoi().bytes);
        ASSERT_NE(out.image, 0u) << out.message;
        EXPECT_TRUE(read_output_image(out.image).pixels == expected.pixels);
        free_output_image(out.image);
    }
    // A component left out.
    JpegBuilder missing = textured_start(adobe_segment(0));
    missing.sof0(45, 27, frame);
    for (size_t c : {0, 1, 2}) missing.sos({{frame[c].id, 0, 0}}).raw(textured_component_scan(45, 27, frame, c, 1));
    const DecodeOutcome out = decode_extended(missing.eoi().bytes);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, out.path + " has a component without data...\n");
}

// Cut at every byte, and every byte of the headers and some of the data
// changed: a message or a picture of the size reported, never a read or a
// write outside a buffer (which the sanitizers watch).
TEST(FourComponents, HostileVariants) {
    JpegBuilder jpeg = textured_start(adobe_segment(2));
    const Bytes file = textured_frame(jpeg, 21, 13, four_frame({{2, 2}, {1, 1}, {2, 1}, {1, 2}}), 4, 2).eoi().bytes;
    auto check = [](const Bytes& bytes, uint8_t half) {
        const DecodeOutcome out = decode_extended(bytes, 0, half);
        if (!out.image) {
            EXPECT_FALSE(out.message.empty());
            return;
        }
        const ImageCopy image = read_output_image(out.image);
        EXPECT_EQ(image.header.width, decoded_width());
        EXPECT_EQ(image.header.height, decoded_height());
        free_output_image(out.image);
    };
    for (size_t size = 0; size < file.size(); ++size) check(Bytes(file.begin(), file.begin() + size), size % 2);
    for (size_t at = 0; at < file.size(); at += at < 400 ? 1 : 7)
        for (uint8_t value : {0x00, 0x11, 0x44, 0xFF}) {
            Bytes changed = file;
            changed[at] = value;
            check(changed, at % 2);
        }
}

}  // namespace
