// Test scenes for block decoding and output, set up in the decoder's one
// context without a file: entropy-coded bytes in the input buffer, derived
// Huffman tables with codes that are easy to write by hand, and a bitmap with
// guard bytes around it so that a writer stepping outside is seen.
#pragma once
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
// alive beside it.
struct DerivedTable {
    std::vector<uint8_t> symbols;
    HuffmanTable table{};
};
DerivedTable derive_table(const std::vector<uint16_t>& counts_by_length_1_to_16,
                          const std::vector<uint8_t>& symbols);

// Clears the context and sets up a one-component frame and scan whose DC
// table (slot 0) has the category as 5-bit code (0-16; codes 17-31 match
// nothing) and whose AC table (slot 4) has the run/size symbol itself as
// 8-bit code. Every component uses these tables, quantisers are all 1 and
// every component is transformed.
void reset_scene();
// The DC table of slot 0, for tests that change a table's symbol count.
HuffmanTable& dc_table();

// Puts bytes into the input buffer as the last fill of a file: reading past
// them reports the end of the file.
void feed_input(const std::vector<uint8_t>& bytes);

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

// Sets the output fields of the context for a picture being written.
void use_picture(Picture& picture, int32_t padded_width, int32_t out_y);

// Runs the colour set-up of a frame (cube index tables and whatever the
// conversion derives from them) and drops the bitmap it made; the output
// position is then set with use_picture.
void prepare_colour_output();

// Records progress calls made through the decoder's hook.
struct ProgressCall {
    int row_index;
    int total_rows;
    bool operator==(const ProgressCall&) const = default;
};
void record_progress();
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

}  // namespace blocks_test
