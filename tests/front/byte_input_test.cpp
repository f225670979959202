// The 1000-byte input buffer and the marker finder, driven directly: where
// the position stands after each refill is what the bit reader relies on.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/support/decode_helpers.h"
#include "stream/byte_input.h"

namespace {

std::string eof_message(const InputSession& input) { return "Unexpected EOF " + input.file.path + "...\n"; }

Bytes zeros(size_t n) { return Bytes(n, 0x00); }

TEST(NextMarker, SkipsFillBytesAndStuffedPairs) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t code;
        uint16_t pos_after;
    };
    // Each case ends in a byte after the code, since taking the last byte of a short file would
    // raise the end-of-file flag. In the stuffed pairs case, FF FF 00 is a fill byte and then a
    // stuffed pair, so the search goes on to the FF DA at 8 and 9 and stops at 10.
    const Case cases[] = {
        {"fill bytes before SOI", {0xFF, 0xFF, 0xFF, 0xD8, 0x00}, 0xD8, 4},
        {"bytes before the first FF", {'B', 'M', 0x00, 0xFF, 0xD8, 0x00}, 0xD8, 5},
        {"stuffed pairs", {0xFF, 0x00, 0x17, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xDA, 0x55}, 0xDA, 10},
        {"a code below 0x10", {0xFF, 0x01, 0x00}, 0x01, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSession input(c.bytes);
        EXPECT_EQ(next_marker(), c.code);
        EXPECT_EQ(input_state.pos, c.pos_after);
        EXPECT_EQ(error_state.flag, 0);
    }
}

// The refill comes with taking byte 999, not with the next read. The position is therefore already
// 0 in a second fill of 500 bytes, whose first is the 0x42 from offset 1000.
TEST(NextMarker, CodeAsLastByteOfAFillRefillsAtOnce) {
    Bytes bytes = zeros(1500);
    bytes[998] = 0xFF;
    bytes[999] = 0xE1;
    bytes[1000] = 0x42;
    InputSession input(bytes);
    EXPECT_EQ(next_marker(), 0xE1);
    EXPECT_EQ(input_state.pos, 0);
    EXPECT_EQ(input_state.end, 500);
    EXPECT_EQ(input_state.buffer[input_state.pos], 0x42);
    EXPECT_EQ(error_state.flag, 0);
}

TEST(NextMarker, FindsMarkersSplitAcrossFills) {
    struct Case {
        const char* name;
        size_t first_ff;  // the pieces start here
        Bytes pieces;
        uint8_t code;
    };
    const Case cases[] = {
        {"FF last of the fill, code first of the next", 999, {0xFF, 0xC4}, 0xC4},
        {"fill bytes across the boundary", 995, Bytes(11, 0xFF), 0xC4},
        {"stuffed pair across the boundary", 999, {0xFF, 0x00, 0xFF, 0xC4}, 0xC4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = zeros(c.first_ff);
        bytes.insert(bytes.end(), c.pieces.begin(), c.pieces.end());
        // Only the run of fill bytes ends in FF and still needs its code. It covers 995 to 1005,
        // so C4 lands at 1006.
        if (bytes.back() == 0xFF) bytes.push_back(0xC4);
        bytes.push_back(0x00);
        InputSession input(bytes);
        EXPECT_EQ(next_marker(), c.code);
        // The position is just past the code, counted within the second fill. For the run of fill
        // bytes the file has 1008 bytes, and 1008 - 1 - 1000 = 7.
        EXPECT_EQ(input_state.pos, bytes.size() - 1 - 1000);
    }
}

// At the end of the file only EOI is returned; any other code, or a file
// that stops inside a marker, gives 0 with the end-of-file message.
TEST(NextMarker, AtTheEndOfTheFileOnlyEoiCounts) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint8_t code;
        bool eof_reported;
    };
    // Here the EOI code is byte 999, the last of a full buffer. Taking it causes an empty refill,
    // which is not yet an error, whereas the 3-byte file runs out inside its fill and reports the
    // end while still returning EOI.
    Bytes thousand = zeros(998);
    thousand.insert(thousand.end(), {0xFF, 0xD9});
    const Case cases[] = {
        {"EOI as the last byte", {0x00, 0xFF, 0xD9}, 0xD9, true},
        {"EOI ending a file of exactly one fill", thousand, 0xD9, false},
        {"another code as the last byte", {0xFF, 0xC4}, 0, true},
        {"inside a run of fill bytes", {0xFF, 0xFF, 0xFF}, 0, true},
        {"a lone FF", {0xFF}, 0, true},
        {"no FF at all", {0x12, 0x34}, 0, true},
        {"empty file", {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSession input(c.bytes);
        EXPECT_EQ(next_marker(), c.code);
        EXPECT_EQ(error_state.flag, c.eof_reported ? -1 : 0);
        if (c.eof_reported) {
            EXPECT_EQ(error_state.text, eof_message(input));
        }
    }
}

TEST(ByteReaders, FileOfExactlyTwoFillsEndsAtTheBufferStart) {
    Bytes bytes(2000);
    // The pattern repeats every 256 bytes, which does not divide 1000, so stale data from the
    // first fill would show: byte 0 is 3 and byte 1000 is 91.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    InputSession input(bytes);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(read_byte(), bytes[i]) << "byte " << i;
    // The third fill read nothing.
    EXPECT_EQ(error_state.flag, 0);
    // Taking byte 1999 already tried the third fill. It sets eof and leaves the buffer empty, but
    // the error waits for a read that finds no byte.
    EXPECT_EQ(input_state.eof, 1);
    EXPECT_EQ(input_state.pos, 0);
    EXPECT_EQ(input_state.end, 0);
    EXPECT_EQ(read_byte(), 0);
    EXPECT_EQ(error_state.flag, -1);
    EXPECT_EQ(error_state.text, eof_message(input));
    EXPECT_EQ(input_state.pos, 0);
}

TEST(ByteReaders, WordSplitAcrossFills) {
    Bytes bytes = zeros(999);
    bytes.insert(bytes.end(), {0x12, 0x34, 0x56, 0x00});
    InputSession input(bytes);
    // This leaves one byte in the first fill, so read_word takes 0x12 from it and 0x34 from the
    // start of the second. The closing 0x00 keeps the nibble read from touching the end of the
    // file.
    for (int i = 0; i < 999; ++i) read_byte();
    EXPECT_EQ(read_word(), 0x1234);
    uint8_t high, low;
    read_nibbles(&high, &low);
    EXPECT_EQ(high, 0x5);
    EXPECT_EQ(low, 0x6);
    EXPECT_EQ(error_state.flag, 0);
}

TEST(ByteReaders, TakingTheLastByteReportsTheEndAndLaterReadsYieldZero) {
    InputSession input({0xAB});
    // The byte itself is still returned although taking it raises the flag, so a caller cannot
    // treat the flag as proof that the value is missing.
    EXPECT_EQ(read_byte(), 0xAB);
    EXPECT_EQ(error_state.flag, -1);
    EXPECT_EQ(error_state.text, eof_message(input));
    EXPECT_EQ(read_byte(), 0);
    EXPECT_EQ(read_word(), 0);
    // Starting from 9 shows that read_nibbles writes zeros past the end and does not leave its
    // outputs alone.
    uint8_t high = 9, low = 9;
    read_nibbles(&high, &low);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0);
    // The reads past the end have not moved the position, which stays just behind the only byte.
    EXPECT_EQ(input_state.pos, 1);
    EXPECT_EQ(current_byte(), 0);
}

}  // namespace
