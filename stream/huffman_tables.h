// Huffman table construction (stream/huffman_tables.cpp).
#pragma once
#include <cstdint>

#include "core/types.h"

// Derives maxcode, mincode and valptr of a table from the counts of its codes
// by length (index 1-16), of which there are total; 0 or -1.
int build_huffman_table(HuffmanTable& t, const uint16_t counts[17], uint16_t total);

// The per-length search on bits already in hand (the next 16, first bit
// highest). Returns the symbol and its code length, or -1 where the bitwise
// reader would report corrupt data.
inline int search_code(const HuffmanTable& t, uint32_t bits16, int* code_length) {
    int16_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = static_cast<int16_t>(code * 2 + ((bits16 >> (16 - length)) & 1));
        if (code > t.maxcode[length]) continue;
        int16_t index = static_cast<int16_t>(t.valptr[length] + code - t.mincode[length]);
        if (index < 0 || index >= t.symbol_count) return -1;
        *code_length = length;
        return t.huffval[index];
    }
    return -1;
}

// Values below 2^(s-1) are the negative ones, v - 2^s + 1. Worked out
// without a branch: the sign of a coefficient cannot be predicted.
inline int16_t extend_sign(uint16_t v, uint8_t s) {
    int32_t x = v;
    int32_t negative = (x - (1 << (s - 1))) >> 31;  // -1 below 2^(s-1), else 0
    return static_cast<int16_t>(x + (negative & (1 - (1 << s))));
}

// AC lookahead entries: bits 0-5 the number of bits to take (the code, or
// all that the entry holds when bit 7 is set), bits 8-15 the symbol. With bit
// 7, the code's value bits are included: bits 16-31 the coefficient, bits
// 48-53 the bits it takes with its code, and the bits after it may hold the
// next code too: an end of block, or a coefficient with its value (bits
// 32-47, else 0). Bits 56-61 say how far the zigzag position moves from the
// first coefficient past the second code (1 when there is none); the second
// value goes where that code stands, which for an end of block is a zero
// not yet decoded. Bit 62 adds 64 zigzag steps, which ends the block. A
// second code takes part only where the first coefficient is not the
// block's last.
// The count sits lowest so that the window can be shifted by the entry
// itself. 0: search instead.
constexpr uint64_t kValueIncluded = 1u << 7;

// Both lookahead tables of a table, made before its first use.
void build_lookahead(HuffmanTable& t);
