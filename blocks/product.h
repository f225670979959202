// The product lookup and half_round, inline for the transforms.
#pragma once
#include "stream/context.h"

// K x (x as a signed 16-bit value): the low byte's and the high byte's
// products added; the sum is read modulo 2^16.
inline int product_sum(int k, int16_t x) {
    const ProductTable& t = product_tables[k];
    uint16_t u = static_cast<uint16_t>(x);
    return t.low[u & 0xFF] + t.high[u >> 8];
}

// The constant of table k.
double product_constant(int k);

inline int16_t half_round_inline(int16_t x) {
    if (x == 0) return -1;
    return static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(x + 1)) >> 1);
}

// The full-size transform: the scalar form, and the vector form where the
// processor has one and its products were proven equal to the tables.
void idct_full_scalar(CoefBlock* block);
void idct_full_vector(CoefBlock* block);
bool vector_idct_available();
// The half-size transform in the same two forms (idct_half chooses).
void idct_half_scalar(CoefBlock* block);
void idct_half_vector(CoefBlock* block);
// Two blocks at once where the processor has AVX2, full or half size.
void idct_full_pair(CoefBlock* a, CoefBlock* b);
void idct_half_pair(CoefBlock* a, CoefBlock* b);
bool pair_idct_available();

// The MCU driver collects the transforms of an MCU and runs them in pairs
// where it can; decode_block called on its own transforms at once.
void defer_transforms(bool on);
void run_deferred_transforms();
