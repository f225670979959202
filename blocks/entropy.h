// Entropy decoding of one block (blocks/entropy.cpp): Huffman decoding, DC
// prediction, dequantisation and the transform.
#pragma once
#include <cstdint>

struct CoefBlock;

// Decodes the next block of frame component comp, scan position pos, into
// current_block and moves current_block on.
void decode_block(uint8_t comp, uint8_t pos);
// Every block of one MCU, in scan order, from current_block on.
void decode_mcu_blocks();
// Dequantisation and the transform of a block of coefficients as decoded
// (a non-transformed component's, kept in the coefficient store).
void transform_stored_block(CoefBlock* block, uint8_t comp);

// The MCU driver collects the transforms of an MCU and runs them in pairs
// where it can; decode_block called on its own transforms at once.
void defer_transforms(bool on);
void run_deferred_transforms();
