// The fixtures are only as good as the builder and the encoder behind them,
// so their byte-level output is checked against hand-worked values here.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"

namespace {

// 16 runs times 10 sizes make 160 symbols, and EOB (0x00) and ZRL (0xF0) bring the total to 162.
TEST(StandardTables, AcTablesHoldEobZrlAndEveryRunSizeUpToTen) {
    std::set<uint8_t> expected{0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size) expected.insert(static_cast<uint8_t>(run << 4 | size));
    for (const HuffmanSpec* table : {&kAcLuminance, &kAcChrominance}) {
        int total = 0;
        for (uint8_t c : table->counts) total += c;
        EXPECT_EQ(total, 162);
        EXPECT_EQ(table->symbols.size(), 162u);
        // A set drops order and repeats, so only together with the size of 162 does this show that
        // each symbol is listed exactly once. The order of the symbols is not checked here.
        EXPECT_EQ(std::set<uint8_t>(table->symbols.begin(), table->symbols.end()), expected);
    }
}

// Codes follow from the counts and the symbol order alone: in the luminance DC table symbol 0
// takes 00, the next code 01 is lengthened to 010 for symbol 1, and symbol 2 gets 011.
TEST(HuffmanEncoder, AssignsAnnexKCodes) {
    struct Case {
        const HuffmanSpec* table;
        uint8_t symbol;
        uint16_t bits;
        uint8_t length;
    };
    const Case cases[] = {
        {&kDcLuminance, 0, 0b00, 2},          {&kDcLuminance, 2, 0b011, 3},
        {&kDcLuminance, 11, 0b111111110, 9},  {&kAcLuminance, 0x00, 0b1010, 4},
        {&kAcLuminance, 0x01, 0b00, 2},       {&kAcLuminance, 0xF0, 0b11111111001, 11},
        {&kDcChrominance, 0, 0b00, 2},        {&kAcChrominance, 0x00, 0b00, 2},
    };
    for (const Case& c : cases) {
        HuffmanCode code = huffman_encoder(*c.table).code[c.symbol];
        EXPECT_EQ(code.bits, c.bits) << "symbol " << int(c.symbol);
        EXPECT_EQ(code.length, c.length) << "symbol " << int(c.symbol);
    }
}

// Without the zero after it, FF and the byte that follows would read as a marker. The three bits
// 101 are filled up with five ones: 10111111 is BF.
TEST(BitWriter, StuffsZeroAfterFFAndPadsWithOnes) {
    BitWriter out;
    out.put(0xFF, 8);
    out.put(0b101, 3);
    out.flush();
    EXPECT_EQ(out.bytes, (Bytes{0xFF, 0x00, 0xBF}));
    BitWriter ones;
    ones.put(0b1111, 4);
    ones.flush();  // padding that completes FF is stuffed as well
    EXPECT_EQ(ones.bytes, (Bytes{0xFF, 0x00}));
}

// A negative difference is sent as itself plus 2^category - 1, so -3 in category 2 becomes -3 + 3
// = 0, the bits "00".
TEST(EncodeScan, CodesDcDifferencesAndEob) {
    auto coding = standard_coding({1});
    // DC 0: category 0 "00", EOB "1010", padding "11".
    EXPECT_EQ(encode_scan(coding, {{dc_only(0)}}), (Bytes{0x2B}));
    // DC -3: category 2 "011", bits "00", EOB "1010", padding.
    EXPECT_EQ(encode_scan(coding, {{dc_only(-3)}}), (Bytes{0x65, 0x7F}));
    // Second block: difference 0 from the first.
    EXPECT_EQ(encode_scan(coding, {{dc_only(-3)}, {dc_only(-3)}}), (Bytes{0x65, 0x15}));
}

TEST(EncodeScan, CodesAcRunsWithZrl) {
    auto coding = standard_coding({1});
    Coefficients block;
    block.natural[kZigzagToNatural[17]] = 1;  // 16 zeros, then a 1: ZRL, then run 0 size 1
    // "00" DC, ZRL "11111111001", (0,1) "00" with bit "1", EOB "1010"
    // 0011 1111 1100 1001 1010 + "1111" padding
    EXPECT_EQ(encode_scan(coding, {{block}}), (Bytes{0x3F, 0xC9, 0xAF}));
    // The last position nonzero: no EOB.
    Coefficients last;
    last.natural[63] = 1;
    BitWriter expected;
    HuffmanEncoder dc = huffman_encoder(kDcLuminance), ac = huffman_encoder(kAcLuminance);
    expected.put_symbol(dc, 0);
    // Natural index 63 is also zigzag position 63, with 62 zeros before it: three ZRL cover 48,
    // and the 14 left go into the symbol 0xE1 (run 14, size 1).
    for (int i = 0; i < 3; ++i) expected.put_symbol(ac, 0xF0);
    expected.put_symbol(ac, 0xE1);
    expected.put(1, 1);
    expected.flush();
    EXPECT_EQ(encode_scan(coding, {{last}}), expected.bytes);
}

// With an interval of one MCU the prediction returns to 0 each time, so all ten MCUs code the full
// -3 as 65 7F; without the reset the later ones would code a difference of 0. Markers stand only
// between MCUs, hence nine, and the ninth is D0 again.
TEST(EncodeScan, RestartsPredictionAndNumbersMarkersModuloEight) {
    auto coding = standard_coding({1});
    Bytes data = encode_scan(coding, flat_mcus(10, 1, {-3}), 1);
    Bytes expected{0x65, 0x7F};
    for (int k = 0; k < 9; ++k) {
        expected.push_back(0xFF);
        expected.push_back(static_cast<uint8_t>(0xD0 + k % 8));
        expected.insert(expected.end(), {0x65, 0x7F});
    }
    EXPECT_EQ(data, expected);
}

TEST(EncodeScan, TakesEachComponentsBlocksInTurn) {
    // Two Y blocks then one chroma block: Y predicts from Y, chroma from 0.
    auto coding = standard_coding({2, 1});
    Bytes data = encode_scan(coding, {{dc_only(-3), dc_only(-3), dc_only(0)}});
    // Y: "011 00 1010", "00 1010"; chroma: "00" DC, "00" EOB; padding.
    EXPECT_EQ(data, (Bytes{0x65, 0x14, 0x1F}));
    // The coding asks for 2 + 1 blocks in each MCU, and this one holds a single block.
    EXPECT_THROW(encode_scan(coding, {{dc_only(0)}}), std::invalid_argument);
}

// The SOF length is 2 for itself, 6 fixed bytes and 3 for the component, 11 in all. rst(9) is not
// reduced modulo 8: D0 + 9 gives D9, the same code as EOI.
TEST(JpegBuilder, WritesSegmentsWithTheirLengths) {
    JpegBuilder jpeg;
    jpeg.soi().sof0(0x0102, 0x0304, {{1, 2, 1, 0}}).dri(10).com("hi").app(14, {7}).rst(9).fill(2).eoi();
    EXPECT_EQ(jpeg.bytes, (Bytes{0xFF, 0xD8,                                                //
                                 0xFF, 0xC0, 0, 11, 8, 0x03, 0x04, 0x01, 0x02, 1, 1, 0x21, 0,  //
                                 0xFF, 0xDD, 0, 4, 0, 10,                                     //
                                 0xFF, 0xFE, 0, 4, 'h', 'i',                                  //
                                 0xFF, 0xEE, 0, 3, 7,                                         //
                                 0xFF, 0xD9, 0xFF, 0xFF, 0xFF, 0xD9}));
}

TEST(JpegBuilder, WritesQuantTablesInZigzagOrderAndPrecision) {
    std::array<uint16_t, 64> natural{};
    // Each entry names its own natural index in the low byte, and the high byte of 1 shows that
    // 16-bit entries are written whole, high byte first.
    for (int i = 0; i < 64; ++i) natural[i] = static_cast<uint16_t>(0x100 + i);
    JpegBuilder jpeg;
    jpeg.dqt({quant_table_from_natural(2, natural, 1), flat_quant_table(1, 7)});
    // Marker and length take 4 bytes, the 16-bit table 1 + 128 and the 8-bit one 1 + 64. The
    // length word leaves out the marker: 196, which fits in its low byte.
    ASSERT_EQ(jpeg.bytes.size(), 4u + 129 + 65);
    EXPECT_EQ(jpeg.bytes[3], 2 + 129 + 65);
    EXPECT_EQ(jpeg.bytes[4], 0x12);
    // Zigzag positions 1 and 2 are natural 1 and 8.
    EXPECT_EQ((Bytes(jpeg.bytes.begin() + 5, jpeg.bytes.begin() + 11)), (Bytes{1, 0, 1, 1, 1, 8}));
    EXPECT_EQ(jpeg.bytes[4 + 129], 0x01);
    EXPECT_EQ(jpeg.bytes.back(), 7);
}

}  // namespace
