// Hostile progressive files (extended mode), written bit by bit: scan
// headers outside the progression, entropy data that leaves a band or
// breaks the refinement's rules, data cut short or cut by a marker, end-of-
// band runs longer than what is left, and a frame whose coefficient store
// would pass the limit. Each ends with one of the decoder's usual messages
// and no picture, or decodes to the picture of the same coefficients coded
// as a baseline file; with the word-at-a-time bit reader and the bitwise
// one alike.
#include <functional>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/memory.h"
#include "tests/robustness/robustness.h"
#include "tests/support/entropy_encoder.h"

namespace {

constexpr uint8_t kSOF2 = 0xC2;
const char kCorrupt[] = "%s has corrupt data...\n";
// The three colour components of colour_frame, all with tables 0.
const std::vector<ScanComponent> kColourOnTable0 = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};

struct Scan {
    uint8_t ss, se, ah, al;
    std::function<void(BitWriter&)> write;  // the data, flushed after it
    std::vector<ScanComponent> components = grey_scan();
};

// An AC table for progressive scans: every run/size symbol of size 10 or
// less, so also every end-of-band run EOB0 to EOB14, each an 8-bit code.
HuffmanSpec progressive_ac() {
    HuffmanSpec table{0x10, {}, {}};
    for (int run = 0; run < 16; ++run)
        for (int size = 0; size <= 10; ++size) table.symbols.push_back(static_cast<uint8_t>(run << 4 | size));
    table.counts[7] = static_cast<uint8_t>(table.symbols.size());
    return table;
}

// A progressive picture with quantisers of 1, the Annex K DC table and the
// table above as table 0 (the Annex K AC tables have no end-of-band runs),
// and the scans given, each padded to its last byte; EOI unless cut.
JpegBuilder progressive_picture(uint16_t width, uint16_t height, const std::vector<Scan>& scans,
                                const std::vector<FrameComponent>& frame = grey_frame(), uint16_t restart = 0,
                                bool eoi = true) {
    JpegBuilder jpeg = picture_start();
    jpeg.dht({progressive_ac()}).sof(kSOF2, width, height, frame);
    if (restart) jpeg.dri(restart);
    for (const Scan& s : scans) {
        BitWriter w;
        if (s.write) s.write(w);
        w.flush();
        jpeg.sos(s.components, s.ss, s.se, static_cast<uint8_t>(s.ah << 4 | s.al)).raw(w.bytes);
    }
    if (eoi) jpeg.eoi();
    return jpeg;
}

DecodeOutcome decode_progressive(const JpegBuilder& jpeg, uint8_t grey = 0, uint8_t half = 0) {
    DecodeOptions options = decode_options(grey, half);
    options.extended = true;
    return decode_bytes(jpeg.bytes, options);
}

const HuffmanEncoder& dc_codes() {
    static const HuffmanEncoder codes = huffman_encoder(kDcLuminance);
    return codes;
}
const HuffmanEncoder& ac_codes() {
    static const HuffmanEncoder codes = huffman_encoder(progressive_ac());
    return codes;
}

// A DC first scan of these differences, one per block.
std::function<void(BitWriter&)> dc_differences(std::vector<int> differences) {
    return [differences](BitWriter& w) {
        for (int d : differences) put_dc_difference(w, dc_codes(), d);
    };
}

// An AC symbol and its value bits (negative values as value - 1).
void put_ac(BitWriter& w, int run, int value) {
    const int size = magnitude_size(value);
    w.put_symbol(ac_codes(), static_cast<uint8_t>(run << 4 | size));
    w.put(static_cast<uint32_t>(value < 0 ? value - 1 : value), size);
}

// An end-of-band run of `blocks` (1 to 32767): EOBn and its n bits.
void put_eob_run(BitWriter& w, int blocks) {
    int n = 0;
    while (blocks >> (n + 1)) ++n;
    w.put_symbol(ac_codes(), static_cast<uint8_t>(n << 4));
    w.put(static_cast<uint32_t>(blocks - (1 << n)), n);
}

class ProgressiveData : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { test_tuning.word_reader = GetParam(); }
    void TearDown() override { test_tuning = DecodeTuning{}; }
};

INSTANTIATE_TEST_SUITE_P(Readers, ProgressiveData, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WordAtATime" : "Bitwise"; });

struct FailureCase {
    const char* name;
    JpegBuilder jpeg;
    const char* message;
};

void expect_failures(const std::vector<FailureCase>& cases) {
    const int globals = live_global_blocks();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeOutcome out = decode_progressive(c.jpeg);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, message_for(c.message, out.path));
        EXPECT_TRUE(memory_is_settled(globals));
    }
}

// The DC of two blocks first, at bit 1; every header below then breaks the
// progression's rules.
TEST_P(ProgressiveData, ScanHeadersOutsideTheProgressionAreCorrupt) {
    const Scan dc{0, 0, 0, 1, dc_differences({4, -2})};
    auto after_dc = [&](Scan offending) { return progressive_picture(16, 8, {dc, offending}); };
    const Scan ac_1_5{1, 5, 0, 0, [](BitWriter& w) { put_eob_run(w, 2); }};
    expect_failures({
        {"a DC scan with AC coefficients", progressive_picture(16, 8, {{0, 1, 0, 0, dc_differences({4, -2})}}),
         kCorrupt},
        {"a band from 5 back to 3", after_dc({5, 3, 0, 0, {}}), kCorrupt},
        {"a band up to 64", after_dc({1, 64, 0, 0, {}}), kCorrupt},
        {"a band of 64 alone", after_dc({64, 64, 0, 0, {}}), kCorrupt},
        {"Al 14", after_dc({1, 63, 0, 14, {}}), kCorrupt},
        {"Ah 14", after_dc({1, 63, 14, 13, {}}), kCorrupt},
        {"a refinement by two bits",
         progressive_picture(16, 8, {{0, 0, 0, 2, dc_differences({4, -2})}, {0, 0, 2, 0, {}}}), kCorrupt},
        {"a refinement of another bit", progressive_picture(16, 8, {{0, 0, 0, 2, dc_differences({4, -2})},
                                                                    {0, 0, 1, 0, {}}}), kCorrupt},
        {"a DC refinement first", progressive_picture(16, 8, {{0, 0, 1, 0, {}}}), kCorrupt},
        {"an AC refinement before its first scan", after_dc({1, 63, 1, 0, {}}), kCorrupt},
        {"the DC's first scan twice", after_dc(dc), kCorrupt},
        {"bands that overlap", progressive_picture(16, 8, {dc, ac_1_5, {3, 9, 0, 0, {}}}), kCorrupt},
        {"an AC scan of two components",
         progressive_picture(16, 8, {{0, 0, 0, 0, dc_differences({0, 0, 0, 0, 0, 0}), kColourOnTable0},
                                     {1, 63, 0, 0, {}, {{1, 0, 0}, {2, 0, 0}}}},
                             colour_frame(1, 1)),
         kCorrupt},
    });
}

TEST_P(ProgressiveData, DataThatLeavesTheBandOrBreaksTheRefinementIsCorrupt) {
    const Scan dc{0, 0, 0, 0, dc_differences({4})};
    // Both coefficients of band 1..2 nonzero: a new one has no place left.
    const Scan both{1, 2, 0, 1, [](BitWriter& w) {
                        put_ac(w, 0, 1);
                        put_ac(w, 0, -1);
                    }};
    const HuffmanSpec dc_of_category_16{0x00, {1}, {16}};
    JpegBuilder category_16 = picture_start();
    category_16.dht({dc_of_category_16}).sof(kSOF2, 8, 8, grey_frame()).sos(grey_scan(), 0, 0, 0).raw({0x00}).eoi();
    expect_failures({
        {"a run past the band", progressive_picture(8, 8, {dc, {1, 5, 0, 0, [](BitWriter& w) { put_ac(w, 5, 3); }}}),
         kCorrupt},
        {"sixteen zeros past the band",
         progressive_picture(8, 8, {dc, {1, 10, 0, 0, [](BitWriter& w) { w.put_symbol(ac_codes(), 0xF0); }}}),
         kCorrupt},
        {"a refinement's coefficient of size 2",
         progressive_picture(8, 8, {dc, both, {1, 2, 1, 0, [](BitWriter& w) { put_ac(w, 0, 2); }}}), kCorrupt},
        {"a new coefficient with no zero place left",
         progressive_picture(8, 8, {dc, both, {1, 2, 1, 0, [](BitWriter& w) { put_ac(w, 0, 1); }}}), kCorrupt},
        {"a run past the last zero of a refinement",
         progressive_picture(8, 8, {dc, {1, 4, 0, 1, [](BitWriter& w) {
                                             put_ac(w, 1, 1);
                                             put_eob_run(w, 1);
                                         }},
                                    {1, 4, 1, 0, [](BitWriter& w) { put_ac(w, 3, -1); }}}),
         kCorrupt},
        {"a DC category of 16", category_16, kCorrupt},
        // Sixteen 1 bits are no code of the table.
        {"a code of no length", progressive_picture(8, 8, {dc, {1, 63, 0, 0, [](BitWriter& w) { w.put(0xFFFF, 16); }}}),
         kCorrupt},
    });
}

TEST_P(ProgressiveData, DataCutShortOrCutByAMarkerEndsWithItsMessage) {
    const Scan dc{0, 0, 0, 1, dc_differences({4, -2, 6, 0})};
    // Block 0 gets coefficients at zigzag 1 and 4, the others none.
    const Scan ac{1, 63, 0, 1, [](BitWriter& w) {
                      put_ac(w, 0, 5);
                      put_ac(w, 2, -3);
                      put_eob_run(w, 4);
                  }};
    // Each block a new coefficient after one zero; block 0's two others
    // take a correction bit each, one before the end of the block, one after.
    auto refinement = [](BitWriter& w) {
        put_ac(w, 1, 1);
        w.put(1, 1);
        put_eob_run(w, 1);
        w.put(0, 1);
        for (int b = 1; b < 4; ++b) {
            put_ac(w, 1, -1);
            put_eob_run(w, 1);
        }
    };
    const DecodeOutcome control = decode_progressive(progressive_picture(32, 8, {dc, ac, {1, 63, 1, 0, refinement}}));
    EXPECT_NE(control.image, 0u) << control.message;
    free_output_image(control.image);

    // 24 blocks: a DC refinement needs three bytes.
    const Scan dc_of_24{0, 0, 0, 1, dc_differences(std::vector<int>(24, 2))};
    JpegBuilder dc_bits_after_the_end = progressive_picture(192, 8, {dc_of_24}, grey_frame(), 0, false);
    dc_bits_after_the_end.sos(grey_scan(), 0, 0, 0x10).raw({0x5A});
    JpegBuilder cut_in_refinement = progressive_picture(32, 8, {dc, ac}, grey_frame(), 0, false);
    cut_in_refinement.sos(grey_scan(), 1, 63, 0x10).raw({0x00});
    BitWriter half;
    refinement(half);
    half.flush();
    half.bytes.resize(half.bytes.size() / 2);
    JpegBuilder cut_by_eoi = progressive_picture(32, 8, {dc, ac}, grey_frame(), 0, false);
    cut_by_eoi.sos(grey_scan(), 1, 63, 0x10).raw(half.bytes).eoi();
    JpegBuilder restart_in_data = progressive_picture(32, 8, {dc}, grey_frame(), 0, false);
    restart_in_data.sos(grey_scan(), 1, 63, 0).raw({0x00}).rst(0).raw({0x00, 0x00}).eoi();
    expect_failures({
        {"refinement bits past the end of the file", dc_bits_after_the_end, "Unexpected EOF %s...\n"},
        {"a refinement cut short by the file's end", cut_in_refinement, "Unexpected EOF %s...\n"},
        {"a refinement cut short by EOI", cut_by_eoi, "%s: Marker d9 shouldn't be here!\n"},
        {"a restart marker where no interval ends", restart_in_data, "%s: Marker d0 shouldn't be here!\n"},
    });
}

// A baseline grey picture of one row of these blocks, as the reference.
ImageCopy baseline_picture(const std::vector<Coefficients>& blocks) {
    std::vector<Mcu> mcus;
    for (const Coefficients& b : blocks) mcus.push_back({b});
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(static_cast<uint16_t>(8 * blocks.size()), 8, grey_frame()).sos(grey_scan());
    jpeg.raw(encode_scan(standard_coding({1}), mcus)).eoi();
    const DecodeOutcome out = decode_stream(jpeg);
    EXPECT_NE(out.image, 0u) << out.message;
    ImageCopy copy = read_output_image(out.image);
    free_output_image(out.image);
    return copy;
}

// End-of-band runs longer than the blocks left: the scan's last block, or
// the restart interval's, ends them; the next interval starts without one.
TEST_P(ProgressiveData, EndOfBandRunsEndWithTheScanAndWithEachInterval) {
    const std::vector<Coefficients> two = {from_zigzag({40, 7}), dc_only(-24)};
    const JpegBuilder past_the_scan = progressive_picture(16, 8, {{0, 0, 0, 0, dc_differences({40, -64})},
                                                                  {1, 63, 0, 0, [](BitWriter& w) {
                                                                       put_ac(w, 0, 7);
                                                                       put_eob_run(w, 30000);
                                                                   }}});
    const std::vector<Coefficients> four = {from_zigzag({16, 3}), dc_only(-8), from_zigzag({32, 0, -5}), dc_only(8)};
    // Intervals of two blocks: the first one's run claims four.
    const JpegBuilder past_the_interval = progressive_picture(
        32, 8,
        {{0, 0, 0, 0,
          [](BitWriter& w) {
              put_dc_difference(w, dc_codes(), 16);
              put_dc_difference(w, dc_codes(), -24);
              w.put_marker(kRST0);
              put_dc_difference(w, dc_codes(), 32);
              put_dc_difference(w, dc_codes(), -24);
          }},
         {1, 63, 0, 0,
          [](BitWriter& w) {
              put_ac(w, 0, 3);
              put_eob_run(w, 4);
              w.put_marker(kRST0);
              put_ac(w, 1, -5);
              put_eob_run(w, 2);
          }}},
        grey_frame(), 2);
    const std::pair<const JpegBuilder*, const std::vector<Coefficients>*> cases[] = {{&past_the_scan, &two},
                                                                                      {&past_the_interval, &four}};
    for (auto [jpeg, blocks] : cases) {
        const ImageCopy expected = baseline_picture(*blocks);
        const DecodeOutcome out = decode_progressive(*jpeg);
        ASSERT_NE(out.image, 0u) << out.message;
        EXPECT_EQ(read_output_image(out.image).pixels, expected.pixels);
        free_output_image(out.image);
    }
}

// The colour of a picture shown in grey is not decoded where it has scans of
// its own: a corrupt chroma scan fails the colour decode only.
TEST_P(ProgressiveData, AChromaScanShownInGreyIsPassedOver) {
    const std::vector<Scan> scans = {
        {0, 0, 0, 0, dc_differences({40, 0, 0}), kColourOnTable0},
        {1, 63, 0, 0,
         [](BitWriter& w) {
             put_ac(w, 0, 3);
             put_eob_run(w, 1);
         },
         {{1, 0, 0}}},
        {1, 63, 0, 0, [](BitWriter& w) { w.put(0xFFFF, 16); }, {{2, 0, 0}}},
        {1, 63, 0, 0, [](BitWriter& w) { put_eob_run(w, 1); }, {{3, 0, 0}}},
    };
    const JpegBuilder jpeg = progressive_picture(8, 8, scans, colour_frame(1, 1));
    const DecodeOutcome colour = decode_progressive(jpeg);
    EXPECT_EQ(colour.image, 0u);
    EXPECT_EQ(colour.message, message_for(kCorrupt, colour.path));
    const DecodeOutcome grey = decode_progressive(jpeg, 1);
    ASSERT_NE(grey.image, 0u) << grey.message;
    EXPECT_TRUE(is_clean_outcome(grey));
    free_output_image(grey.image);
}

// 27000 x 27000 at 4:4:4 needs 34 million blocks, 4.4 GB: past what the store
// may take, refused before anything is decoded.
TEST(ProgressiveStore, AFramePastTheStoresLimitIsOutOfMemory) {
    const int globals = live_global_blocks();
    const JpegBuilder jpeg = progressive_picture(27000, 27000, {{0, 0, 0, 0, dc_differences({0, 0, 0}), kColourOnTable0}},
                                                 colour_frame(1, 1));
    const DecodeOutcome out = decode_progressive(jpeg, 0, 1);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, "out of memory...\n");
    EXPECT_TRUE(memory_is_settled(globals));
}

}  // namespace
