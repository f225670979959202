// Hostile arithmetic-coded streams, decoded in the extended mode: data cut
// short, markers inside the data, intervals whose data ends early or is
// empty, values beyond 16 bits, runs past the band, and progressive scan
// headers out of range. Each ends with one of the decoder's messages or a
// clean picture (an exact one where the coefficients are known), and stays
// inside its buffers (the suite runs under ASan and UBSan too).
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "tests/robustness/robustness.h"
#include "tests/support/arithmetic_encoder.h"
#include "tests/support/entropy_encoder.h"

namespace {

DecodeOutcome decode_extended(const Bytes& bytes, const OptionSet& o = kOptionSets[0]) {
    DecodeOptions options = decode_options(o.grey, o.half);
    options.extended = true;
    return decode_bytes(bytes, options);
}

// 48 x 16 pixels, "422": three MCUs across, two down.
const std::vector<FrameComponent> kFrame = colour_frame(2, 1);
constexpr uint16_t kWidth = 48, kHeight = 16;
constexpr int kMcus = 6;
const std::vector<ArithmeticComponent> kCoding = {{2, 0, 0}, {1, 1, 1}, {1, 1, 1}};

std::vector<Mcu> busy_mcus() {
    std::mt19937 random(7);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Mcu> mcus(kMcus);
    for (Mcu& mcu : mcus) {
        for (int b = 0; b < 4; ++b) {
            Coefficients block = dc_only(static_cast<int16_t>(pick(-600, 600)));
            for (int n = pick(3, 20); n > 0; --n) block.natural[kZigzagToNatural[pick(1, 63)]] = static_cast<int16_t>(pick(-90, 90));
            mcu.push_back(block);
        }
    }
    return mcus;
}

// Where the pieces of a built stream lie.
struct Stream {
    Bytes bytes;
    size_t data;  // the first byte of the scan's data
    size_t eoi;   // its 0xFF
};

Stream sequential_stream(const Bytes& data, uint16_t restart_interval) {
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1), flat_quant_table(1, 1)}).sof(0xC9, kWidth, kHeight, kFrame);
    if (restart_interval) jpeg.dri(restart_interval);
    jpeg.sos(colour_scan());
    const size_t at = jpeg.bytes.size();
    jpeg.raw(data);
    const size_t eoi = jpeg.bytes.size();
    return {jpeg.eoi().bytes, at, eoi};
}

Stream busy_stream(uint16_t restart_interval) {
    return sequential_stream(encode_arithmetic_scan(kCoding, busy_mcus(), {}, restart_interval), restart_interval);
}

// The same coefficients with Huffman codes, as the baseline decoder shows them.
DecodeOutcome huffman_reference(const std::vector<Mcu>& mcus, const OptionSet& o = kOptionSets[0]) {
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(kWidth, kHeight, kFrame).sos(colour_scan()).raw(encode_scan(standard_coding({2, 1, 1}), mcus)).eoi();
    return decode_stream(jpeg, o.grey, o.half);
}

// Every file that ends before EOI is complete, at each byte from the scan's
// data on, and at the FF of EOI: the end of the file is reported, even
// where the cut leaves the decoder a lone 0xFF, which it takes for a marker.
TEST(ArithmeticData, EveryCutShortFileReportsItsEnd) {
    const int globals = live_global_blocks();
    for (uint16_t interval : {0, 2}) {
        const Stream s = busy_stream(interval);
        for (size_t length = s.data; length <= s.eoi + 1; ++length) {
            SCOPED_TRACE(testing::Message() << "interval " << interval << ", " << length << " bytes");
            const DecodeOutcome out = decode_extended(Bytes(s.bytes.begin(), s.bytes.begin() + static_cast<long>(length)));
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, message_for("Unexpected EOF %s...\n", out.path));
        }
    }
    EXPECT_TRUE(memory_is_settled(globals));
}

// Arithmetic-coded data may end before its last decisions (the encoder drops
// its final zero bytes, and the decoder is fed zeros at the marker), so a
// marker inside the data ends it there: what the marker then is decides.
TEST(ArithmeticData, AMarkerInsideTheDataEndsIt) {
    struct Case {
        const char* name;
        uint16_t restart_interval;
        uint8_t marker;
        const char* message;  // nullptr: a clean picture
    };
    const Case cases[] = {
        {"a frame marker, met after the scan", 0, 0xC0, "%s: Marker c0 shouldn't be here!\n"},
        {"another RST than the next one", 2, 0xD3, "%s: RST d0 expected. Got d3 instead!\n"},
        // The rest of the interval is read as the next one, whose marker then comes too early.
        {"the next RST, early", 2, 0xD0, "%s: RST d1 expected. Got d0 instead!\n"},
        {"EOI: the rest is decoded from zeros", 0, 0xD9, nullptr},
    };
    const int globals = live_global_blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s = busy_stream(c.restart_interval);
        const size_t at = s.data + 5;
        ASSERT_NE(s.bytes[at - 1], 0xFF);
        s.bytes.insert(s.bytes.begin() + static_cast<long>(at), {0xFF, c.marker});
        for (const OptionSet& o : kOptionSets) {
            SCOPED_TRACE(o.name);
            const DecodeOutcome out = decode_extended(s.bytes, o);
            EXPECT_TRUE(is_clean_outcome(out));
            if (c.message) {
                EXPECT_EQ(out.image, 0u);
                EXPECT_EQ(out.message, message_for(c.message, out.path));
            } else {
                EXPECT_NE(out.image, 0u) << out.message;
            }
            free_output_image(out.image);
        }
    }
    EXPECT_TRUE(memory_is_settled(globals));
}

// Intervals of one MCU, their data ending exactly at the restart marker:
// with the encoder's final zero bytes or without them (the decoder is then
// fed zeros from the marker on), the picture is exact.
TEST(ArithmeticData, IntervalsWithAndWithoutTheirFinalZerosDecodeExactly) {
    const std::vector<Mcu> mcus = busy_mcus();
    const Bytes kept = encode_arithmetic_scan(kCoding, mcus, {}, 1, {}, true);
    const Bytes dropped = encode_arithmetic_scan(kCoding, mcus, {}, 1, {}, false);
    ASSERT_LT(dropped.size(), kept.size()) << "no interval ended in a zero byte";
    for (const Bytes& data : {kept, dropped}) {
        SCOPED_TRACE(&data == &kept ? "final zeros kept" : "final zeros dropped");
        for (const OptionSet& o : kOptionSets) {
            SCOPED_TRACE(o.name);
            const DecodeOutcome out = decode_extended(sequential_stream(data, 1).bytes, o);
            const DecodeOutcome reference = huffman_reference(mcus, o);
            ASSERT_NE(out.image, 0u) << out.message;
            EXPECT_EQ(read_output_image(out.image).pixels, read_output_image(reference.image).pixels);
            free_output_image(out.image);
            free_output_image(reference.image);
        }
    }
}

// The input is read in fills of 1000 bytes: with a comment of each length in
// front, every byte of the data, the FF of each restart marker and of each
// stuffed pair among them, comes last in a fill once. The marker stays
// where it stands for the marker search, and the picture is the same.
TEST(ArithmeticData, EveryByteOfTheDataMayEndAFill) {
    const Stream plain = busy_stream(1);
    const Bytes stuffed = {0xFF, 0x00};
    ASSERT_NE(std::search(plain.bytes.begin() + static_cast<long>(plain.data), plain.bytes.end(), stuffed.begin(),
                          stuffed.end()),
              plain.bytes.end())
        << "no stuffed byte in the data";
    const DecodeOutcome reference = decode_extended(plain.bytes);
    ASSERT_NE(reference.image, 0u) << reference.message;
    const ImageCopy expected = read_output_image(reference.image);
    free_output_image(reference.image);
    const size_t comment_at = 2;  // behind SOI
    const size_t first = 1000 - (plain.eoi + 1) - 4, last = 1000 - plain.data - 4;
    for (size_t length = first; length <= last; ++length) {
        SCOPED_TRACE(testing::Message() << "comment of " << length << " bytes");
        JpegBuilder comment;
        comment.com(std::string(length, 'c'));
        Bytes bytes = plain.bytes;
        bytes.insert(bytes.begin() + comment_at, comment.bytes.begin(), comment.bytes.end());
        const DecodeOutcome out = decode_extended(bytes);
        ASSERT_NE(out.image, 0u) << out.message;
        EXPECT_EQ(read_output_image(out.image).pixels, expected.pixels);
        free_output_image(out.image);
    }
}

// The last bytes of the first interval lost: that interval is decoded from
// zeros where they were, and the next one, started afresh at its RST, is
// exact.
TEST(ArithmeticData, AnIntervalCutShortLeavesTheNextExact) {
    const std::vector<Mcu> mcus = busy_mcus();
    Bytes data = encode_arithmetic_scan(kCoding, mcus, {}, 3);
    const Bytes rst0 = {0xFF, 0xD0};
    auto marker = std::search(data.begin(), data.end(), rst0.begin(), rst0.end());
    ASSERT_NE(marker, data.end());
    data.erase(marker - 2, marker);
    const DecodeOutcome out = decode_extended(sequential_stream(data, 3).bytes), reference = huffman_reference(mcus);
    ASSERT_NE(out.image, 0u) << out.message;
    const ImageCopy shown = read_output_image(out.image), expected = read_output_image(reference.image);
    for (int line = 8; line < kHeight; ++line)
        for (int column = 0; column < kWidth; ++column)
            ASSERT_EQ(shown.at_line(column, line), expected.at_line(column, line)) << column << ", " << line;
    free_output_image(out.image);
    free_output_image(reference.image);
}

// A grey 8 x 8 picture of one block, its data written decision by decision.
Bytes one_block(uint8_t frame_marker, const std::function<void(ArithmeticScanEncoder&)>& write) {
    ArithmeticScanEncoder scan;
    write(scan);
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1)}).sof(frame_marker, 8, 8, grey_frame()).sos(grey_scan());
    return jpeg.raw(scan.coder.finish()).eoi().bytes;
}

// The same block with Huffman codes for every DC category and for AC
// category 15 (the Annex K tables stop at 11 and 10).
JpegBuilder wide_huffman_block(const Coefficients& block) {
    HuffmanSpec dc{0x00, {}, {}}, ac{0x10, {2}, {0x00, 0x0F}};
    dc.counts[4] = 16;
    for (uint8_t size = 0; size < 16; ++size) dc.symbols.push_back(size);
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1)}).dht({dc, ac}).sof0(8, 8, grey_frame()).sos(grey_scan());
    return jpeg.raw(encode_scan({{1, dc, ac}}, {{block}})).eoi();
}

// Sz >= 1, then (AC) Sz >= 2, then a 1 in each of n X bins.
void magnitude_ones(ArithmeticScanEncoder& scan, StatisticsBin& first, StatisticsBin* x_bins, int n, bool ac) {
    scan.coder.code(first, 1);
    if (ac) scan.coder.code(first, 1);
    for (int i = 0; i < n; ++i) scan.coder.code(x_bins[i], 1);
}

// A category past the last X bin (DC X15, AC X14) would make a value of
// more than 16 bits, and a run of zero coefficients past position 63 has no
// end of block: corrupt data.
TEST(ArithmeticData, ValuesBeyondSixteenBitsAndRunsPastTheBlockAreCorrupt) {
    struct Case {
        const char* name;
        std::function<void(ArithmeticScanEncoder&)> write;
    };
    const Case cases[] = {
        {"DC category past X15",
         [](ArithmeticScanEncoder& s) {
             s.coder.code(s.dc_bins[0][0], 1);
             s.coder.code(s.dc_bins[0][1], 0);
             magnitude_ones(s, s.dc_bins[0][2], s.dc_bins[0] + kDcMagnitudeBins, 15, false);
         }},
        {"AC category past X14",
         [](ArithmeticScanEncoder& s) {
             s.dc_difference(0, 0, 5);
             s.coder.code(s.ac_bins[0][0], 0);
             s.coder.code(s.ac_bins[0][1], 1);
             s.coder.code_even(1);
             magnitude_ones(s, s.ac_bins[0][2], s.ac_bins[0] + kAcLowMagnitudeBins, 14, true);
         }},
        {"zero coefficients past position 63",
         [](ArithmeticScanEncoder& s) {
             s.dc_difference(0, 0, 5);
             s.coder.code(s.ac_bins[0][0], 0);
             for (int k = 1; k <= 63; ++k) s.coder.code(s.ac_bins[0][3 * (k - 1) + 1], 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeOutcome out = decode_extended(one_block(0xC9, c.write));
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, message_for("%s has corrupt data...\n", out.path));
    }
    // The largest values of 16 bits stay in range: a DC difference of
    // -32767 and an AC coefficient of 32767.
    Coefficients largest = dc_only(-32767);
    largest.natural[1] = 32767;
    const DecodeOutcome out = decode_extended(one_block(0xC9, [&](ArithmeticScanEncoder& s) {
        s.dc_value(0, 0, largest.natural[0]);
        s.ac_band(largest, 0, 1, 63);
    }));
    const DecodeOutcome reference = decode_stream(wide_huffman_block(largest));
    ASSERT_NE(out.image, 0u) << out.message;
    ASSERT_NE(reference.image, 0u) << reference.message;
    EXPECT_EQ(read_output_image(out.image).pixels, read_output_image(reference.image).pixels);
    free_output_image(out.image);
    free_output_image(reference.image);
}

// A progressive grey picture of one block: its scans' headers and data.
struct Scan {
    uint8_t ss, se, ah_al;
    Bytes data;
};

Bytes progressive_block(const std::vector<Scan>& scans) {
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1)}).sof(0xCA, 8, 8, grey_frame());
    for (const Scan& s : scans) jpeg.sos(grey_scan(), s.ss, s.se, s.ah_al).raw(s.data);
    return jpeg.eoi().bytes;
}

Bytes coded(const std::function<void(ArithmeticScanEncoder&)>& write) {
    ArithmeticScanEncoder scan;
    write(scan);
    return scan.coder.finish();
}

// The DC scan (difference 4 at Al 0) and an AC first scan of positions 1 to
// 5 at Al 1 that ends its band at once.
const Bytes kDcFour = coded([](ArithmeticScanEncoder& s) { s.dc_difference(0, 0, 4); });
const Bytes kEmptyBand = coded([](ArithmeticScanEncoder& s) { s.coder.code(s.ac_bins[0][0], 1); });

// A refinement's run of zeros past its band, and a first scan's shift that
// leaves 16 bits, which wraps as every coefficient of the decoder does.
TEST(ArithmeticData, ProgressiveRunsPastTheBandAreCorruptAndShiftsWrap) {
    const Bytes run_past = coded([](ArithmeticScanEncoder& s) {
        s.coder.code(s.ac_bins[0][0], 0);
        for (int k = 1; k <= 5; ++k) s.coder.code(s.ac_bins[0][3 * (k - 1) + 1], 0);
    });
    const DecodeOutcome out = decode_extended(progressive_block({{0, 0, 0x00, kDcFour}, {1, 5, 0x01, kEmptyBand}, {1, 5, 0x10, run_past}}));
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, message_for("%s has corrupt data...\n", out.path));

    // 5 << 13 is 40960, which 16 bits hold as -24576: the block is as dark as
    // a DC of -24576 makes it.
    const Bytes five = coded([](ArithmeticScanEncoder& s) { s.dc_difference(0, 0, 5); });
    const Bytes no_ac = coded([](ArithmeticScanEncoder& s) { s.coder.code(s.ac_bins[0][0], 1); });
    const DecodeOutcome wrapped = decode_extended(progressive_block({{0, 0, 0x0D, five}, {1, 63, 0x00, no_ac}}));
    const DecodeOutcome reference = decode_stream(wide_huffman_block(dc_only(-24576)));
    ASSERT_NE(wrapped.image, 0u) << wrapped.message;
    EXPECT_EQ(read_output_image(wrapped.image).pixels, read_output_image(reference.image).pixels);
    free_output_image(wrapped.image);
    free_output_image(reference.image);
}

// Spectral selection and successive approximation out of range, or out of
// the progression's order, are refused before any data is read.
TEST(ArithmeticData, ProgressiveScanHeadersOutOfRangeAreCorrupt) {
    struct Case {
        const char* name;
        std::vector<Scan> scans;
    };
    const Case cases[] = {
        {"DC scan with Se 5", {{0, 5, 0x00, kDcFour}}},
        {"Se 64", {{0, 0, 0x00, kDcFour}, {1, 64, 0x00, kEmptyBand}}},
        {"Ss above Se", {{0, 0, 0x00, kDcFour}, {6, 5, 0x00, kEmptyBand}}},
        {"Al 14", {{0, 0, 0x0E, kDcFour}}},
        {"Ah 2 over Al 0", {{0, 0, 0x01, kDcFour}, {0, 0, 0x20, kDcFour}}},
        {"DC refinement before the DC", {{0, 0, 0x10, kDcFour}}},
        {"AC refinement before its band", {{0, 0, 0x00, kDcFour}, {1, 5, 0x10, kEmptyBand}}},
        {"a band scanned twice", {{0, 0, 0x00, kDcFour}, {1, 5, 0x00, kEmptyBand}, {3, 9, 0x00, kEmptyBand}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeOutcome out = decode_extended(progressive_block(c.scans));
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, message_for("%s has corrupt data...\n", out.path));
    }
}

}  // namespace
