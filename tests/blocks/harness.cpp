#include "tests/blocks/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "platform/memory.h"
#include "decoder/decoder.h"

namespace blocks_test {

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

int category_of(int16_t value) {
    int magnitude = value < 0 ? -value : value;
    int category = 0;
    while (magnitude) {
        ++category;
        magnitude >>= 1;
    }
    return category;
}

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

void BitWriter::ac(int run, int16_t value) {
    const int category = category_of(value);
    ac_symbol(static_cast<uint8_t>((run << 4) | category));
    put(value_bits(value, category), category);
}

void BitWriter::raw(const std::vector<uint8_t>& bytes) {
    if (pending_bits_) put(0xFF, 8 - pending_bits_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> BitWriter::finish() {
    if (pending_bits_) put(0xFF, 8 - pending_bits_);
    return bytes_;
}

DerivedTable derive_table(const std::vector<uint16_t>& counts, const std::vector<uint8_t>& symbols) {
    DerivedTable d;
    d.symbols = symbols;
    HuffmanTable& t = d.table;
    int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = length <= static_cast<int>(counts.size()) ? counts[length - 1] : 0;
        if (count) {
            t.valptr[length] = static_cast<int16_t>(k);
            t.mincode[length] = static_cast<int16_t>(code);
            code += count;
            k += count;
            t.maxcode[length] = static_cast<int16_t>(code - 1);
        } else {
            t.maxcode[length] = -1;
        }
        code <<= 1;
    }
    return d;
}

namespace {

DerivedTable scene_dc;
DerivedTable scene_ac;

std::vector<uint8_t> symbols_up_to(int last) {
    std::vector<uint8_t> symbols;
    for (int s = 0; s <= last; ++s) symbols.push_back(static_cast<uint8_t>(s));
    return symbols;
}

void attach(int slot, DerivedTable& d) {
    d.table.huffval = d.symbols.data();
    d.table.symbol_count = static_cast<uint16_t>(d.symbols.size());
    table_state.huffman_tables[slot] = d.table;
}

std::array<uint8_t, kInputBufferSize> input_bytes;

}  // namespace

void reset_scene() {
    output_state = OutputState{};
    table_state = TableState{};
    input_state = InputState{};
    frame_state = FrameState{};
    scan_state = ScanState{};
    block_state = BlockState{};
    start_messages(kFileName);
    frame_state.component_count = 1;
    for (uint8_t i = 0; i < kMaxComponents; ++i) {
        frame_state.components[i] = ComponentSpec{static_cast<uint8_t>(i + 1), 1, 1, 0, 1, 1, 0};
        scan_state.scan_components[i] = i;
    }
    scan_state.scan_component_count = 1;
    std::vector<uint16_t> dc_counts(16, 0), ac_counts(16, 0);
    dc_counts[4] = 17;
    ac_counts[7] = 256;
    scene_dc = derive_table(dc_counts, symbols_up_to(16));
    scene_ac = derive_table(ac_counts, symbols_up_to(255));
    attach(0, scene_dc);
    attach(4, scene_ac);
    for (QuantTable& q : table_state.quant_tables)
        for (uint16_t& v : q.value) v = 1;
    set_block_mode(BlockMode::output);
}

HuffmanTable& dc_table() { return table_state.huffman_tables[0]; }

void feed_input(const std::vector<uint8_t>& bytes) {
    input_bytes.fill(0);
    std::copy(bytes.begin(), bytes.end(), input_bytes.begin());
    read_from_memory(input_bytes.data(), static_cast<uint16_t>(bytes.size()));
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
        const bool in_rows = offset >= 0 && offset < stride_ * height_;
        if (in_rows && offset % stride_ < width_) continue;
        out << "byte at offset " << offset << " from pixel (0, 0) changed; ";
    }
    return out.str();
}

void use_picture(Picture& picture, int32_t padded_width, int32_t out_y) {
    output_state.output_width = static_cast<uint16_t>(picture.width());
    output_state.output_height = static_cast<uint16_t>(picture.height());
    output_state.row_stride = static_cast<uint16_t>(picture.stride());
    output_state.pixel_origin = picture.origin();
    output_state.padded_width = padded_width;
    output_state.out_x = 0;
    output_state.out_y = out_y;
    output_state.image_done = 0;
}

void prepare_colour_output() {
    frame_state.layout = kLayout444;
    frame_state.grey_output = 0;
    frame_state.image_width = frame_state.image_height = 8;
    frame_state.block_cols = frame_state.block_rows = 1;
    ASSERT_EQ(setup_output(SizeMode::full, nullptr, nullptr), 0);
    free_output_image();
}

namespace {

std::vector<ProgressCall> recorded_calls;

bool record(void*, int row_index, int total_rows) {
    recorded_calls.push_back({row_index, total_rows});
    return true;
}

}  // namespace

void record_progress() {
    recorded_calls.clear();
    output_state.rows = record;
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

}  // namespace blocks_test
