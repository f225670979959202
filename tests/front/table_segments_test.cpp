// Table and miscellaneous segments, read through whole decodes: each stream
// is the segments under test followed by a frame header and EOI, so a walk
// that went wrong shows in the result, and the tables in the context.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "stream/tables.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"

namespace {

// The segments under test, then a frame and EOI: decodes unless a segment fails.
DecodeOutcome decode_with_frame(JpegBuilder segments) {
    // The builder comes in by value, so the caller's stream gains no frame or EOI and can still be
    // inspected or extended. There is no scan: a frame header alone is enough for an image.
    segments.sof0(8, 8, grey_frame()).eoi().raw({0});
    DecodeOutcome out = decode_stream(segments);
    // Frees before returning, so callers may only compare out.image with 0; its pixels are gone.
    // What they can still read is the message and the global table_state.
    free_output_image(out.image);
    return out;
}

JpegBuilder soi() {
    JpegBuilder jpeg;
    jpeg.soi();
    return jpeg;
}

TEST(Dqt, TwoEightBitTablesInOneSegmentAreStoredInNaturalOrder) {
    std::array<uint16_t, 64> first{}, second{};
    for (int i = 0; i < 64; ++i) {
        // Rising 1 to 64 against falling 200 to 137: the ranges do not overlap and no value
        // repeats, so swapped tables or one misplaced entry shows. All of them fit in 8 bits.
        first[i] = static_cast<uint16_t>(i + 1);
        second[i] = static_cast<uint16_t>(200 - i);
    }
    JpegBuilder jpeg = soi();
    jpeg.dqt({quant_table_from_natural(0, first), quant_table_from_natural(1, second)});
    // Bytes 0 and 1 are SOI, 2 and 3 the DQT marker, 4 and 5 the length, high byte first. The
    // length counts itself: 2 + 2 x (1 + 64) = 132, which fits in the low byte.
    ASSERT_EQ(jpeg.bytes[5], 132);  // the segment's length
    DecodeOutcome out = decode_with_frame(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(table_state.quant_tables[0].value[i], first[i]) << "entry " << i;
        EXPECT_EQ(table_state.quant_tables[1].value[i], second[i]) << "entry " << i;
    }
}

TEST(Dqt, ValuesArriveInZigzagOrder) {
    QuantTableSpec q;
    q.number = 2;
    // The values are set in file order here, without quant_table_from_natural, so entry k + 1
    // tells where the k-th value read was stored.
    for (int k = 0; k < 64; ++k) q.values[k] = static_cast<uint16_t>(k + 1);
    JpegBuilder jpeg = soi();
    ASSERT_NE(decode_with_frame(jpeg.dqt({q})).image, 0u);
    // The index is row x 8 + column: the third value goes to v[8], the start of the second row,
    // and the 36th to v[56], the bottom left corner.
    const uint16_t* v = table_state.quant_tables[2].value;
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);   // the second value of the segment
    EXPECT_EQ(v[8], 3);   // the third
    EXPECT_EQ(v[16], 4);
    EXPECT_EQ(v[9], 5);
    EXPECT_EQ(v[2], 6);
    EXPECT_EQ(v[56], 36);
    EXPECT_EQ(v[63], 64);
}

// Any nonzero precision means 16-bit entries.
TEST(Dqt, SixteenBitTableIsStoredAsRead) {
    for (uint8_t precision : {1, 15}) {
        SCOPED_TRACE(int(precision));
        QuantTableSpec q;
        q.precision = precision;
        q.number = 3;
        // High and low byte differ in each entry, so a swapped byte order shows: for precision 1,
        // entry 2 is 0x8203. Adding the precision makes the second round's table differ from the
        // first's, so a leftover cannot pass. The largest value, 0xBF4E, still fits 16 bits.
        for (int k = 0; k < 64; ++k) q.values[k] = static_cast<uint16_t>(0x8000 + 0x0101 * k + precision);
        JpegBuilder jpeg = soi();
        jpeg.dqt({q});
        // One table of 16-bit entries: 2 + 1 + 64 x 2 = 131.
        ASSERT_EQ(jpeg.bytes[5], 131);
        ASSERT_NE(decode_with_frame(jpeg).image, 0u);
        for (int k = 0; k < 64; ++k) EXPECT_EQ(table_state.quant_tables[3].value[kZigzagToNatural[k]], q.values[k]) << k;
    }
}

// After `prepared` has filled the tables, `hostile` is rejected with the
// table-number message and no table has changed.
void expect_rejected_before_anything_is_stored(const JpegBuilder& prepared, const JpegBuilder& hostile) {
    ASSERT_NE(decode_with_frame(prepared).image, 0u);
    TableState before;
    // The snapshot is taken between the two decodes, since table_state is global and outlives a
    // decode. The check needs the second decode to start with the tables the first one left.
    std::memcpy(&before, &table_state, sizeof table_state);
    DecodeOutcome out = decode_with_frame(hostile);
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, out.path + " has a funny table number...\n");
    // Just the two table arrays are compared; other fields of table_state may differ after the
    // second decode.
    EXPECT_EQ(std::memcmp(before.quant_tables, table_state.quant_tables, sizeof table_state.quant_tables), 0);
    EXPECT_EQ(std::memcmp(before.huffman_tables, table_state.huffman_tables, sizeof table_state.huffman_tables), 0);
}

TEST(Dqt, TableNumberAboveThreeIsRejectedBeforeAnythingIsStored) {
    for (uint8_t number : {4, 7, 15}) {
        SCOPED_TRACE(int(number));
        // Slot 3 is filled with 9s because 7 and 15 cut to two bits both give 3: a decoder that
        // masked the number would overwrite it with 0x77.
        expect_rejected_before_anything_is_stored(soi().dqt({flat_quant_table(3, 9)}),
                                                  soi().dqt({flat_quant_table(number, 0x77)}));
    }
}

// Lengths are not checked against the contents: a short one stops after the
// table that uses it up, a long one reads what follows as a further table.
TEST(Dqt, LengthFieldDecidesHowManyTablesAreRead) {
    // Fills tables 0 to 2 with ones, which stay from one decode to the next, so below a 1 means
    // that the segment did not write that table.
    decode_with_frame(soi().dqt({flat_quant_table(0, 1), flat_quant_table(1, 1), flat_quant_table(2, 1)}));

    JpegBuilder short_length = soi();
    Bytes two_tables{0x00};
    two_tables.insert(two_tables.end(), 64, 5);
    two_tables.push_back(0x01);
    two_tables.insert(two_tables.end(), 64, 6);
    // Length 67 covers itself and one table of 65 bytes. The second table lies after the segment's
    // end, and holds no 0xFF that could be taken for a marker.
    short_length.segment_with_length(kDQT, 2 + 65, two_tables);
    DecodeOutcome a = decode_with_frame(short_length);
    ASSERT_NE(a.image, 0u) << a.message;
    EXPECT_EQ(table_state.quant_tables[0].value[63], 5);
    EXPECT_EQ(table_state.quant_tables[1].value[63], 1);  // its bytes were passed over

    JpegBuilder long_length = soi();
    Bytes one_table{0x00};
    one_table.insert(one_table.end(), 64, 7);
    // Length 132 promises two tables while the segment carries one. The 65 junk bytes supply the
    // second, numbered 2; without them the frame header would be read as table data.
    long_length.segment_with_length(kDQT, 2 + 65 + 65, one_table);
    Bytes junk{0x02};
    junk.insert(junk.end(), 64, 8);
    long_length.raw(junk);
    DecodeOutcome b = decode_with_frame(long_length);
    ASSERT_NE(b.image, 0u) << b.message;
    EXPECT_EQ(table_state.quant_tables[0].value[0], 7);
    EXPECT_EQ(table_state.quant_tables[2].value[0], 8);
}

// A table with three codes of length 2 whose symbols name the case.
HuffmanSpec marked_table(uint8_t class_and_number, uint8_t mark) {
    // The counts give no code of length 1 and three of length 2: 00, 01 and 10, hence a maxcode[2]
    // of 2.
    return {class_and_number, {0, 3}, {mark, 0x77, static_cast<uint8_t>(mark ^ 0xFF)}};
}

TEST(Dht, ClassAndNumberByteChoosesTheSlot) {
    struct Case {
        uint8_t byte;
        int slot;
    };
    // The slot is the high half of the byte x 4 plus the low half: 0x13 gives 4 + 3 = 7. So 0x04
    // and 0x10 share slot 4.
    const Case cases[] = {{0x00, 0}, {0x01, 1}, {0x03, 3}, {0x10, 4}, {0x11, 5}, {0x13, 7},
                          {0x04, 4}, {0x05, 5}, {0x07, 7}};
    uint8_t mark = 0x20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        // A new mark for each case, because slots 4, 5 and 7 are written twice and the earlier
        // table would otherwise pass for the later one.
        ++mark;
        ASSERT_NE(decode_with_frame(soi().dht({marked_table(c.byte, mark)})).image, 0u);
        const HuffmanTable& t = table_state.huffman_tables[c.slot];
        ASSERT_EQ(t.symbol_count, 3);
        EXPECT_EQ(t.huffval[0], mark);
        EXPECT_EQ(t.maxcode[2], 2);
    }
}

TEST(Dht, SlotAboveSevenIsRejectedBeforeAnythingIsStored) {
    // By the same sum these give 8 or more: 0x08, 0x14 and 0x20 all give exactly 8, the first slot
    // past the end.
    for (uint8_t byte : {0x08, 0x0F, 0x14, 0x1F, 0x20, 0xFF}) {
        SCOPED_TRACE(byte);
        expect_rejected_before_anything_is_stored(soi().dht(kStandardTables), soi().dht({marked_table(byte, 0x55)}));
    }
}

TEST(Dht, FourTablesInOneSegment) {
    // Puts small marked tables in the same four slots first, so the standard tables found
    // afterwards must come from the second decode.
    decode_with_frame(soi().dht({marked_table(0x00, 1), marked_table(0x01, 2), marked_table(0x10, 3),
                                 marked_table(0x11, 4)}));
    JpegBuilder jpeg = soi();
    ASSERT_NE(decode_with_frame(jpeg.dht(kStandardTables)).image, 0u);
    struct Expected {
        int slot;
        const HuffmanSpec* table;
        int16_t maxcode2;
        int16_t valptr16;
    };
    // maxcode[2] is the last code of length 2: one code gives 0, two give 1, three give 2.
    // valptr[16] is the index of the first symbol with a 16-bit code, 162 - 125 = 37 for luminance
    // AC, or -1 where no code has that length.
    const Expected expected[] = {
        {0, &kDcLuminance, 0, -1},
        {4, &kAcLuminance, 1, 162 - 125},
        {1, &kDcChrominance, 2, -1},
        {5, &kAcChrominance, 1, 162 - 119},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.slot);
        const HuffmanTable& t = table_state.huffman_tables[e.slot];
        ASSERT_EQ(t.symbol_count, e.table->symbols.size());
        EXPECT_EQ(Bytes(t.huffval, t.huffval + t.symbol_count), e.table->symbols);
        EXPECT_EQ(t.maxcode[2], e.maxcode2);
        EXPECT_EQ(t.valptr[16], e.valptr16);
    }
    // Both AC tables end with the code 1111111111111110, negative as 16 bits.
    EXPECT_EQ(table_state.huffman_tables[4].maxcode[16], -2);
    EXPECT_EQ(table_state.huffman_tables[5].maxcode[16], -2);
}

TEST(Dht, TableWithoutCodesRunsOutOfMemory) {
    // With all counts zero the segment brings no symbols, and the decode is expected to stop with
    // the memory message.
    DecodeOutcome out = decode_with_frame(soi().dht({HuffmanSpec{0x00, {}, {}}}));
    EXPECT_EQ(out.image, 0u);
    EXPECT_EQ(out.message, "out of memory...\n");
}

// Comments of every legal length give the picture; one longer than the
// largest local block keeps that block's worth (its last byte the NUL).
TEST(Com, LengthFieldSizesTheComment) {
    struct Case {
        const char* name;
        uint16_t length;
        std::string text;
        bool accepted;
        size_t kept;  // bytes of the text in comment_text
    };
    // Printable bytes, so that none is taken for a marker or the NUL.
    auto text_of = [](size_t n) {
        std::string t(n, 'a');
        // The letters cycle, so text that is shifted or taken from the wrong place differs, not
        // just text of the wrong length.
        for (size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + i % 26);
        return t;
    };
    // The block takes length - 1 bytes: the text, which is length - 2, and the NUL. At 0xFFF1 that
    // is 0xFFF0, the largest block; for length 0 the 16-bit subtraction wraps to 65535.
    const Case cases[] = {
        {"a comment", 7, "hello", true, 5},
        {"an empty comment", 2, "", true, 0},
        {"the largest block's worth", 0xFFF1, text_of(0xFFEF), true, 0xFFEF},
        {"a byte more than the largest block holds", 0xFFF2, text_of(0xFFF0), true, 0xFFEF},
        {"the longest segment", 0xFFFF, text_of(0xFFFD), true, 0xFFEF},
        {"length 1: a block of 0 bytes", 1, "", false, 0},
        {"length 0: a block of 65535 bytes", 0, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg = soi();
        jpeg.segment_with_length(kCOM, c.length, Bytes(c.text.begin(), c.text.end()));
        DecodeOutcome out = decode_with_frame(jpeg);
        if (c.accepted) {
            EXPECT_NE(out.image, 0u) << out.message;
            // Reading up to the NUL checks where the text ends as well. The empty comment follows
            // "hello", so old text left in place would show.
            EXPECT_EQ(std::string(table_state.comment_text), c.text.substr(0, c.kept));
        } else {
            EXPECT_EQ(out.image, 0u);
            EXPECT_EQ(out.message, "out of memory...\n");
        }
    }
}

TEST(Com, ALaterCommentReplacesTheFirst) {
    // The second text is the shorter one, so a tail of the first would be seen.
    ASSERT_NE(decode_with_frame(soi().com("a long first comment").com("second")).image, 0u);
    EXPECT_STREQ(table_state.comment_text, "second");
}

// APPn segments are skipped by their length, so marker-like bytes inside
// them are never seen.
TEST(App, SegmentsAreSkippedByTheirLength) {
    // A walk that searched for markers instead of skipping would meet an EOI (FF D9) and a
    // progressive frame header (FF C2) in here.
    const Bytes payload{'J', 'F', 'I', 'F', 0, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xC2, 1, 2, 3};
    ASSERT_EQ(payload.size() + 2, 16u);
    for (uint8_t n : {0, 1, 14, 15}) {
        SCOPED_TRACE(int(n));
        DecodeOutcome out = decode_with_frame(soi().app(n, payload));
        EXPECT_NE(out.image, 0u) << out.message;
    }
}

TEST(App, LengthBeyondTheFileEndsAtTheEndOfTheFile) {
    // 500 and 0xFFFF reach past the 100 bytes and the EOI. 0 and 1 are less than the length
    // field's own two bytes, and must end with the same message.
    for (uint16_t length : {0, 1, 500, 0xFFFF}) {
        SCOPED_TRACE(length);
        JpegBuilder jpeg = soi();
        jpeg.segment_with_length(static_cast<uint8_t>(kAPP0 + 2), length, Bytes(100, 0x33)).eoi();
        DecodeOutcome out = decode_stream(jpeg);
        EXPECT_EQ(out.image, 0u);
        EXPECT_EQ(out.message, "Unexpected EOF " + out.path + "...\n");
    }
}

TEST(Dac, SegmentIsPassedOverUnread) {
    DecodeOutcome out = decode_with_frame(soi().dac({0x01, 0x23, 0xFF, 0x00, 0x45}));
    EXPECT_NE(out.image, 0u) << out.message;
}

TEST(Dri, IntervalZeroSwitchesRestartsOff) {
    JpegBuilder jpeg = picture_start();
    // The picture is two MCUs wide because an interval of 1, if still in force, would call for a
    // restart marker between them; a single MCU could not show it.
    jpeg.sof0(16, 8, grey_frame()).dri(1).dri(0).sos(grey_scan());
    jpeg.raw(encode_scan(standard_coding({1}), flat_mcus(2, 1, {80, -80}))).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    EXPECT_EQ(table_state.restart_interval, 0);
    ImageCopy image = read_output_image(out.image);
    // A DC value of 80 adds 80 / 8 = 10 to the middle level 128, and the output holds half of
    // that: 138 >> 1 = 69, and 59 for the block with -80.
    EXPECT_EQ(image.at(0, 0), (128 + 10) >> 1);
    EXPECT_EQ(image.at(8, 0), (128 - 10) >> 1);
    free_output_image(out.image);
}

TEST(Segments, TablesAfterTheFrameHeaderApplyToTheScan) {
    JpegBuilder jpeg;
    // Starts from an empty builder, so no table precedes the frame header in this stream; the scan
    // must use those set between the header and SOS.
    jpeg.soi().sof0(8, 8, grey_frame()).dqt({flat_quant_table(0, 4)}).com("c").app(3, {1});
    jpeg.dht({kDcLuminance, kAcLuminance}).dac({1}).dri(0).sos(grey_scan());
    jpeg.raw(encode_scan(standard_coding({1}), flat_mcus(1, 1, {80}))).eoi();
    DecodeOutcome out = decode_stream(jpeg);
    ASSERT_NE(out.image, 0u) << out.message;
    // 168 >> 1 = 84. A table of ones left by another decode would give 69 instead, so the value
    // shows which table the scan used.
    EXPECT_EQ(read_output_image(out.image).at(0, 0), (128 + 40) >> 1);  // 80 x 4 >> 3
    free_output_image(out.image);
}

}  // namespace
