// The zigzag order in which a table segment and the entropy-coded data give
// the 64 values of a block: zigzag_order[k] is the natural-order index of the
// k-th value.
#pragma once
#include <cstdint>

extern const uint8_t zigzag_order[64];
