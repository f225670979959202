// The OutputImage's layout, for whoever reads one: a packed 8-bit bottom-up
// bitmap in one global block (40-byte header, 256 colour-table entries,
// rows padded to 4 bytes). Defined in output/bitmap.cpp.
#pragma once
#include <cstdint>

// Address of pixel (column, row) in a locked OutputImage, rows counted from
// the bottom line as stored.
uint8_t* pixel_address(void* image, int16_t column, int16_t row);

// Offset from the start of an OutputImage of its stored row `row`.
int64_t row_offset(const void* image, int32_t row);

// The 14-byte file header that makes a whole OutputImage of image_size
// bytes a .bmp file when written in front of it.
constexpr uint32_t kBitmapFileHeaderSize = 14;
void bitmap_file_header(uint8_t (&header)[kBitmapFileHeaderSize], uint32_t image_size);
