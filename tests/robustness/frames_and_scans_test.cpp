// Frames and scans at the edges of what the headers can say: sampling
// factors of 15, sizes of 0 and 65535, a restart interval longer than the
// scan, scans that never end, and a huge frame in a tiny file.
#include <fstream>
#include <string>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "core/forms.h"
#include "tests/robustness/robustness.h"
#include "tests/support/entropy_encoder.h"

namespace {

const char* const kVideoFormat = "%s has a funny video format...\n";

struct SamplingCase {
    const char* name;
    uint16_t width, height;
    std::vector<FrameComponent> frame;
    int mcus;                             // in the data
    std::vector<FrameComponent> same_as;  // a frame with the same MCUs; empty: no MCU is decoded
    const char* message;
};

TEST(SamplingFactors, FifteenIsTakenAsAnyOtherFactor) {
    const SamplingCase cases[] = {
        {"grey 15 x 15: 225 MCUs of one block", 120, 120, grey_frame(15, 15), 225, grey_frame(), nullptr},
        {"grey 15 x 15 over fewer than 15 blocks: every block", 16, 16, grey_frame(15, 15), 4, grey_frame(), nullptr},
        {"luma 15 x 15 over chroma 1 x 1", 120, 120, colour_frame(15, 15), 1, {}, kVideoFormat},
        {"luma 15 x 1 over chroma 1 x 1", 120, 120, colour_frame(15, 1), 1, {}, kVideoFormat},
        {"chroma 15 x 15 over luma 1 x 1", 120, 120, {{1, 1, 1, 0}, {2, 15, 15, 1}, {3, 15, 15, 1}}, 1, {},
         kVideoFormat},
    };
    const int globals = live_global_blocks();
    for (const SamplingCase& c : cases) {
        for (const OptionSet& o : kOptionSets) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << o.name);
            DecodeOutcome out = decode_stream(flat_picture(c.width, c.height, c.frame, c.mcus, 0, {80, -40, 0, 120}),
                                              o.grey, o.half);
            if (c.message) {
                EXPECT_EQ(out.image, 0u);
                EXPECT_EQ(out.message, message_for(c.message, out.path));
                EXPECT_TRUE(memory_is_settled(globals));
                continue;
            }
            ASSERT_NE(out.image, 0u) << out.message;
            const Bytes pixels = read_output_image(out.image).pixels;
            free_output_image(out.image);
            if (c.same_as.empty()) {
                EXPECT_EQ(pixels, Bytes(pixels.size(), 0));  // cleared, never written
            } else {
                DecodeOutcome reference = decode_stream(
                    flat_picture(c.width, c.height, c.same_as, c.mcus, 0, {80, -40, 0, 120}), o.grey, o.half);
                ASSERT_NE(reference.image, 0u) << reference.message;
                EXPECT_EQ(pixels, read_output_image(reference.image).pixels);
                free_output_image(reference.image);
            }
            EXPECT_TRUE(memory_is_settled(globals));
        }
    }
}

struct Size {
    int width, height;  // -1: too big to show
};
constexpr Size kTooBig{-1, -1};
constexpr Size kEmpty{-2, -2};  // no lines or no columns: refused

// A scan's first byte is examined before any MCU, so even a scan of no MCU
// has data: one MCU, passed over.
struct SizeCase {
    uint16_t width, height;
    std::vector<FrameComponent> frame;
    int mcus;  // in the data
    Size full, half, automatic;
};

// Each picture's MCUs are all there, DC 80: grey index 69 wherever written.
TEST(PictureSize, ZeroAnd65535AtEachSize) {
    const SizeCase cases[] = {
        {0, 0, grey_frame(), 1, kEmpty, kEmpty, kEmpty},
        {65535, 8, grey_frame(), 1, kTooBig, kTooBig, kTooBig},
        {8, 65535, grey_frame(), 1, kTooBig, kTooBig, kTooBig},
        {0, 65535, grey_frame(), 1, kEmpty, kEmpty, kEmpty},
        {65535, 0, colour_frame(2, 2), 1, kEmpty, kEmpty, kEmpty},
        {65534, 8, grey_frame(), 8192, kTooBig, {32767, 4}, {32767, 4}},
        {0, 65534, grey_frame(), 1, kEmpty, kEmpty, kEmpty},
        {65534, 16, colour_frame(2, 2), 4096, kTooBig, {32767, 8}, {32767, 8}},
    };
    const int globals = live_global_blocks();
    for (const SizeCase& c : cases) {
        const Bytes file = flat_picture(c.width, c.height, c.frame, c.mcus, 0, {80}).bytes;
        const std::pair<uint8_t, Size> sizes[] = {{0, c.full}, {1, c.half}, {255, c.automatic}};
        for (auto [half, expected] : sizes) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " with " << c.frame.size()
                                            << " components, half " << int(half));
            DecodeOutcome out = decode_bytes(file, 0, half);
            if (expected.width < 0) {
                EXPECT_EQ(out.image, 0u);
                EXPECT_EQ(out.message, message_for(expected.width == kEmpty.width ? kVideoFormat
                                                                                  : "%s is too big to show...\n",
                                                   out.path));
                EXPECT_TRUE(memory_is_settled(globals));
                continue;
            }
            ASSERT_NE(out.image, 0u) << out.message;
            EXPECT_TRUE(is_clean_outcome(out));
            ImageCopy image = read_output_image(out.image);
            EXPECT_EQ(image.header.width, expected.width);
            EXPECT_EQ(image.header.height, expected.height);
            if (c.frame.size() == 1) {
                for (int row = 0; row < expected.height; ++row)
                    for (int column = 0; column < expected.width; ++column)
                        ASSERT_EQ(image.at(column, row), 69) << "column " << column << ", row " << row;
            }
            free_output_image(out.image);
            EXPECT_TRUE(memory_is_settled(globals));
        }
    }
}

TEST(RestartInterval, LongerThanTheScanMeansNoMarker) {
    const std::vector<FrameComponent> frame = colour_frame(2, 2);
    for (const OptionSet& o : kOptionSets) {
        SCOPED_TRACE(o.name);
        DecodeOutcome with = decode_stream(flat_picture(48, 32, frame, 6, 65535, {80, -80, 40}), o.grey, o.half);
        DecodeOutcome without = decode_stream(flat_picture(48, 32, frame, 6, 0, {80, -80, 40}), o.grey, o.half);
        ASSERT_NE(with.image, 0u) << with.message;
        ASSERT_NE(without.image, 0u) << without.message;
        EXPECT_EQ(read_output_image(with.image).pixels, read_output_image(without.image).pixels);
        free_output_image(with.image);
        free_output_image(without.image);
    }
    // The data has markers after every two MCUs all the same.
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(48, 32, frame).dri(65535).sos(colour_scan());
    jpeg.raw(encode_scan(standard_coding({4, 1, 1}), flat_mcus(6, 6, {80, -80, 40}), 2)).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, message_for("%s: Marker d0 shouldn't be here!\n", out.path));
}

struct EndlessCase {
    const char* name;
    uint16_t width;  // of a grey picture 8 lines high
    Bytes scan;      // everything after the scan header, to the end of the file
    const char* message;
};

Bytes repeated(const Bytes& piece, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

TEST(EndlessScan, TheFileEndsFirst) {
    Bytes data = encode_scan(standard_coding({1}), flat_mcus(2, 1, {80}));
    auto then = [&](const Bytes& tail) {
        Bytes scan = data;
        scan.insert(scan.end(), tail.begin(), tail.end());
        return scan;
    };
    const EndlessCase cases[] = {
        {"data runs on to the end of the file", 16, then(Bytes(4000, 0)), "Unexpected EOF %s...\n"},
        {"fill bytes to the end of the file", 16, then(Bytes(3000, 0xFF)), "Unexpected EOF %s...\n"},
        {"restart markers to the end of the file", 16,
         then(repeated({0xFF, 0xD0, 0xFF, 0xD1, 0xFF, 0xD2, 0xFF, 0xD3}, 300)), "%s: Marker d0 shouldn't be here!\n"},
        {"stuffed FF from the first bit to the end of the file", 4096, repeated({0xFF, 0x00}, 2000),
         "%s has corrupt data...\n"},
        {"zero bytes short of the picture", 4096, Bytes(1000, 0), "Unexpected EOF %s...\n"},
        {"a picture of no columns with data to the end of the file", 0, then(Bytes(4000, 0)), kVideoFormat},
    };
    const int globals = live_global_blocks();
    for (const EndlessCase& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg = picture_start();
        jpeg.sof0(c.width, 8, grey_frame()).sos(grey_scan()).raw(c.scan);
        DecodeOutcome out = decode_stream(jpeg);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, message_for(c.message, out.path));
        EXPECT_TRUE(memory_is_settled(globals));
        free_output_image(out.image);
    }
}

// Resident memory of this process in kB ("VmRSS" or "VmHWM", the peak), or
// -1 where the system does not tell.
long resident_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0 && line[std::string(field).size()] == ':')
            return std::stol(line.substr(std::string(field).size() + 1));
    return -1;
}

// Starts the peak anew from the present size; false where the system cannot.
bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct HugeCase {
    const char* name;
    std::vector<FrameComponent> frame;
    OptionSet options;
    double bitmap_bytes;
};

// 32767 x 32767 claimed by a file of a few hundred bytes: the bitmap is
// made (cleared, without the pages being touched) and freed, and the file
// ends after its few MCUs. Writing, clearing or reading the whole bitmap
// would make most of it resident.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A second scan over a picture that is already whole reads one MCU and stops,
// as MCU by MCU; the grey pairs of the vector forms must not read a second
// one, which here runs into a comment segment. Both forms give one outcome.
TEST(SecondScan, OverAWholePictureReadsOneMcuInEveryForm) {
    const Bytes whole = encode_scan(standard_coding({1}), flat_mcus(2, 1, {80}));
    const Bytes one = encode_scan(standard_coding({1}), flat_mcus(1, 1, {80}));
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(16, 8, grey_frame()).sos(grey_scan()).raw(whole).sos(grey_scan()).raw(one).com("x").eoi();
    std::string messages[2];
    for (int plain = 0; plain < 2; ++plain) {
        use_plain_forms(plain != 0);
        DecodeOutcome out = decode_stream(jpeg);
        messages[plain] = out.image ? "picture" : out.message;
        free_output_image(out.image);
    }
    use_plain_forms(false);
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_EQ(messages[1], "picture");
}

TEST(HugeFrame, TinyFileEndsQuicklyAndTouchesLittleOfTheBitmap) {
    const double full = 32768.0 * 32767, half = 16384.0 * 16384;
    const HugeCase cases[] = {
        {"grey", grey_frame(), kOptionSets[0], full},
        {"grey, half size", grey_frame(), kOptionSets[1], half},
        {"grey, automatic size", grey_frame(), kOptionSets[2], half},
        {"411", colour_frame(2, 2), kOptionSets[0], full},
        {"411 shown grey at half size", colour_frame(2, 2), kOptionSets[4], half},
    };
    const int globals = live_global_blocks();
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> counts = mcu_block_counts(c.frame);
        JpegBuilder jpeg = picture_start();
        jpeg.sof0(32767, 32767, c.frame).sos(c.frame.size() == 1 ? grey_scan() : colour_scan());
        jpeg.raw(encode_scan(standard_coding(counts), flat_mcus(3, counts.size() == 1 ? 1 : 6, {80})));
        // ThreadSanitizer's allocator writes every byte of a cleared block,
        // so the resident size says nothing about the decoder there.
        const bool measured = reset_peak_resident() && !kThreadSanitizer;
        const long before = resident_kb("VmRSS");
        DecodeOutcome out = decode_stream(jpeg, c.options.grey, c.options.half);
        const long peak = resident_kb("VmHWM");
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, message_for("Unexpected EOF %s...\n", out.path));
        EXPECT_TRUE(memory_is_settled(globals));
        if (measured && before >= 0 && peak >= 0) {
            EXPECT_LT((peak - before) * 1024.0, c.bitmap_bytes / 4)
                << "kB resident before " << before << ", peak " << peak;
        }
    }
}

}  // namespace
