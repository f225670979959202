// Whole grey files whose Huffman tables are no proper prefix code or whose
// entropy-coded data breaks the baseline rules: each decodes to an exact
// picture or fails with the corrupt-data message, with the word-at-a-time
// bit reader and with the bitwise one alike.
#include <functional>

#include "platform/memory.h"
#include "tests/robustness/robustness.h"
#include "tests/support/entropy_encoder.h"
#include "blocks/entropy.h"

namespace {

// An AC table of one code, "0": end of block.
const HuffmanSpec kEobOnly{0x10, {1}, {0x00}};

// A grey picture of one row of MCUs. Zero bytes follow the data, so that the
// word-at-a-time reader has bytes ahead wherever the data ends, and a block
// read from them (63 coefficients of -1) ends before EOI.
JpegBuilder grey_row(const HuffmanSpec& dc, const HuffmanSpec& ac, uint16_t quant, int mcus, const Bytes& data) {
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, quant)}).dht({dc, with_table_id(ac, 0x10)});
    jpeg.sof0(static_cast<uint16_t>(8 * mcus), 8, grey_frame()).sos(grey_scan());
    return jpeg.raw(data).raw(Bytes(64, 0)).eoi();
}

class EntropyData : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { test_tuning.word_reader = GetParam(); }
    void TearDown() override { test_tuning = DecodeTuning{}; }
};

INSTANTIATE_TEST_SUITE_P(Readers, EntropyData, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WordAtATime" : "Bitwise"; });

struct PictureCase {
    const char* name;
    HuffmanSpec dc, ac;
    std::vector<Mcu> mcus;  // what the data stands for
    // Writes the data by hand; when empty, the MCUs are coded with dc and ac.
    std::function<void(BitWriter&)> write;
};

// 255 codes of every length: the codes wrap at 16 bits, and only the first
// two symbols can ever be reached, as 1-bit codes.
HuffmanSpec overfull_ac() {
    HuffmanSpec table{0x10, {}, std::vector<uint8_t>(16 * 255, 0x11)};
    table.counts.fill(255);
    table.symbols[0] = 0x00;
    table.symbols[1] = 0x01;
    return table;
}

// Each case against the same coefficients coded with the Annex K tables.
TEST_P(EntropyData, TablesThatAreNoPrefixCodeDecodeAsTheirCodesGo) {
    std::vector<uint8_t> twelve(12);
    for (int i = 0; i < 12; ++i) twelve[i] = static_cast<uint8_t>(i);
    HuffmanSpec only_16_bits{0x00, {}, twelve};
    only_16_bits.counts[15] = 12;
    Coefficients at_15 = dc_only(40);
    at_15.natural[kZigzagToNatural[15]] = 1;
    const PictureCase cases[] = {
        // Three codes of one bit: "0" and "1"; the third is never reached.
        {"over-full DC lengths", {0x00, {3}, {0, 4, 9}}, kEobOnly, {{dc_only(8)}, {dc_only(8)}, {dc_only(0)}}, {}},
        {"over-full AC lengths", kDcLuminance, overfull_ac(), {{from_zigzag({0, 1, -1})}, {dc_only(0)}}, {}},
        {"DC codes only of 16 bits", only_16_bits, kAcLuminance, {{dc_only(21)}, {dc_only(-3)}}, {}},
        // Run 14 to position 15, then three ZRLs fill positions 16 to 63.
        {"ZRL up to position 63 ends the block", kDcLuminance, kAcLuminance, {{at_15}, {dc_only(40)}},
         [](BitWriter& w) {
             HuffmanEncoder dc = huffman_encoder(kDcLuminance), ac = huffman_encoder(kAcLuminance);
             put_dc_difference(w, dc, 40);
             w.put_symbol(ac, 0xE1);
             w.put(1, 1);
             for (int i = 0; i < 3; ++i) w.put_symbol(ac, 0xF0);
             put_dc_difference(w, dc, 0);
             w.put_symbol(ac, 0x00);
             w.flush();
         }},
    };
    const int globals = live_global_blocks();
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int mcus = static_cast<int>(c.mcus.size());
        Bytes data;
        if (c.write) {
            BitWriter w;
            c.write(w);
            data = w.bytes;
        } else {
            data = encode_scan({{1, c.dc, c.ac}}, c.mcus);
        }
        DecodeOutcome out = decode_stream(grey_row(c.dc, c.ac, 8, mcus, data));
        DecodeOutcome reference =
            decode_stream(grey_row(kDcLuminance, kAcLuminance, 8, mcus, encode_scan(standard_coding({1}), c.mcus)));
        ASSERT_NE(reference.image, 0u) << reference.message;
        ASSERT_NE(out.image, 0u) << out.message;
        EXPECT_EQ(read_output_image(out.image).pixels, read_output_image(reference.image).pixels);
        free_output_image(out.image);
        free_output_image(reference.image);
        EXPECT_TRUE(memory_is_settled(globals));
    }
}

// DC categories 12 to 15 are beyond baseline data but decoded all the same:
// s value bits, the predictor wrapping at 16 bits. Quantiser 1: each MCU is
// grey index (clamped (predictor >> 3) + 128) >> 1.
TEST_P(EntropyData, DcCategoriesTwelveToFifteenAreDecoded) {
    const HuffmanSpec dc{0x00, {0, 0, 5}, {0, 12, 13, 14, 15}};
    const int differences[] = {4095, -4000, 8191, -8000, 16383, -16000, 32767, 32767};
    // Predictors 4095, 95, 8286, 286, 16669, 669, -32100 (wrapped), 667.
    const Bytes expected = {127, 69, 127, 81, 127, 105, 0, 105};
    BitWriter w;
    HuffmanEncoder dc_codes = huffman_encoder(dc), ac_codes = huffman_encoder(kEobOnly);
    for (int d : differences) {
        put_dc_difference(w, dc_codes, d);
        w.put_symbol(ac_codes, 0x00);
    }
    w.flush();
    DecodeOutcome out = decode_stream(grey_row(dc, kEobOnly, 1, 8, w.bytes));
    ASSERT_NE(out.image, 0u) << out.message;
    ImageCopy image = read_output_image(out.image);
    for (int m = 0; m < 8; ++m)
        for (int x = 0; x < 8; ++x)
            for (int row = 0; row < 8; ++row) ASSERT_EQ(image.at(8 * m + x, row), expected[m]) << "MCU " << m;
    free_output_image(out.image);
}

struct CorruptCase {
    const char* name;
    HuffmanSpec dc, ac;
    std::function<void(BitWriter&, const HuffmanEncoder& dc, const HuffmanEncoder& ac)> write;
};

TEST_P(EntropyData, CorruptDataIsReported) {
    const HuffmanSpec wide_dc{0x00, {0, 0, 3}, {0, 16, 255}};
    auto symbols = [](std::vector<uint8_t> run_sizes) {
        return [run_sizes](BitWriter& w, const HuffmanEncoder& dc, const HuffmanEncoder& ac) {
            put_dc_difference(w, dc, 0);
            for (uint8_t rs : run_sizes) {
                w.put_symbol(ac, rs);
                w.put(1, rs & 15);
            }
        };
    };
    const CorruptCase cases[] = {
        {"DC code of sixteen 1s", kDcLuminance, kAcLuminance,
         [](BitWriter& w, const HuffmanEncoder&, const HuffmanEncoder&) { w.put(0xFFFF, 16); }},
        {"AC code of sixteen 1s", kDcLuminance, kAcLuminance,
         [](BitWriter& w, const HuffmanEncoder& dc, const HuffmanEncoder&) {
             put_dc_difference(w, dc, 0);
             w.put(0xFFFF, 16);
         }},
        {"a table of one code meets a 1", {0x00, {1}, {0}}, kEobOnly,
         [](BitWriter& w, const HuffmanEncoder&, const HuffmanEncoder&) { w.put(1, 1); }},
        {"DC category 16", wide_dc, kEobOnly,
         [](BitWriter& w, const HuffmanEncoder& dc, const HuffmanEncoder&) { w.put_symbol(dc, 16); }},
        {"DC category 255", wide_dc, kEobOnly,
         [](BitWriter& w, const HuffmanEncoder& dc, const HuffmanEncoder&) { w.put_symbol(dc, 255); }},
        // Positions 16, 32, 48, then 64.
        {"four runs of 15 pass position 63", kDcLuminance, kAcLuminance, symbols({0xF1, 0xF1, 0xF1, 0xF1})},
        {"three ZRLs and a run of 15 pass position 63", kDcLuminance, kAcLuminance, symbols({0xF0, 0xF0, 0xF0, 0xF1})},
        // The fourth ZRL would stand for positions 49 to 64.
        {"four ZRLs pass position 63", kDcLuminance, kAcLuminance, symbols({0xF0, 0xF0, 0xF0, 0xF0})},
    };
    const int globals = live_global_blocks();
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.write(w, huffman_encoder(c.dc), huffman_encoder(c.ac));
        w.put(0, 32);
        DecodeOutcome out = decode_stream(grey_row(c.dc, c.ac, 1, 4, w.bytes));
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, message_for("%s has corrupt data...\n", out.path));
        EXPECT_TRUE(memory_is_settled(globals));
        free_output_image(out.image);
    }
}

}  // namespace
