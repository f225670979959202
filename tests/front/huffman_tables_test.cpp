// The derived tables of each DHT table, against values worked out by hand
// from T.81 Annex C and Figure F.15 (with -1 at every length without codes).
#include <gtest/gtest.h>

#include <vector>

#include "platform/memory.h"
#include "stream/tables.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"

namespace {

// Reads one DHT segment through a whole decode (SOI, DHT, frame, EOI).
void read_tables(const std::vector<HuffmanSpec>& tables) {
    JpegBuilder jpeg;
    jpeg.soi().dht(tables).sof0(8, 8, grey_frame()).eoi().raw({0});
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    free_output_image(out.image);
}

std::vector<int16_t> by_length(const int16_t (&values)[17]) { return std::vector<int16_t>(values + 1, values + 17); }

constexpr int16_t X = -1;  // no code of this length

TEST(BuildHuffmanTable, DerivedTablesByCodeLength) {
    struct Case {
        const char* name;
        HuffmanSpec table;
        std::vector<uint16_t> huffcode;
        std::vector<int16_t> maxcode, mincode, valptr;  // lengths 1 to 16
    };
    std::vector<uint8_t> sixteen(16);
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<uint8_t>(i);
    const Case cases[] = {
        {"Annex K DC luminance",
         kDcLuminance,
         {0, 2, 3, 4, 5, 6, 14, 30, 62, 126, 254, 510},
         {X, 0, 6, 14, 30, 62, 126, 254, 510, X, X, X, X, X, X, X},
         {X, 0, 2, 14, 30, 62, 126, 254, 510, X, X, X, X, X, X, X},
         {X, 0, 1, 6, 7, 8, 9, 10, 11, X, X, X, X, X, X, X}},
        {"one code of length 1",
         {0x00, {1}, {5}},
         {0},
         {0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
         {0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
         {0, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X}},
        {"three codes of length 16",
         {0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, {1, 2, 3}},
         {0, 1, 2},
         {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 2},
         {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 0},
         {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 0}},
        // The longest code, 0xFFFE, is stored as a negative 16-bit value.
        {"one code of each length",
         {0x00, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, sixteen},
         {0, 2, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 8190, 16382, 32766, 65534},
         {0, 2, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 8190, 16382, 32766, -2},
         {0, 2, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 8190, 16382, 32766, -2},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read_tables({c.table});
        const HuffmanTable& t = table_state.huffman_tables[0];
        size_t total = c.huffcode.size();
        EXPECT_EQ(std::vector<uint16_t>(t.huffcode, t.huffcode + total), c.huffcode);
        EXPECT_EQ(by_length(t.maxcode), c.maxcode);
        EXPECT_EQ(by_length(t.mincode), c.mincode);
        EXPECT_EQ(by_length(t.valptr), c.valptr);
        EXPECT_EQ(LocalSize(t.huffsize_handle), (total + 1) * 2);
        EXPECT_EQ(LocalSize(t.huffcode_handle), (total + 1) * 2);
        EXPECT_EQ(t.huffsize[total], 0);  // the list of lengths ends with 0
    }
}

// 255 codes of every length: nothing checks the counts, and the codes wrap
// at 16 bits as the construction computes them.
TEST(BuildHuffmanTable, OverfullTableIsBuiltAsTheArithmeticGoes) {
    HuffmanSpec overfull{0x12, {}, std::vector<uint8_t>(16 * 255, 0x11)};
    overfull.counts.fill(255);
    read_tables({overfull});
    const HuffmanTable& t = table_state.huffman_tables[6];
    EXPECT_EQ(t.symbol_count, 16 * 255);
    struct Expected {
        int length;
        int16_t mincode, maxcode;
    };
    for (Expected e : {Expected{1, 0, 254}, {2, 510, 764}, {7, 32130, 32384}, {8, -766, -512}, {15, 32258, 32512},
                       {16, -510, -256}}) {
        EXPECT_EQ(t.mincode[e.length], e.mincode) << "length " << e.length;
        EXPECT_EQ(t.maxcode[e.length], e.maxcode) << "length " << e.length;
        EXPECT_EQ(t.valptr[e.length], 255 * (e.length - 1)) << "length " << e.length;
    }
}

TEST(BuildHuffmanTable, CodeLengthsInCodeOrder) {
    read_tables({kDcLuminance});
    const uint16_t* size = table_state.huffman_tables[0].huffsize;
    EXPECT_EQ(std::vector<uint16_t>(size, size + 13), (std::vector<uint16_t>{2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 0}));
}

TEST(BuildHuffmanTable, SecondTableWithFewerCodesShrinksTheSlot) {
    read_tables({with_table_id(kAcLuminance, 0x13)});
    read_tables({HuffmanSpec{0x13, {0, 1}, {0x42}}});
    const HuffmanTable& t = table_state.huffman_tables[7];
    EXPECT_EQ(t.symbol_count, 1);
    EXPECT_EQ(LocalSize(t.huffval_handle), 1);
    EXPECT_EQ(LocalSize(t.huffsize_handle), 4);
    EXPECT_EQ(LocalSize(t.huffcode_handle), 4);
    EXPECT_EQ(t.huffval[0], 0x42);
    EXPECT_EQ(by_length(t.maxcode), (std::vector<int16_t>{X, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X}));
    EXPECT_EQ(by_length(t.mincode), (std::vector<int16_t>{X, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X}));
    EXPECT_EQ(by_length(t.valptr), (std::vector<int16_t>{X, 0, X, X, X, X, X, X, X, X, X, X, X, X, X, X}));
}

// The same slots redefined by the next file: its data must be read with the
// new codes, not with anything derived from the old ones.
TEST(BuildHuffmanTable, NextFileDecodesWithItsOwnTablesInTheSameSlots) {
    const int mcus = 40;
    std::vector<Mcu> data;
    for (int m = 0; m < mcus; ++m) data.push_back({dc_only(static_cast<int16_t>(8 * (m % 16) - 64))});
    auto picture = [&](const HuffmanSpec& dc, const HuffmanSpec& ac) {
        JpegBuilder jpeg;
        jpeg.soi().dqt({flat_quant_table(0, 8)}).dht({dc, ac}).sof0(8 * mcus, 8, grey_frame()).sos(grey_scan());
        return jpeg.raw(encode_scan({{1, dc, ac}}, data)).eoi();
    };
    // Categories 0-7 with codes of lengths 1 to 8, and EOB as a 1-bit code.
    const HuffmanSpec dc{0x00, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7}};
    const HuffmanSpec ac{0x10, {1}, {0x00}};
    for (const JpegBuilder& jpeg : {picture(kDcLuminance, kAcLuminance), picture(dc, ac), picture(kDcLuminance, kAcLuminance)}) {
        DecodeOutcome out = decode_stream(jpeg);
        ASSERT_NE(out.image, 0u) << out.message;
        ImageCopy image = read_output_image(out.image);
        for (int m = 0; m < mcus; ++m) EXPECT_EQ(image.at(8 * m, 0), (8 * (m % 16) - 64 + 128) >> 1) << "MCU " << m;
        free_output_image(out.image);
    }
}

}  // namespace
