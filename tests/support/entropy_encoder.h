// A baseline Huffman encoder for tests: turns coefficient blocks into the
// exact entropy-coded bytes a scan carries, so that block-decoding tests can
// state the coefficients they expect. Bits are written most significant
// first, a 0xFF byte is followed by a stuffed 0x00, and every interval ends
// padded with 1 bits. The pieces (BitWriter, put_symbol, put_dc_difference)
// are public so that corrupt data can be written on purpose.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/jpeg_builder.h"

// One block's coefficients in natural order (8 x row + column).
struct Coefficients {
    std::array<int16_t, 64> natural{};
};

Coefficients dc_only(int16_t dc);
// Values in zigzag order from position 0 (the DC) on; the rest are 0.
Coefficients from_zigzag(std::initializer_list<int16_t> values);

struct HuffmanCode {
    uint16_t bits = 0;
    uint8_t length = 0;  // 0: the table has no code for this symbol
};

// The code of each symbol, assigned as T.81 Annex C assigns them.
struct HuffmanEncoder {
    std::array<HuffmanCode, 256> code{};
};
HuffmanEncoder huffman_encoder(const HuffmanSpec& table);

struct BitWriter {
    Bytes bytes;
    uint32_t pending = 0;
    int pending_bits = 0;

    // The low `count` bits of value, most significant first.
    void put(uint32_t value, int count);
    // Throws std::invalid_argument when the table has no code for the symbol.
    void put_symbol(const HuffmanEncoder& table, uint8_t symbol);
    // Pads the last byte with 1 bits.
    void flush();
    // Flushes, then writes FF code unstuffed.
    void put_marker(uint8_t code);
};

// Magnitude category of a value: the number of bits of its absolute value.
int magnitude_size(int value);
// The category symbol, then the value's bits (negative values as value - 1).
void put_dc_difference(BitWriter& out, const HuffmanEncoder& dc, int difference);
// AC run/size symbols in zigzag order, ZRL for runs of 16, EOB unless
// position 63 is nonzero.
void put_ac_coefficients(BitWriter& out, const HuffmanEncoder& ac, const Coefficients& block);
// A whole block; the DC is coded as its difference from dc_pred, which then
// takes the block's DC.
void encode_block(BitWriter& out, const Coefficients& block, int16_t& dc_pred, const HuffmanEncoder& dc,
                  const HuffmanEncoder& ac);

struct ComponentCoding {
    int blocks_per_mcu;
    HuffmanSpec dc;
    HuffmanSpec ac;
};

using Mcu = std::vector<Coefficients>;  // the blocks of one MCU in stream order

// The entropy-coded data of one scan: for each MCU, each component's
// blocks_per_mcu blocks in turn. With a restart interval, RST0, RST1, ...
// (wrapping after RST7) stand between intervals, and DC prediction starts
// again from 0 after each.
Bytes encode_scan(const std::vector<ComponentCoding>& components, const std::vector<Mcu>& mcus,
                  uint16_t restart_interval = 0);

// Tables for encode_scan: each component with the Annex K luminance tables
// (component 0) or chrominance tables (the others).
std::vector<ComponentCoding> standard_coding(const std::vector<int>& blocks_per_mcu);

// count MCUs of `blocks` DC-only blocks with the given DC values, repeated
// in turn: the simplest valid data for a picture of any size.
std::vector<Mcu> flat_mcus(int count, int blocks, std::initializer_list<int16_t> dc_values = {0});

// Blocks of each frame component in one MCU: (h / hmin) x v / vmin.
std::vector<int> mcu_block_counts(const std::vector<FrameComponent>& frame);

// SOI, quantisation tables 0 and 1 of all 1s and the four Annex K tables:
// the usual start of a test picture.
JpegBuilder picture_start();

// A whole valid picture: picture_start, SOF0, DRI when restart_interval is
// nonzero, one interleaved scan (grey_scan or colour_scan) of mcu_count MCUs
// of DC-only blocks, EOI.
JpegBuilder flat_picture(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame,
                         int mcu_count, uint16_t restart_interval = 0,
                         std::initializer_list<int16_t> dc_values = {0});
