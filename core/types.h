// The types every stage of the decoder shares: the tables a stream defines,
// the frame's components, the 8 x 8 block, the colour layout and its MCU.
// Widths are the ones the arithmetic depends on; where a 16-bit value wraps
// on purpose it is declared with a 16-bit type.
#pragma once
#include <cstdint>
#include "platform/handles.h"

constexpr int kMaxComponents = 4;
constexpr int kHuffmanSlots = 8;  // DC 0-3, AC 0-3

struct QuantTable {
    uint16_t value[64];  // natural order
};

// Codes of up to kLookaheadBits bits are resolved in one lookup; AC codes and
// their value bits of up to kAcLookaheadBits, one coefficient or two, in
// another (see stream/huffman_tables.cpp).
constexpr int kLookaheadBits = 9;
constexpr int kAcLookaheadBits = 10;

struct HuffmanTable {
    HLOCAL huffval_handle;
    HLOCAL huffsize_handle;
    HLOCAL huffcode_handle;
    uint8_t* huffval;       // symbols in code order
    uint16_t* huffsize;
    uint16_t* huffcode;
    uint16_t symbol_count;  // bytes in huffval; decoding never indexes past it
    int16_t maxcode[17];    // index = code length 1-16; -1 when no code has it
    int16_t mincode[17];
    int16_t valptr[17];
    // length << 8 | symbol, or 0 when the next bits need the per-length
    // search. Made on first use after the table changes.
    uint8_t lookahead_ready;
    uint16_t lookahead[1 << kLookaheadBits];
    // The symbol and, where code and value bits fit, the coefficient itself
    // and what follows it.
    uint64_t ac_lookahead[1 << kAcLookaheadBits];
};

struct ComponentSpec {
    uint8_t component_id;
    uint8_t h_samp;
    uint8_t v_samp;
    uint8_t quant_selector;
    uint8_t blocks_per_mcu;
    uint8_t transform_component;
    // 1: no one reads the blocks (a colour component of a picture shown in
    // grey), so they are decoded for their bits only and not stored.
    uint8_t coefficients_unread;
};

// 64 signed 16-bit values in natural order: coefficients, then samples - 128.
struct CoefBlock {
    int16_t v[64];
};

enum SamplingLayout : int8_t {
    kLayoutNone = -1,
    kLayoutGrey = 0,  // " Y "
    kLayout422 = 1,
    kLayout411 = 2,
    kLayout444 = 3,
    kLayout440 = 4,  // luma sampled twice vertically
    // Four components (extended mode): Adobe's CMYK and YCCK, each
    // component's samples repeated over the pixels they cover.
    kLayoutCmyk = 5,
    kLayoutYcck = 6,
};
constexpr int kLayoutCount = 7;

// The MCU the output routines take for a layout, in luma blocks across and
// down: 2 x 2 for "411", 2 x 1 for "422", 1 x 2 for "440", else 1 x 1 (for
// the four-component layouts a block of pixels at the largest factors').
struct McuSize {
    int cols, rows;
    int width() const { return 8 * cols; }   // in pixels, at full size
    int height() const { return 8 * rows; }
};
constexpr McuSize mcu_size(int layout) {
    return {layout == kLayout411 || layout == kLayout422 ? 2 : 1, layout == kLayout411 || layout == kLayout440 ? 2 : 1};
}
