// The bit reader, Huffman decoding and decode_block, fed from bytes in the
// input buffer with the scene's hand-writable tables.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tests/blocks/harness.h"
#include "blocks/idct.h"
#include "stream/bit_reader.h"

namespace {

using namespace blocks_test;

// v holds the s bits as read. With the top bit set the value stands as it is; otherwise 2^s - 1 is
// subtracted: for two bits, 1 becomes 1 - 3 = -2, and for fifteen bits 0x3FFF becomes 16383 -
// 32767 = -16384.
struct ExtendCase {
    uint16_t v;
    uint8_t s;
    int16_t expected;
};

class ExtendSignTest : public ::testing::TestWithParam<ExtendCase> {};

TEST_P(ExtendSignTest, MapsValueBitsToSignedValues) {
    const ExtendCase& c = GetParam();
    EXPECT_EQ(extend_sign(c.v, c.s), c.expected) << "v " << c.v << ", s " << int(c.s);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExtendSignTest,
                         ::testing::Values(ExtendCase{0, 1, -1}, ExtendCase{1, 1, 1},
                                           ExtendCase{0, 2, -3}, ExtendCase{1, 2, -2},
                                           ExtendCase{2, 2, 2}, ExtendCase{3, 2, 3},
                                           ExtendCase{0, 11, -2047}, ExtendCase{1024, 11, 1024},
                                           ExtendCase{0, 15, -32767}, ExtendCase{0x3FFF, 15, -16384},
                                           ExtendCase{0x4000, 15, 16384}, ExtendCase{0x7FFF, 15, 32767}));

// ---- bit reader ----

struct Read {
    uint8_t bits;
    uint16_t expected;
};

struct BitCase {
    std::string name;
    std::vector<uint8_t> bytes;
    // Taken in order from one interval, so each read starts at the bit where the one before it
    // stopped.
    std::vector<Read> reads;
    std::string error;  // empty: no failure
};

// A read of 0 bits gives 0 and takes nothing, as the first case shows. In ReadsSpanBytes, 4 bits
// take A and the next 16 take 5, 3C and 0, leaving F. In StuffedPairInsideARead the zero after FF
// is dropped, so the 16 bits are F, FF and 8. The restart marker case has no reads: its error must
// be there as soon as the interval starts.
const BitCase kBitCases[] = {
    {"MostSignificantBitFirst", {0xA5, 0x3C}, {{0, 0}, {3, 5}, {5, 5}, {8, 0x3C}}, ""},
    {"ReadsSpanBytes", {0xA5, 0x3C, 0x0F}, {{4, 0xA}, {16, 0x53C0}, {4, 0xF}}, ""},
    {"StuffedPairIsOneFfByte", {0x12, 0xFF, 0x00, 0x34}, {{8, 0x12}, {8, 0xFF}, {8, 0x34}}, ""},
    {"StuffedPairAsFirstByteOfInterval", {0xFF, 0x00, 0x34}, {{8, 0xFF}, {8, 0x34}}, ""},
    {"StuffedPairInsideARead", {0x0F, 0xFF, 0x00, 0x80}, {{4, 0x0}, {16, 0xFFF8}, {4, 0x0}}, ""},
    {"DnlMarkerCodeIsReadAsData", {0x12, 0xFF, 0xDC, 0x34}, {{8, 0x12}, {8, 0xDC}, {8, 0x34}}, ""},
    {"MarkerInsideDataReadsZero",
     {0x12, 0xFF, 0xD9, 0x00},
     {{8, 0x12}, {8, 0}},
     "scene.jpg: Marker d9 shouldn't be here!\n"},
    // Half of the read was already taken; the read still yields 0.
    {"MarkerMidReadReadsZero",
     {0x1F, 0xFF, 0xD9, 0x00},
     {{4, 0x1}, {8, 0}},
     "scene.jpg: Marker d9 shouldn't be here!\n"},
    {"RestartMarkerAsFirstByteOfInterval", {0xFF, 0xD0, 0x00}, {}, "scene.jpg: Marker d0 shouldn't be here!\n"},
    {"MarkerCodePaddedToTwoCharacters",
     {0x12, 0xFF, 0x01, 0x00},
     {{8, 0x12}, {8, 0}},
     "scene.jpg: Marker  1 shouldn't be here!\n"},
};

class BitReaderTest : public ::testing::TestWithParam<BitCase> {
protected:
    void SetUp() override { reset_scene(); }
};

TEST_P(BitReaderTest, TakesBitsWithStuffingAndMarkers) {
    const BitCase& c = GetParam();
    // The bytes must be in place before start_interval, which already looks at the first of them.
    feed_input(c.bytes);
    start_interval();
    for (const Read& r : c.reads) EXPECT_EQ(receive_bits(r.bits), r.expected) << r.bits << " bits";
    if (c.error.empty()) {
        // An error-free case checks the flag and prints the message text if the flag is set, which
        // tells why the reader stopped.
        EXPECT_EQ(error_state.flag, 0) << error_state.text;
    } else {
        EXPECT_EQ(error_state.flag, -1);
        EXPECT_EQ(std::string(error_state.text), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BitReaderTest, ::testing::ValuesIn(kBitCases),
                         [](const auto& info) { return info.param.name; });

// Taking the last bit of the last byte is not yet an error; only the next read is. Even then the
// position must not pass the end of the input, or later reads would run beyond the buffer.
TEST(BitReader, ReadingPastTheLastByteReportsTheEndOfTheFile) {
    reset_scene();
    feed_input({0xAB});
    start_interval();
    EXPECT_EQ(receive_bits(8), 0xAB);
    EXPECT_EQ(error_state.flag, 0);
    receive_bits(8);
    EXPECT_EQ(error_state.flag, -1);
    EXPECT_EQ(std::string(error_state.text), "Unexpected EOF scene.jpg...\n");
    EXPECT_LE(input_state.pos, input_state.end);
}

// ---- Huffman decoding ----

class DecodeHuffmanTest : public ::testing::Test {
protected:
    // Starts with the full table; a test that needs a shorter one calls use_table again, which
    // also clears any error.
    void SetUp() override { use_table(12); }
    // Codes of lengths 2 to 9 for twelve symbols: 00, 010 ... 110, 1110, ...,
    // 111111110, of which the table holds symbol_count.
    void use_table(uint16_t symbol_count) {
        reset_scene();
        // The first list counts the codes of lengths 1 to 9: none, one, five, then one each,
        // twelve in total. The second list gives their symbols in code order, so 00 is symbol 0,
        // 010 is 1, 1110 is 6 and 111111110 is 11.
        table_ = derive_table({0, 1, 5, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        // Set after the assignment so that the pointer refers to the symbols held by table_
        // itself.
        table_.table.huffval = table_.symbols.data();
        // A smaller count leaves the codes as they are and only shortens the list of valid
        // symbols, so a well-formed code can point past the list.
        table_.table.symbol_count = symbol_count;
    }
    DerivedTable table_;
};

TEST_F(DecodeHuffmanTest, DecodesCodesOfEveryLength) {
    BitWriter w;
    // Mixes lengths from 2 to 9 without padding between the codes, so a code taken one bit too
    // long or too short spoils the symbols after it.
    const std::vector<std::pair<uint32_t, int>> codes = {
        {0b00, 2}, {0b010, 3}, {0b110, 3}, {0b1110, 4}, {0b111111110, 9}, {0b011, 3}};
    for (const auto& [code, length] : codes) w.put(code, length);
    feed_input(w.finish());
    start_interval();
    for (uint8_t expected : {0, 1, 5, 6, 11, 2}) EXPECT_EQ(decode_huffman(table_.table), expected);
    EXPECT_EQ(error_state.flag, 0) << error_state.text;
}

TEST_F(DecodeHuffmanTest, CodesBeyondTheTableAreCorruptData) {
    // The longest code is 111111110, so sixteen ones match no length. In the second case 11110 is
    // a proper code, but its symbol 7 lies outside a table of 6.
    struct {
        const char* name;
        uint32_t code;
        int length;
        uint16_t symbol_count;
    } cases[] = {
        {"code matching no length", 0xFFFF, 16, 12},
        {"symbol 7 of a table holding 6", 0b11110, 5, 6},
    };
    for (const auto& c : cases) {
        use_table(c.symbol_count);
        BitWriter w;
        w.put(c.code, c.length);
        // More bits follow the code so that the input does not run out first, which would give a
        // different message.
        w.put(0, 16);
        feed_input(w.finish());
        start_interval();
        // The returned symbol has no meaning here; only the reported error counts.
        decode_huffman(table_.table);
        EXPECT_EQ(error_state.flag, -1) << c.name;
        EXPECT_EQ(std::string(error_state.text), "scene.jpg has corrupt data...\n") << c.name;
    }
}

// ---- decode_block ----

// Decodes count blocks of component comp from bytes; one more block after
// them is filled with a canary value that must survive.
constexpr int16_t kCanary = 0x1234;

// Sets the output position before the interval starts and lets decode_block move it on by itself.
// The position must have advanced by count blocks even when the data is corrupt, since the corrupt
// cases come through here too. The canary block is dropped before returning, so callers get
// exactly count blocks.
std::vector<CoefBlock> decode_blocks(const std::vector<uint8_t>& bytes, int count, uint8_t comp = 0) {
    // The blocks start at zero, so a position that the decoder does not write reads as 0 in the
    // tests.
    std::vector<CoefBlock> blocks(count + 1);
    for (int16_t& v : blocks.back().v) v = kCanary;
    feed_input(bytes);
    set_next_block(blocks.data());
    start_interval();
    for (int i = 0; i < count; ++i) decode_block(comp, 0);
    EXPECT_EQ(block_state.current_block, blocks.data() + count);
    for (int16_t v : blocks.back().v) EXPECT_EQ(v, kCanary) << "the block after the decoded ones was written";
    blocks.pop_back();
    return blocks;
}

class DecodeBlockTest : public ::testing::Test {
protected:
    void SetUp() override { reset_scene(); }
    // In this mode the blocks come out as decoded, neither dequantised nor transformed, so a test
    // can compare the coefficients directly.
    void keep_coefficients() { set_block_mode(BlockMode::coefficients); }
};

struct DcOnlyCase {
    int16_t dc;
    uint16_t q0;
    uint8_t half;
    int16_t value;
};

class DcOnlyFillTest : public DecodeBlockTest, public ::testing::WithParamInterface<DcOnlyCase> {};

// The value is the low 16 bits of dc * q0, taken as signed and shifted right by 3. So 80 * 4 = 320
// gives 40, and -3 * 5 = -15 gives -2, because the shift rounds down rather than toward zero.
TEST_P(DcOnlyFillTest, FillsTheBlockWithTheShiftedDequantisedDc) {
    const DcOnlyCase& c = GetParam();
    use_quantiser(0, c.q0);
    set_up_output(c.half);
    BitWriter w;
    w.dc(c.dc);
    w.eob();
    const CoefBlock block = decode_blocks(w.finish(), 1)[0];
    for (int i = 0; i < 64; ++i) {
        // Half size fills only rows 0 to 3 and columns 0 to 3; the rest of the block must stay as
        // it was, here zero.
        const bool filled = !c.half || (i / 8 < 4 && i % 8 < 4);
        EXPECT_EQ(block.v[i], filled ? c.value : 0) << "index " << i;
    }
    EXPECT_EQ(error_state.flag, 0) << error_state.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, DcOnlyFillTest,
                         ::testing::Values(DcOnlyCase{80, 4, 0, 40}, DcOnlyCase{-3, 5, 0, -2},
                                           DcOnlyCase{80, 4, 1, 40}, DcOnlyCase{-3, 5, 1, -2},
                                           // 128 x 256 keeps its low 16 bits: -32768
                                           DcOnlyCase{128, 256, 0, -4096},
                                           // 256 x 256 keeps nothing
                                           DcOnlyCase{256, 256, 1, 0}));

struct Coefficient {
    int index;  // natural order
    int16_t value;
};

struct RunCase {
    std::string name;
    void (*write)(BitWriter&);
    // The number of entries is also the number of blocks that the test decodes, so it must match
    // what write produces.
    std::vector<std::vector<Coefficient>> blocks;  // the nonzero coefficients of each block
};

// Runs count in zigzag positions. In the first case 5 lands on position 1, the sixteen zeros cover
// 2 to 17, and a run of 2 puts -3 on position 20, natural index 40. In the second, DC values are
// differences, so 10 and then 5 give 15. In the third, three runs of sixteen reach position 48, a
// run of 13 leads to 62, and the next value fills 63, after which the next bits are already
// another block's DC.
const RunCase kRunCases[] = {
    {"ZrlSkipsSixteenPositions",
     [](BitWriter& w) {
         w.dc(-9);
         w.ac(0, 5);
         w.zrl();
         w.ac(2, -3);
         w.eob();
     },
     {{{0, -9}, {1, 5}, {40, -3}}}},
    {"ZeroSizeWithRunBelowFifteenEndsTheBlock",
     [](BitWriter& w) {
         w.dc(10);
         w.ac(0, 7);
         w.ac_symbol(0x30);
         w.dc(5);
         w.ac(1, 1);
         w.ac_symbol(0xE0);
     },
     {{{0, 10}, {1, 7}}, {{0, 15}, {8, 1}}}},
    {"LastPositionEndsTheBlockWithoutEob",
     [](BitWriter& w) {
         w.dc(0);
         w.zrl();
         w.zrl();
         w.zrl();
         w.ac(13, 9);
         w.ac(0, -32767);
         w.dc(1);
         w.eob();
     },
     {{{62, 9}, {63, -32767}}, {{0, 1}}}},
};

class CoefficientRunTest : public DecodeBlockTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CoefficientRunTest, PlacesCoefficientsInNaturalOrder) {
    keep_coefficients();
    BitWriter w;
    GetParam().write(w);
    const std::vector<CoefBlock> blocks = decode_blocks(w.finish(), static_cast<int>(GetParam().blocks.size()));
    for (size_t b = 0; b < blocks.size(); ++b) {
        // Starts from a zero block, so the comparison also catches a coefficient that lands where
        // none belongs.
        CoefBlock expected{};
        for (const Coefficient& c : GetParam().blocks[b]) expected.v[c.index] = c.value;
        for (int i = 0; i < 64; ++i) EXPECT_EQ(blocks[b].v[i], expected.v[i]) << "block " << b << ", index " << i;
    }
    EXPECT_EQ(error_state.flag, 0) << error_state.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, CoefficientRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return info.param.name; });

// Calls decode_block itself because decode_blocks works on one component, and the point here is
// that components 0 and 1 alternate. 20000 + 20000 = 40000 becomes 40000 - 65536 = -25536, while
// the other component runs from -7 to -4 undisturbed.
TEST_F(DecodeBlockTest, DcPredictorWrapsAndIsKeptPerComponent) {
    keep_coefficients();
    BitWriter w;
    for (int16_t difference : {20000, -7, 20000, 3}) {
        w.dc(difference);
        w.eob();
    }
    feed_input(w.finish());
    std::vector<CoefBlock> blocks(4);
    set_next_block(blocks.data());
    start_interval();
    decode_block(0, 0);
    decode_block(1, 0);
    decode_block(0, 0);
    decode_block(1, 0);
    EXPECT_EQ(blocks[0].v[0], 20000);
    EXPECT_EQ(blocks[1].v[0], -7);
    EXPECT_EQ(blocks[2].v[0], -25536);  // 40000 in 16 bits
    EXPECT_EQ(blocks[3].v[0], -4);
    // The predictor has to hold the wrapped value too, as the next difference is added to it.
    EXPECT_EQ(block_state.dc_pred[0], -25536);
    EXPECT_EQ(block_state.dc_pred[1], -4);
}

// The dequantised block must be exactly what the transform is given: each
// coefficient times the quantiser of the same natural index, low 16 bits.
struct DequantCase {
    std::string name;
    uint8_t half;
    // Listed by natural index in any order; write_block_of sorts them into zigzag order.
    std::vector<Coefficient> coefficients;
    std::vector<Coefficient> dequantised;  // what the transform receives
};

// Quantiser 1 + index, except where a case needs 256.
uint16_t scene_quantiser(int index) { return index == 1 || index == 8 ? 256 : static_cast<uint16_t>(index + 1); }

// At half size the wrapped product is also shifted right by 3: 5 * 25 = 125 gives 15, -4 * 3 = -12
// gives -2, and 128 * 256 wraps to -32768 and gives -4096. At full size the product goes in
// unshifted, as -5 * 17 = -85 shows.
const DequantCase kDequantCases[] = {
    {"FullSizeKeepsLow16Bits", 0, {{0, 3}, {1, 128}, {8, 256}, {16, -5}}, {{0, 3}, {1, -32768}, {8, 0}, {16, -85}}},
    {"FullSizeUsesNaturalOrderQuantisers", 0, {{0, 2}, {8, 3}, {2, -4}, {63, 1}}, {{0, 2}, {8, 768}, {2, -12}, {63, 64}}},
    {"HalfSizeShiftsTheLowQuarter", 1, {{0, 80}, {1, 1}, {2, -4}, {24, 5}}, {{0, 10}, {1, 32}, {2, -2}, {24, 15}}},
    {"HalfSizeKeepsLow16BitsBeforeTheShift", 1, {{0, 8}, {1, 128}, {8, 256}}, {{0, 1}, {1, -4096}, {8, 0}}},
    // The only AC coefficient's product wraps to 0: the block is still
    // transformed, not filled as a DC-only block.
    {"FullSizeAcWrappedToZeroIsTransformed", 0, {{0, 3}, {8, 256}}, {{0, 3}, {8, 0}}},
    {"HalfSizeAcWrappedToZeroIsTransformed", 1, {{0, 8}, {8, 256}}, {{0, 1}, {8, 0}}},
};

// Natural index of each zigzag position.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Encodes one block from a sparse list, the reverse of what decode_block does. The DC is written
// as a difference, so it equals the block's DC only while the predictor is zero. A coefficient
// listed with value 0 is coded as if it were absent.
void write_block_of(BitWriter& w, const std::vector<Coefficient>& coefficients) {
    int zigzag_of[64];
    // Inverts the zigzag table so that a natural index can be turned into its place in the coded
    // order.
    for (int k = 0; k < 64; ++k) zigzag_of[kZigzag[k]] = k;
    int16_t by_zigzag[64] = {};
    for (const Coefficient& c : coefficients) by_zigzag[zigzag_of[c.index]] = c.value;
    w.dc(by_zigzag[0]);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        if (!by_zigzag[k]) {
            ++run;
            continue;
        }
        // A run in one code is at most 15, so longer ones are cut into groups of sixteen zeros. A
        // lone coefficient at position 40 has a run of 39: two groups leave 7 for its own code.
        // Doing this only once a coefficient turns up keeps trailing zeros out; they are covered
        // by the end of block.
        for (; run > 15; run -= 16) w.zrl();
        w.ac(run, by_zigzag[k]);
        run = 0;
    }
    // No end of block follows when position 63 holds a coefficient, because the decoder stops
    // there by itself and would read the extra code as part of the next block.
    if (run) w.eob();
}

TEST_F(DecodeBlockTest, EveryZigzagPositionLandsOnItsNaturalIndex) {
    keep_coefficients();
    BitWriter w;
    // One block for each position from 1 to 63, with the position as its value, so a coefficient
    // in a wrong place also tells which position it came from.
    for (int k = 1; k < 64; ++k) write_block_of(w, {{kZigzag[k], static_cast<int16_t>(k)}});
    const std::vector<CoefBlock> blocks = decode_blocks(w.finish(), 63);
    for (int k = 1; k < 64; ++k)
        for (int i = 1; i < 64; ++i)
            EXPECT_EQ(blocks[k - 1].v[i], i == kZigzag[k] ? k : 0) << "zigzag position " << k << ", index " << i;
}

class DequantisationTest : public DecodeBlockTest, public ::testing::WithParamInterface<DequantCase> {};

TEST_P(DequantisationTest, TransformReceivesWrappedProducts) {
    const DequantCase& c = GetParam();
    // Filled by natural index, the same index the coefficients of the cases use.
    std::array<uint16_t, 64> quantisers;
    for (int i = 0; i < 64; ++i) quantisers[i] = scene_quantiser(i);
    use_quant_table(quantisers);
    set_up_output(c.half);
    BitWriter w;
    write_block_of(w, c.coefficients);
    const CoefBlock got = decode_blocks(w.finish(), 1)[0];

    // The transform runs on the listed input, so the comparison tests what it is given and not its
    // own arithmetic.
    CoefBlock expected{};
    for (const Coefficient& d : c.dequantised) expected.v[d.index] = d.value;
    if (c.half) {
        idct_half(&expected);
    } else {
        idct_full(&expected);
    }
    for (int i = 0; i < 64; ++i) {
        // The half-size transform's result lies in rows 0 to 3 and columns 0 to 3; outside them
        // the block may still hold coefficients as decoded.
        if (c.half && (i / 8 >= 4 || i % 8 >= 4)) continue;
        EXPECT_EQ(got.v[i], expected.v[i]) << "index " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DequantisationTest, ::testing::ValuesIn(kDequantCases),
                         [](const auto& info) { return info.param.name; });

// An AC coefficient outside rows 0-3, columns 0-3 still sends the block
// through idct_half, which is not flat for a lone DC of 10; the coefficient
// itself stays as decoded, not dequantised.
TEST_F(DecodeBlockTest, HalfSizeWithAcOnlyOutsideTheLowQuarterIsTransformed) {
    set_up_output(true);
    // Index 45 is row 5, column 5. A quantiser of 3 makes dequantisation visible: it would turn
    // the 7 into 21.
    use_quantiser(45, 3);
    BitWriter w;
    write_block_of(w, {{0, 80}, {45, 7}});
    const CoefBlock got = decode_blocks(w.finish(), 1)[0];
    // Had the block been filled as DC-only, these would all be 10, that is 80 >> 3.
    const int16_t samples[16] = {7, 14, 10, 9, 14, 5, 11, 10, 10, 11, 9, 10, 9, 10, 10, 11};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(got.v[8 * i + j], samples[4 * i + j]) << "row " << i << ", column " << j;
    EXPECT_EQ(got.v[45], 7);
}

TEST_F(DecodeBlockTest, UntransformedComponentKeepsRawCoefficients) {
    keep_coefficients();
    // With a quantiser of 16, a dequantised DC would be 1280 instead of 80.
    use_quantiser(0, 16);
    BitWriter w;
    write_block_of(w, {{0, 80}, {1, -2}});
    const CoefBlock got = decode_blocks(w.finish(), 1)[0];
    EXPECT_EQ(got.v[0], 80);
    EXPECT_EQ(got.v[1], -2);
}

struct CorruptCase {
    std::string name;
    void (*write)(BitWriter&);
};

// Each of the four codes in the last case skips fifteen positions and fills one, so they land on
// 16, 32, 48 and 64. Position 64 would be the first value of the following block, where the canary
// in decode_blocks would show the write.
const CorruptCase kCorruptCases[] = {
    {"DcCodeMatchingNoLength", [](BitWriter& w) { w.put(0xFFFF, 16); }},
    {"DcCategoryAbove15", [](BitWriter& w) { w.dc_category(16); }},
    {"RunPastLastPosition",
     [](BitWriter& w) {
         w.dc(1);
         for (int i = 0; i < 4; ++i) w.ac(15, 1);  // the fourth lands on position 64
     }},
};

class CorruptDataTest : public DecodeBlockTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptDataTest, ReportsCorruptDataAndStaysInsideTheBlock) {
    BitWriter w;
    GetParam().write(w);
    // Keeps bits available after the bad code, so that the end of the input cannot be reported in
    // place of the corrupt data.
    w.put(0, 32);
    // The returned block is ignored, but the call still checks the canary and that the output
    // position moved on by one block.
    decode_blocks(w.finish(), 1);
    EXPECT_EQ(error_state.flag, -1);
    EXPECT_EQ(std::string(error_state.text), "scene.jpg has corrupt data...\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptDataTest, ::testing::ValuesIn(kCorruptCases),
                         [](const auto& info) { return info.param.name; });

// ---- two codes from one lookup ----

// An AC table of short codes, as a busy photo's: one lookup then often holds
// two coefficients, or a coefficient and the end of the block. The bitwise
// reader is the reference; the word-at-a-time one must give the same blocks
// and stop at the same bit, also where the second code does not belong to
// the block or lies past its end.
struct ShortCode {
    // Run in the high four bits, size of the value in the low four.
    uint8_t symbol;
    uint32_t code;
    int length;
};
// These codes must agree with the table that decode() below loads: two codes for each length from
// 2 to 5, with the symbols in the same order.
const ShortCode kShortCodes[] = {{0x00, 0b00, 2},    {0x01, 0b01, 2},    {0x02, 0b100, 3},    {0x11, 0b101, 3},
                                 {0xF0, 0b1100, 4},  {0x21, 0b1101, 4},  {0x03, 0b11100, 5},  {0xE1, 0b11101, 5}};

// Writes one AC code and its value bits. A value of 0 gives size 0, so run 0 is the end of the
// block and run 15 is sixteen zeros. For run 1 and value -1 the symbol is 0x11, written as 101 and
// then the single bit 0. A pair outside the short table fails the test instead of silently writing
// nothing.
void short_ac(BitWriter& w, int run, int16_t value) {
    const int size = value ? category_of(value) : 0;
    for (const ShortCode& c : kShortCodes)
        if (c.symbol == (run << 4 | size)) {
            w.put(c.code, c.length);
            if (size) w.put(value_bits(value, size), size);
            return;
        }
    ADD_FAILURE() << "no short code for run " << run << ", size " << size;
}

struct PairCase {
    const char* name;
    void (*write)(BitWriter&);
    // Must match the blocks that write produces, because decoding stops after this many.
    int blocks;
};

// The end cases place codes right at position 63. After 61 coefficients a run of 2 goes from 62 to
// 64, and after 62 coefficients a run of 1 goes from 63 to 64, both past the block. In the last
// case the 3 is at position 1, sixteen zeros cover 2 to 17, and runs of 14, 2 and 0 give positions
// 32, 35 and 36.
const PairCase kPairCases[] = {
    {"CoefficientsAndTheEnd",
     [](BitWriter& w) {
         w.dc(3);
         short_ac(w, 0, 1);
         short_ac(w, 0, -1);
         short_ac(w, 1, 1);
         short_ac(w, 0, 2);
         short_ac(w, 2, -1);
         short_ac(w, 0, 0);  // end of block
         w.dc(-2);
         short_ac(w, 1, -1);
         short_ac(w, 0, 0);
     },
     2},
    {"FullBlockEndsBeforeTheNextBlocksCode",
     [](BitWriter& w) {
         w.dc(0);  // a DC code whose first bits read as an end of block in the AC table
         for (int k = 1; k < 64; ++k) short_ac(w, 0, static_cast<int16_t>(k % 2 ? 1 : -1));
         w.dc(1);
         short_ac(w, 0, 1);
         short_ac(w, 0, 0);
     },
     2},
    {"EndAfterTheLastButOneCoefficient",
     [](BitWriter& w) {
         w.dc(0);
         for (int k = 1; k < 63; ++k) short_ac(w, 0, -1);
         short_ac(w, 0, 0);
         w.dc(0);
         short_ac(w, 0, 0);
     },
     2},
    {"SecondCoefficientPastTheEnd",
     [](BitWriter& w) {
         w.dc(0);
         for (int k = 1; k < 62; ++k) short_ac(w, 0, 1);
         short_ac(w, 2, -1);  // position 64, in the lookup of position 61
         w.raw({0, 0, 0, 0, 0, 0, 0, 0});
     },
     1},
    {"FirstCoefficientPastTheEnd",
     [](BitWriter& w) {
         w.dc(0);
         for (int k = 1; k < 63; ++k) short_ac(w, 0, 1);
         short_ac(w, 1, 1);  // position 64
         w.raw({0, 0, 0, 0, 0, 0, 0, 0});
     },
     1},
    {"RunsAndZerosBetweenPairs",
     [](BitWriter& w) {
         w.dc(5);
         short_ac(w, 0, 3);
         short_ac(w, 15, 0);  // sixteen zeros
         short_ac(w, 14, 1);
         short_ac(w, 2, 1);
         short_ac(w, 0, 1);
         short_ac(w, 0, 0);
     },
     1},
};

class PairLookupTest : public DecodeBlockTest, public ::testing::WithParamInterface<PairCase> {
protected:
    // What both readers must agree on. The byte position and the bit mask together tell the exact
    // bit at which decoding stopped, which the blocks alone would not show.
    struct Outcome {
        std::vector<CoefBlock> blocks;
        std::string error;
        uint16_t input_pos;
        uint8_t bit_mask;
    };

    // Starts from a fresh scene each time, since the two runs of one test must not share a
    // predictor, an error or an input position.
    Outcome decode(bool fast_reader) {
        reset_scene();
        keep_coefficients();
        // Loaded after the reset, so that it takes the place of the scene's own AC table. Its
        // codes are assigned in order of length: 00, 01, 100, 101, 1100 and so on.
        const HuffmanSpec shorts{0x10, {0, 2, 2, 2, 2}, {0x00, 0x01, 0x02, 0x11, 0xF0, 0x21, 0x03, 0xE1}};
        EXPECT_EQ(read_segments(JpegBuilder().dht({shorts}).bytes), 0) << error_state.text;
        BitWriter w;
        GetParam().write(w);
        // This choice is global, so it is set just before decoding and put back to the
        // word-at-a-time reader afterwards for the tests that follow.
        use_word_reader(fast_reader);
        // A braced list is evaluated from left to right, so decode_blocks has finished before the
        // error text, position and mask are read. The order of the members in Outcome must
        // therefore keep blocks first.
        Outcome o{decode_blocks(w.finish(), GetParam().blocks), error_state.text, input_state.pos, input_state.bit_mask};
        use_word_reader(true);
        return o;
    }
};

TEST_P(PairLookupTest, WordAtATimeReaderMatchesTheBitwiseOne) {
    const Outcome bitwise = decode(false);
    const Outcome fast = decode(true);
    // The blocks must match even in the cases that end in an error, so both readers have to store
    // the same coefficients before they give up.
    for (int b = 0; b < GetParam().blocks; ++b)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(fast.blocks[b].v[i], bitwise.blocks[b].v[i]) << "block " << b << ", index " << i;
    EXPECT_EQ(fast.error, bitwise.error);
    EXPECT_EQ(fast.input_pos, bitwise.input_pos);
    EXPECT_EQ(fast.bit_mask, bitwise.bit_mask);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairLookupTest, ::testing::ValuesIn(kPairCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
