// What every decode of a hostile file must keep to, whatever the bytes: a
// failure leaves one of the decoder's messages and no picture; a picture is a
// whole bitmap whose every pixel is a palette entry that was written; no
// global block outlives its picture and the local blocks stay the decoder's
// fixed set. Also the colour picture with restart intervals that most of the
// hostile variants are made from.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/types.h"
#include "stream/frame.h"
#include "tests/support/decode_helpers.h"

struct OptionSet {
    const char* name;
    uint8_t grey;
    uint8_t half;
};
// Full, half and automatic size, in colour and in grey, as the viewer passes them.
extern const OptionSet kOptionSets[6];

// Input buffer, comment, MCU blocks and three blocks for each Huffman slot.
constexpr int kMaxLocalBlocks = 3 + 3 * kHuffmanSlots;

// The message as the decoder writes it for the file at path: "%s" replaced.
std::string message_for(const char* format, const std::string& path);

// Whether text is one of the decoder's failure messages for the file at path.
bool is_known_message(const std::string& text, const std::string& path);

// A failure with a known message, or a whole picture: its header agrees with
// the size the decoder reports, every pixel is an entry of the palette that
// was written (0-127 grey, 0-239 colour) and the row padding is still 0.
testing::AssertionResult is_clean_outcome(const DecodeOutcome& out);

// No global block is left besides `globals` and the local blocks are within
// the decoder's set.
testing::AssertionResult memory_is_settled(int globals);

// 48 x 32 pixels, "411", six MCUs with AC coefficients in restart intervals
// of two, with APP0, COM, DQT, DHT, SOF0, DRI, SOS, RST0, RST1 and EOI.
// Offsets are those of each segment's 0xFF.
struct RestartPicture {
    Bytes bytes;
    size_t app, com, dqt, dht, sof, dri, sos, eoi;
    size_t data;        // first byte of the entropy-coded data
    size_t rst0, rst1;  // the markers between the intervals
    size_t stuffed;     // an FF 00 pair inside the second interval
};
const RestartPicture& restart_picture();

// Top-left pixel of MCU m of that picture, at full (scale 1) or half size (2).
constexpr int kRestartMcusPerRow = 3;
inline int mcu_column(int m, int scale) { return m % kRestartMcusPerRow * 16 / scale; }
inline int mcu_line(int m, int scale) { return m / kRestartMcusPerRow * 16 / scale; }
