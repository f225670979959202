// Entropy decoding of one block (blocks/entropy.cpp): the bit reader,
// Huffman decoding, DC prediction, dequantisation and the transform.
#pragma once
#include <cstdint>

struct CoefBlock;

extern const uint8_t zigzag_order[64];

// Decodes the next block of frame component comp, scan position pos, into
// current_block and moves current_block on.
void decode_block(uint8_t comp, uint8_t pos);
// Every block of one MCU, in scan order, from current_block on.
void decode_mcu_blocks();
// Dequantisation and the transform of a block of coefficients as decoded
// (a non-transformed component's, kept in the coefficient store).
void transform_stored_block(CoefBlock* block, uint8_t comp);

// The bitwise reader, which every marker, end of file and corrupt code meets.
bool examine_new_byte();  // true when a misplaced marker was reported
uint8_t decode_huffman();
uint16_t receive_bits(uint8_t n);
int16_t extend_sign(uint16_t v, uint8_t s);
// Tests switch the word-at-a-time reader off to compare it with the bitwise one.
void set_fast_entropy(bool on);

// The MCU driver collects the transforms of an MCU and runs them in pairs
// where it can; decode_block called on its own transforms at once.
void defer_transforms(bool on);
void run_deferred_transforms();
