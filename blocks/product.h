// The product tables of the inverse transforms (blocks/product_tables.cpp),
// with the lookup and half_round inline for the transforms.
#pragma once
#include <cstdint>

struct ProductTable {
    int16_t low[256];
    int16_t high[256];
};
extern ProductTable product_tables[19];
int16_t product(int k, int16_t x);
int16_t half_round(int16_t x);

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
