// The OutputImage's layout, for whoever reads one: a packed 8-bit bottom-up
// bitmap in one global block (40-byte header, 256 colour-table entries,
// rows padded to 4 bytes). Defined in output/bitmap.cpp.
#pragma once
#include <cstdint>

// Address of pixel (column, row) in a locked OutputImage, rows counted from
// the bottom line as stored.
uint8_t* pixel_address(void* image, int16_t column, int16_t row);
