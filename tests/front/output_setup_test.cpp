// The OutputImage as the frame header leaves it: size and half-size choice,
// start position, header fields, colour table and the colour index tables.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "output/output_state.h"
#include "stream/frame.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "output/bitmap.h"

namespace {

// The image of a frame without a scan, and the context as the set-up left it.
ImageCopy frame_image(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, uint8_t half = 0,
                      uint8_t grey = 0) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(width, height, frame).eoi().raw({0});
    DecodeOutcome out = decode_stream(jpeg, grey, half);
    // Throwing takes the place of ASSERT_NE, which needs a function that returns void; GoogleTest
    // reports the exception, with the decoder's message, as a failure of the calling test.
    if (!out.image) throw std::runtime_error(out.message);
    // The pixels and header are copied before the block is freed, so callers may use the copy
    // freely. output_state and frame_state keep the values of this decode until the next one, and
    // the tests below read them after this function returns.
    ImageCopy image = read_output_image(out.image);
    free_output_image(out.image);
    return image;
}

// Halving rounds up, so 13 x 7 becomes 7 x 4. The padded width covers whole MCUs, while the stride
// is only the output width rounded up to 4 bytes: 17 columns of 422 need two MCUs of 16, a padded
// width of 32, but a stride of 20.
TEST(SetupOutput, StartPositionAndGeometry) {
    struct Case {
        const char* name;
        uint16_t width, height;
        std::vector<FrameComponent> frame;
        uint8_t half;
        // out_y is the output height less the height of one MCU at output size, because the bitmap
        // is stored bottom row first and decoding begins at the top of the picture. For 480 lines
        // of 411 that is 480 - 16 = 464, or 240 - 8 = 232 at half size. It goes below zero when
        // the picture is shorter than an MCU: 5 - 8 = -3.
        int32_t out_y, padded_width;
        uint16_t row_stride, out_width, out_height;
    };
    const Case cases[] = {
        {"444", 640, 480, colour_frame(1, 1), 0, 472, 640, 640, 640, 480},
        {"422", 640, 480, colour_frame(2, 1), 0, 472, 640, 640, 640, 480},
        {"grey", 640, 480, grey_frame(), 0, 472, 640, 640, 640, 480},
        {"411", 640, 480, colour_frame(2, 2), 0, 464, 640, 640, 640, 480},
        {"440", 640, 480, colour_frame(1, 2), 0, 464, 640, 640, 640, 480},
        {"440, half size", 640, 480, colour_frame(1, 2), 1, 232, 320, 320, 320, 240},
        {"grey, half size", 640, 480, grey_frame(), 1, 236, 320, 320, 320, 240},
        {"411, half size", 640, 480, colour_frame(2, 2), 1, 232, 320, 320, 320, 240},
        {"5 lines", 8, 5, grey_frame(), 0, -3, 8, 8, 8, 5},
        {"5 lines, half size", 8, 5, grey_frame(), 1, -1, 4, 4, 4, 3},
        {"1 line", 8, 1, grey_frame(), 0, -7, 8, 8, 8, 1},
        {"411 of 5 lines, half size", 16, 5, colour_frame(2, 2), 1, -5, 8, 8, 8, 3},
        {"13 x 7, half size", 13, 7, grey_frame(), 1, 0, 8, 8, 7, 4},
        {"13 wide", 13, 8, grey_frame(), 0, 0, 16, 16, 13, 8},
        {"422 of 17 columns", 17, 8, colour_frame(2, 1), 0, 0, 32, 20, 17, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageCopy image = frame_image(c.width, c.height, c.frame, c.half);
        EXPECT_EQ(output_state.out_x, 0);
        EXPECT_EQ(output_state.out_y, c.out_y);
        EXPECT_EQ(output_state.padded_width, c.padded_width);
        EXPECT_EQ(output_state.row_stride, c.row_stride);
        EXPECT_EQ(output_state.output_width, c.out_width);
        EXPECT_EQ(output_state.output_height, c.out_height);
        EXPECT_EQ(frame_state.image_width, c.width);  // the frame's size stays as read
        EXPECT_EQ(frame_state.image_height, c.height);
        EXPECT_EQ(image.header.width, c.out_width);
        EXPECT_EQ(image.header.height, c.out_height);
    }
}

// The values 128 and 255 leave the choice to the decoder, which halves when the width exceeds 1100
// or the height exceeds 900; one of them is enough, and 1100 x 900 itself stays whole. With 0 the
// size is kept even at 1101 columns, and 1 and 127 halve even a tiny picture.
TEST(SetupOutput, AutomaticHalfSizeForLargePictures) {
    struct Case {
        uint16_t width, height;
        uint8_t half_asked;
        // Only zero or not zero is compared, so the 127 in the last case stands for half size just
        // as 1 does.
        uint8_t half_after;
        int32_t out_width, out_height;
    };
    const Case cases[] = {
        {1100, 900, 255, 0, 1100, 900}, {1101, 10, 255, 1, 551, 5}, {10, 901, 255, 1, 5, 451},
        {1101, 10, 128, 1, 551, 5},     {1100, 900, 128, 0, 1100, 900}, {1101, 10, 0, 0, 1101, 10},
        {10, 10, 1, 1, 5, 5},           {11, 11, 127, 127, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", half " << int(c.half_asked));
        ImageCopy image = frame_image(c.width, c.height, grey_frame(), c.half_asked);
        EXPECT_EQ(decoded_half_size(), c.half_after != 0);
        EXPECT_EQ(image.header.width, c.out_width);
        EXPECT_EQ(image.header.height, c.out_height);
        EXPECT_EQ(decoded_width(), c.out_width);
        EXPECT_EQ(decoded_height(), c.out_height);
    }
}

// Without number-of-lines markers a frame of no lines or no columns has no
// picture: it is refused, not shown as an empty bitmap.
TEST(SetupOutput, FramesWithoutPixelsAreRefused) {
    const int globals = live_global_blocks();
    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{0, 8}, {8, 0}, {0, 0}}) {
        for (const auto& frame : {colour_frame(2, 2), grey_frame()}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << frame.size() << " components");
            JpegBuilder jpeg = picture_start();
            jpeg.sof0(width, height, frame).sos(frame.size() == 1 ? grey_scan() : colour_scan());
            // Both frames get the same data, one MCU of 4 + 1 + 1 blocks. It does not fit the grey
            // frame, which does not matter because the frame's size alone has to cause the
            // refusal.
            jpeg.raw(encode_scan(standard_coding({4, 1, 1}), flat_mcus(1, 6))).eoi();
            DecodeOutcome out = decode_stream(jpeg);
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, out.path + " has a funny video format...\n");
        }
    }
    // A refused frame must not leave a global block behind, whichever of its dimensions is zero.
    EXPECT_EQ(live_global_blocks(), globals);
}

TEST(CreateOutputImage, HeaderFields) {
    struct Case {
        uint16_t width, height;
        uint32_t size_image;
    };
    // The image size is the stride times the height: 13 columns take 16 bytes a row, and a single
    // pixel takes 4. The helper asks for half size 0, so the wide cases are not reduced
    // automatically.
    const Case cases[] = {{13, 7, 16 * 7}, {1, 1, 4}, {4, 3, 12}, {1100, 900, 990000}, {32767, 1, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ImageCopy image = frame_image(c.width, c.height, grey_frame());
        const BitmapHeader& h = image.header;
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bit_count, 8);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.size_image, c.size_image);
        EXPECT_EQ(h.x_pels_per_meter, 0);
        EXPECT_EQ(h.y_pels_per_meter, 0);
        EXPECT_EQ(h.clr_used, 256u);
        EXPECT_EQ(h.clr_important, 0u);
        // The block holds exactly the 40-byte header, 256 colour entries of 4 bytes and the pixel
        // rows, with nothing to spare.
        EXPECT_EQ(image.block_size, 40 + 256 * 4 + c.size_image);
    }
}

// Seven output columns are padded to a stride of 8, and 8 x 4 rows make 32 bytes.
TEST(CreateOutputImage, HalfSizeOfThirteenBySeven) {
    ImageCopy image = frame_image(13, 7, grey_frame(), 1);
    EXPECT_EQ(image.header.width, 7);
    EXPECT_EQ(image.header.height, 4);
    EXPECT_EQ(image.header.size_image, 32u);
}

TEST(CreateOutputImage, OutputOf32768OrMoreIsTooBig) {
    struct Case {
        uint16_t width, height;
        uint8_t half;
        bool accepted;
    };
    // The limit applies to the output, after halving: 65534 columns become 32767 and pass, while
    // 65535 round up to 32768 and are refused, whether half size was asked for or chosen
    // automatically.
    const Case cases[] = {
        {32767, 8, 0, true},   {32768, 8, 0, false}, {8, 32768, 0, false}, {65535, 8, 1, false},
        {65534, 8, 1, true},   {65535, 8, 255, false}, {65535, 65535, 0, false},
    };
    int globals = live_global_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", half " << int(c.half));
        JpegBuilder jpeg = picture_start();
        jpeg.sof0(c.width, c.height, grey_frame()).eoi().raw({0});
        DecodeOutcome out = decode_stream(jpeg, 0, c.half);
        if (c.accepted) {
            EXPECT_NE(out.image, 0u) << out.message;
        } else {
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, out.path + " is too big to show...\n");
        }
        // This also runs for refused pictures, so it relies on free_output_image accepting a
        // handle of 0.
        free_output_image(out.image);
    }
    EXPECT_EQ(live_global_blocks(), globals);
}

TEST(CreateOutputImage, BlockIsClearedOfEarlierMemory) {
    // Leave dirty memory of the same size behind, then decode a 13 x 13
    // picture whose row padding and unused palette entries no one writes.
    uint32_t size = 40 + 1024 + 16 * 13;
    // The size equals that of the decode's own block, to make it likely that the allocator hands
    // this memory out again. Reuse is not guaranteed; without it the test still passes but shows
    // less.
    HGLOBAL dirty = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memset(GlobalLock(dirty), 0xCD, size);
    GlobalUnlock(dirty);
    GlobalFree(dirty);

    // A DC value of 400 raises each sample by 400 / 8 = 50 to 178, which is stored as grey index
    // 89.
    DecodeOutcome out = decode_stream(flat_picture(13, 13, grey_frame(), 4, 0, {400}));
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    for (int row = 0; row < 13; ++row) {
        for (int column = 0; column < 13; ++column) EXPECT_EQ(image.at(column, row), (128 + 50) >> 1);
        // The second MCU of each row covers columns 8 to 15, so zeros here also show that its
        // samples are cut off at the output width.
        for (int column = 13; column < 16; ++column) EXPECT_EQ(image.at(column, row), 0) << "padding of row " << row;
    }
    // The grey ramp stops at entry 254. Had it gone on, this entry would hold 2 * 255 - 256 = 254
    // instead of 0.
    EXPECT_EQ(image.colours[255], (PaletteEntry{0, 0, 0, 0}));
    free_output_image(out.image);
}

TEST(ColourTable, GreyRamp) {
    ImageCopy image = frame_image(8, 8, grey_frame());
    struct Case {
        int entry;
        uint8_t level;
    };
    // Pixels are stored as sample >> 1, so entries 0 to 127 carry the even greys up to 254. Beyond
    // them the doubled level wraps at 8 bits: entry 200 gives 400 - 256 = 144.
    for (Case c : {Case{0, 0}, {1, 2}, {64, 128}, {127, 254}, {128, 0}, {200, 144}, {254, 252}}) {
        EXPECT_EQ(image.colours[c.entry], (PaletteEntry{c.level, c.level, c.level, 0})) << "entry " << c.entry;
    }
    for (int i = 0; i < 255; ++i) {
        uint8_t level = static_cast<uint8_t>(2 * i);
        EXPECT_EQ(image.colours[i], (PaletteEntry{level, level, level, 0})) << "entry " << i;
    }
}

TEST(ColourTable, GreyOptionOnAColourFrameGivesTheGreyRamp) {
    ImageCopy image = frame_image(8, 8, colour_frame(1, 1), 0, 1);
    EXPECT_EQ(image.colours[64], (PaletteEntry{128, 128, 128, 0}));
    // In the colour cube entry 200 would be {26, 16, 235, 0}, so this tells the two tables apart.
    EXPECT_EQ(image.colours[200], (PaletteEntry{144, 144, 144, 0}));
}

TEST(ColourTable, ColourCube) {
    ImageCopy image = frame_image(8, 8, colour_frame(2, 1));
    // Each level is the middle of its band, rounded: red has 6 bands of 256 / 6, so the first
    // level is 21.3, stored as 21, and the second is 64. Palette entries list blue first, then
    // green and red.
    const uint8_t red[6] = {21, 64, 107, 149, 192, 235};
    const uint8_t green[8] = {16, 48, 80, 112, 144, 176, 208, 240};
    const uint8_t blue[5] = {26, 77, 128, 179, 230};
    EXPECT_EQ(image.colours[0], (PaletteEntry{26, 16, 21, 0}));
    // 96 = 40 * 2 + 5 * 3 + 1, which is red level 2, green level 3 and blue level 1.
    EXPECT_EQ(image.colours[96], (PaletteEntry{77, 112, 107, 0}));
    EXPECT_EQ(image.colours[239], (PaletteEntry{230, 240, 235, 0}));
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 5; ++b) {
                int entry = 40 * r + 5 * g + b;
                EXPECT_EQ(image.colours[entry], (PaletteEntry{blue[b], green[g], red[r], 0})) << "entry " << entry;
            }
    // The cube fills 6 * 8 * 5 = 240 entries, and the remaining 16 stay cleared.
    for (int entry = 240; entry < 256; ++entry) EXPECT_EQ(image.colours[entry], (PaletteEntry{0, 0, 0, 0}));
}

// Each table steps at its band boundaries and nowhere else.
TEST(ColourTable, IndexTablesStepAtTheBandBoundaries) {
    // The image is not needed; the decode is run for the index tables it leaves in output_state.
    frame_image(8, 8, colour_frame(1, 1));
    struct Channel {
        const char* name;
        const uint16_t* table;
        std::vector<int> boundaries;
        int weight;
    };
    // A boundary is the band width's multiple rounded up: for red 256 / 6 = 42.7 gives 43. The
    // weights are already in the tables, so adding the three lookups gives the palette entry.
    const Channel channels[] = {
        {"red", output_state.red_index, {43, 86, 128, 171, 214}, 40},
        {"green", output_state.green_index, {32, 64, 96, 128, 160, 192, 224}, 5},
        {"blue", output_state.blue_index, {52, 103, 154, 205}, 1},
    };
    for (const Channel& c : channels) {
        int band = 0;
        for (int v = 0; v < 256; ++v) {
            // The size is tested first, so that the last band does not read past the end of the
            // list.
            if (band < static_cast<int>(c.boundaries.size()) && v == c.boundaries[band]) ++band;
            EXPECT_EQ(c.table[v], c.weight * band) << c.name << "[" << v << "]";
        }
    }
    EXPECT_EQ(output_state.red_index[42], 0);
    EXPECT_EQ(output_state.red_index[43], 40);
    EXPECT_EQ(output_state.green_index[31], 0);
    EXPECT_EQ(output_state.green_index[32], 5);
    EXPECT_EQ(output_state.blue_index[51], 0);
    EXPECT_EQ(output_state.blue_index[52], 1);
    // The brightest colour must land on the last cube entry: 200 + 35 + 4 = 239.
    EXPECT_EQ(output_state.red_index[255] + output_state.green_index[255] + output_state.blue_index[255], 239);
}

TEST(PixelAddress, FollowsTheImagesOwnHeader) {
    // A hand-made header: 3 pixels wide, 8 bits, 2 colour-table entries.
    uint8_t image[40 + 8 + 4 * 4] = {};
    // These are the low bytes of the little-endian header fields: size, width, height, bits per
    // pixel and colours used.
    image[0] = 40;
    image[4] = 3;
    image[8] = 4;
    image[14] = 8;
    image[32] = 2;
    struct Case {
        int16_t column, row;
        long offset;
    };
    // Pixels start at 40 + 2 * 4 = 48 and rows are 4 bytes apart, so column 1 of row 3 is at 48 +
    // 12 + 1 = 61. Row -1 must step back one stride, to 44, rather than wrap round.
    for (Case c : {Case{0, 0, 48}, {2, 0, 50}, {0, 1, 52}, {1, 3, 61}, {0, -1, 44}}) {
        EXPECT_EQ(pixel_address(image, c.column, c.row) - image, c.offset) << c.column << ", " << c.row;
    }
}

TEST(PixelAddress, ReachesBeyond64KInALargeImage) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(1100, 900, grey_frame()).eoi().raw({0});
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u);
    auto* base = static_cast<uint8_t*>(GlobalLock(out.image));
    // This is the last byte of the block: 1064 bytes of header and colour table, then 900 rows of
    // 1100 bytes.
    EXPECT_EQ(pixel_address(base, 1099, 899) - base, 1064 + 899L * 1100 + 1099);
    EXPECT_EQ(pixel_address(base, 7, 500), base + 1064 + 500L * 1100 + 7);
    EXPECT_FALSE(GlobalUnlock(out.image));  // back to unlocked: the decode undid every lock of its own
    free_output_image(out.image);
}

}  // namespace
