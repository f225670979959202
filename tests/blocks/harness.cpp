/*
 * Writes entropy-coded bits by hand and drives the decoder's own readers and set-up calls into a
 * known state, so that block and output tests start from real tables and frames. The calls build
 * on each other: reset_scene reads the tables, read_frame reads a frame and a scan that refer to
 * them, and set_up_output prepares the output for that frame. use_picture repeats the last two
 * steps and then points the output at a guarded Picture, which must outlive the drawing. The
 * decoder state, the input buffer and the list of progress calls are global, so a test should
 * start with reset_scene. The ASSERT checks in these helpers leave just the helper itself, and the
 * calling test goes on.
 */
#include "tests/blocks/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <sstream>

#include "stream/markers.h"

namespace blocks_test {

// Takes the low count bits of bits, highest first. A count of 0 writes nothing, which is how a
// value of category 0 ends up as its symbol alone.
void BitWriter::put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
        pending_ = (pending_ << 1) | ((bits >> i) & 1);
        if (++pending_bits_ == 8) flush_byte();
    }
}

void BitWriter::flush_byte() {
    const uint8_t byte = static_cast<uint8_t>(pending_);
    bytes_.push_back(byte);
    if (byte == 0xFF) bytes_.push_back(0x00);
    pending_ = 0;
    pending_bits_ = 0;
}

// The number of bits in the magnitude: 0 gives 0, 5 (binary 101) gives 3, and so does -5. The
// magnitude is an int, so -32768 can be negated and gives 16.
int category_of(int16_t value) {
    int magnitude = value < 0 ? -value : value;
    int category = 0;
    while (magnitude) {
        ++category;
        magnitude >>= 1;
    }
    return category;
}

// A negative value is shifted up by 2^category - 1, which makes its first bit 0: -5 in category 3
// becomes -5 + 7 = 2, written 010, while 5 is written 101.
uint16_t value_bits(int16_t value, int category) {
    return static_cast<uint16_t>(value >= 0 ? value : value + (1 << category) - 1);
}

void BitWriter::dc_category(int category) { put(static_cast<uint32_t>(category), 5); }

void BitWriter::dc(int16_t difference) {
    const int category = category_of(difference);
    dc_category(category);
    put(value_bits(difference, category), category);
}

void BitWriter::ac_symbol(uint8_t run_size) { put(run_size, 8); }

// The run goes into the high four bits of the symbol and the category into the low four: run 2
// with value -5 gives 0x23, then the bits 010. The run must be 0..15; longer runs need zrl()
// first.
void BitWriter::ac(int run, int16_t value) {
    const int category = category_of(value);
    ac_symbol(static_cast<uint8_t>((run << 4) | category));
    put(value_bits(value, category), category);
}

void BitWriter::raw(const std::vector<uint8_t>& bytes) {
    // Padding goes through put, so a last byte that becomes 0xFF still gets its stuffed zero. The
    // bytes inserted below bypass the stuffing, which keeps a marker's 0xFF followed by its own
    // code.
    if (pending_bits_) put(0xFF, 8 - pending_bits_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> BitWriter::finish() {
    if (pending_bits_) put(0xFF, 8 - pending_bits_);
    return bytes_;
}

// Hands out codes in order of length, counting up within a length and doubling at each step to the
// next. Counts {0, 2, 1} give length 2 the codes 0-1 with symbols from 0, and length 3 the single
// code 4 with its symbol at 2.
DerivedTable derive_table(const std::vector<uint16_t>& counts, const std::vector<uint8_t>& symbols) {
    DerivedTable d;
    d.symbols = symbols;
    HuffmanTable& t = d.table;
    int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        // Lengths past the end of counts have no codes, so callers may leave out trailing zeros.
        const int count = length <= static_cast<int>(counts.size()) ? counts[length - 1] : 0;
        if (count) {
            t.valptr[length] = static_cast<int16_t>(k);
            t.mincode[length] = static_cast<int16_t>(code);
            code += count;
            k += count;
            t.maxcode[length] = static_cast<int16_t>(code - 1);
        } else {
            // No code is at or below -1, so a length without codes cannot match.
            t.maxcode[length] = -1;
        }
        code <<= 1;
    }
    return d;
}

namespace {

std::vector<uint8_t> symbols_up_to(int last) {
    std::vector<uint8_t> symbols;
    for (int s = 0; s <= last; ++s) symbols.push_back(static_cast<uint8_t>(s));
    return symbols;
}

// count codes of one length, code k standing for symbol k.
HuffmanSpec scene_table(uint8_t class_and_number, int length, int count) {
    HuffmanSpec t{class_and_number, {}, symbols_up_to(count - 1)};
    // The count is stored in one byte, so 255 is the largest usable one. The 8-bit AC table uses
    // exactly that many and leaves code 0xFF free.
    t.counts[length - 1] = static_cast<uint8_t>(count);
    return t;
}

// Static storage, so the pointer given to read_from_memory stays valid after feed_input returns.
std::array<uint8_t, kInputBufferSize> input_bytes;

std::vector<ProgressCall> recorded_calls;

bool record(void*, int row_index, int total_rows) {
    recorded_calls.push_back({row_index, total_rows});
    return true;
}

}  // namespace

void reset_scene() {
    start_messages(kFileName);
    use_word_reader(true);
    start_tables_at_soi(false);
    std::vector<QuantTableSpec> quantisers;
    for (uint8_t n = 0; n < 4; ++n) quantisers.push_back(flat_quant_table(n, 1, 1));
    // All four quantisers and both Huffman tables go in before the frame, since the scan that
    // read_frame writes names table 0 of each class.
    const Bytes tables = JpegBuilder().dqt(quantisers).dht({scene_table(0x00, 5, 17), scene_table(0x10, 8, 255)}).bytes;
    ASSERT_EQ(read_segments(tables), 0) << error_state.text;
    read_frame(8, 8, colour_frame(1, 1));
    set_up_output(false);
}

void use_quant_table(const std::array<uint16_t, 64>& natural) {
    ASSERT_EQ(read_segments(JpegBuilder().dqt({quant_table_from_natural(0, natural, 1)}).bytes), 0) << error_state.text;
}

// Starts from the values now in table 0, so several calls add up. The index must be 0..63.
void use_quantiser(int index, uint16_t value) {
    std::array<uint16_t, 64> natural;
    std::copy(std::begin(table_state.quant_tables[0].value), std::end(table_state.quant_tables[0].value), natural.begin());
    natural[index] = value;
    use_quant_table(natural);
}

void read_frame(uint16_t width, uint16_t height, const std::vector<FrameComponent>& components, bool grey) {
    std::vector<ScanComponent> scan;
    for (const FrameComponent& c : components) scan.push_back({c.id, 0, 0});
    ASSERT_EQ(read_segments(JpegBuilder().sof0(width, height, components).sos(scan).bytes, grey), 0) << error_state.text;
    set_block_mode(BlockMode::output);
}

void set_up_output(bool half) {
    // Cleared first, so the list holds the calls of this set-up alone.
    recorded_calls.clear();
    start_output();  // as at a decode's start: no picture finished yet
    ASSERT_EQ(setup_output(half ? SizeMode::half : SizeMode::full, record, nullptr), 0) << error_state.text;
    free_output_image();
}

void keep_unshown_coefficients() {
    // No stage stores the blocks of a component no one shows, yet what its
    // bits decode to shows whether they were read right.
    for (int c = 0; c < frame_state.component_count; ++c) frame_state.components[c].coefficients_unread = 0;
    set_block_mode(BlockMode::output);
}

void feed_input(const std::vector<uint8_t>& bytes, uint8_t bit_mask) {
    // Wipes what an earlier test left behind the new bytes. The copy is unchecked, so bytes must
    // fit in kInputBufferSize.
    input_bytes.fill(0);
    std::copy(bytes.begin(), bytes.end(), input_bytes.begin());
    read_from_memory(input_bytes.data(), static_cast<uint16_t>(bytes.size()), bit_mask);
}

Picture::Picture(int width, int height)
    : width_(width), height_(height), stride_((width + 3) / 4 * 4), guard_(16 * stride_ + 64) {
    memory_.assign(2 * guard_ + stride_ * height_, kSentinel);
}

std::string Picture::damage_outside() const {
    std::ostringstream out;
    for (int i = 0; i < static_cast<int>(memory_.size()); ++i) {
        if (memory_[i] == kSentinel) continue;
        const int offset = i - guard_;
        // Offsets before the picture are negative and fail this test, so the remainder below is
        // taken of offsets inside the rows only. With width 13 and stride 16, a changed byte at
        // offset 14 is row padding and is reported.
        const bool in_rows = offset >= 0 && offset < stride_ * height_;
        if (in_rows && offset % stride_ < width_) continue;
        out << "byte at offset " << offset << " from pixel (0, 0) changed; ";
    }
    return out.str();
}

const std::vector<ProgressCall>& progress_calls() { return recorded_calls; }

int OutputShape::luma_block(int line, int column) const {
    const int size = block_size();
    return line / size * (mcu_width / size) + column / size;
}

int OutputShape::luma_index(int line, int column) const {
    const int size = block_size();
    return 8 * (line % size) + column % size;
}

// In every shape the luma blocks fill the MCU exactly (4 * 8 * 8 = 16 * 16 for 411), which
// luma_block relies on. A half shape has the same block counts and half the MCU size each way.
const OutputShape kGreyFull{"GreyFull", output_grey, false, 1, 0, 8, 8};
const OutputShape kGreyHalf{"GreyHalf", output_grey_half, true, 1, 0, 4, 4};
const OutputShape k444Full{"444Full", output_444, false, 1, 2, 8, 8};
const OutputShape k444Half{"444Half", output_444_half, true, 1, 2, 4, 4};
const OutputShape k422Full{"422Full", output_422, false, 2, 2, 16, 8};
const OutputShape k422Half{"422Half", output_422_half, true, 2, 2, 8, 4};
const OutputShape k411Full{"411Full", output_411, false, 4, 2, 16, 16};
const OutputShape k411Half{"411Half", output_411_half, true, 4, 2, 8, 8};
const OutputShape k440Full{"440Full", output_440, false, 2, 2, 8, 16};
const OutputShape k440Half{"440Half", output_440_half, true, 2, 2, 4, 8};

void use_picture(Picture& picture, const std::vector<FrameComponent>& components, bool half, bool grey) {
    // Doubling the frame makes the halved output exactly the picture's size, which the checks
    // below confirm.
    const int scale = half ? 2 : 1;
    read_frame(static_cast<uint16_t>(scale * picture.width()), static_cast<uint16_t>(scale * picture.height()),
               components, grey);
    set_up_output(half);
    ASSERT_EQ(output_state.output_width, picture.width());
    ASSERT_EQ(output_state.output_height, picture.height());
    // The guarded picture for the stage's own bitmap, which has no guard
    // bytes: no stage takes a bitmap from outside.
    output_state.pixel_origin = picture.origin();
}

void use_picture(Picture& picture, const OutputShape& shape, bool grey) {
    // Blocks across and down the MCU serve as the luma sampling factors of the frame: 16 / 8 = 2
    // each way for 411, and 8 / 4 = 2 for its half shape.
    const int cols = shape.mcu_width / shape.block_size(), rows = shape.mcu_height / shape.block_size();
    const std::vector<FrameComponent> components =
        shape.chroma_blocks ? colour_frame(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows)) : grey_frame();
    use_picture(picture, components, shape.half, grey);
}

}  // namespace blocks_test
