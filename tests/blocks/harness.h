// Test scenes for block decoding and output, made without a file by the
// stages' own readers and set-ups: table, frame and scan segments read from
// bytes, the output set up for the frame, entropy-coded bytes as the input,
// Huffman tables with codes that are easy to write by hand, and a bitmap with
// guard bytes around it so that a writer stepping outside is seen.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "blocks/block_state.h"
#include "blocks/entropy.h"
#include "core/errors.h"
#include "core/types.h"
#include "output/output_state.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "stream/tables.h"
#include "blocks/mcu.h"
#include "output/bitmap.h"
#include "output/dither.h"
#include "output/routines.h"
#include "tests/support/decode_helpers.h"

namespace blocks_test {

// Bits are written first bit most significant; a 0xFF byte is followed by a
// stuffed 0x00, as in entropy-coded data.
class BitWriter {
public:
    void put(uint32_t bits, int count);
    // Entropy-coded symbols of the scene's tables (see reset_scene).
    void dc(int16_t difference);
    void dc_category(int category);  // the symbol alone, without value bits
    void ac(int run, int16_t value);
    void ac_symbol(uint8_t run_size);
    void eob() { ac_symbol(0x00); }
    void zrl() { ac_symbol(0xF0); }
    // Pads the last byte with 1 bits and appends bytes as they are (markers).
    void raw(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> finish();

private:
    void flush_byte();
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int pending_bits_ = 0;
};

// Category (size) of a value and its value bits, as the encoder writes them.
int category_of(int16_t value);
uint16_t value_bits(int16_t value, int category);

// A derived Huffman table built from counts per code length, the symbols kept
// alive beside it: a table of the test's own, handed to decode_huffman, which
// may hold fewer symbols than its codes (no DHT segment makes such a table).
struct DerivedTable {
    std::vector<uint8_t> symbols;
    HuffmanTable table{};
};
DerivedTable derive_table(const std::vector<uint16_t>& counts_by_length_1_to_16,
                          const std::vector<uint8_t>& symbols);

// A fresh scene: the reader at its defaults, the tables as read from a DQT
// and a DHT segment, an 8 x 8 "444" frame (colour_frame(1, 1)) shown in
// colour with its scan, and the output set up for it (full size, which also
// makes the cube's index tables). The DC table (slot 0) has the category as
// 5-bit code (0-16; codes 17-31 match nothing), the AC table (slot 4) the
// run/size symbol itself as 8-bit code (0x00-0xFE; 0xFF matches nothing).
// Every component uses these tables, the quantisers are all 1 and every
// component is transformed.
void reset_scene();

// Quantisation table 0 read again, all 64 values given in natural order, or
// as it is with the one at a natural index changed.
void use_quant_table(const std::array<uint16_t, 64>& natural);
void use_quantiser(int index, uint16_t value);

// Reads a frame header of the given size and components, grey asked for or
// not, and a scan of every component in frame order with the scene's
// tables; the blocks are then decoded for output.
void read_frame(uint16_t width, uint16_t height, const std::vector<FrameComponent>& components, bool grey = false);
// The output set up for the frame as the decoder sets it up, at full or
// half size, with every progress call recorded from then on; the bitmap the
// set-up makes is dropped (the routines are handed a Picture instead).
void set_up_output(bool half);

// The colour components of a frame shown in grey decoded and stored as
// coefficients, where the decoder reads past them.
void keep_unshown_coefficients();

// Puts bytes into the input buffer as the last fill of a file, the reader at
// bit_mask of the first byte: reading past them reports the end of the file.
void feed_input(const std::vector<uint8_t>& bytes, uint8_t bit_mask = 0x80);

constexpr const char* kFileName = "scene.jpg";

// A bitmap of the output size with sentinel bytes in its row padding and in
// guard areas before and after it.
class Picture {
public:
    static constexpr uint8_t kSentinel = 0xEE;
    Picture(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    uint8_t* origin() { return memory_.data() + guard_; }
    uint8_t at(int column, int row) const { return memory_[guard_ + row * stride_ + column]; }
    // Empty when nothing outside the picture's pixels changed, else a description.
    std::string damage_outside() const;

private:
    int width_, height_, stride_, guard_;
    std::vector<uint8_t> memory_;
};

// The progress calls the decoder's hook made since the output was set up.
struct ProgressCall {
    int row_index;
    int total_rows;
    bool operator==(const ProgressCall&) const = default;
};
const std::vector<ProgressCall>& progress_calls();

// Sample value (minus 128) that the grey mapping turns into index.
inline int16_t sample_for_grey_index(int index) { return static_cast<int16_t>(2 * index - 128); }


// The shape of one output routine's MCU: its luma blocks cover the MCU in
// rows of mcu_width / block_size, left to right, top to bottom; the chroma
// blocks (Cb, Cr) follow them in the buffer.
struct OutputShape {
    const char* name;
    OutputRoutine routine;
    bool half;
    int luma_blocks;
    int chroma_blocks;
    int mcu_width;
    int mcu_height;
    int block_size() const { return half ? 4 : 8; }
    int blocks() const { return luma_blocks + chroma_blocks; }
    // The luma block and its value index that hold MCU pixel (line, column).
    int luma_block(int line, int column) const;
    int luma_index(int line, int column) const;
};

extern const OutputShape kGreyFull, kGreyHalf, k444Full, k444Half, k422Full, k422Half, k411Full, k411Half, k440Full,
    k440Half;

// A frame of the components whose output, after any halving, is the
// picture's size (read_frame, set_up_output): the output position is then at
// the picture's top-left MCU, and the MCU driver writes into the picture.
void use_picture(Picture& picture, const std::vector<FrameComponent>& components, bool half = false,
                 bool grey = false);
// The same for a frame of the shape's layout and size.
void use_picture(Picture& picture, const OutputShape& shape, bool grey = false);

}  // namespace blocks_test
