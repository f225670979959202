// The output routines, one for each layout and size, and the parts they are
// built of: grey mapping (output/grey.cpp), colour conversion
// (output/colour.cpp, output/colour_half.cpp), the block writers and the
// advance of the output position (output/writer.cpp).
#pragma once
#include <cstdint>
#include "stream/context.h"

using OutputRoutine = void (*)(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_grey(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_grey_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_444(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_422(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_411(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_444_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_422_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_411_half(HWND window, uint8_t* origin, CoefBlock* blocks);

void grey_map_block(CoefBlock* block);
void grey_map_block_half(CoefBlock* block);
// Converts the luma blocks left and right of a 4:1:1 MCU in place, with the
// chroma rows from k (0 for the top pair, 4 or 2 at half size for the bottom).
void convert_411_pair(CoefBlock* left, CoefBlock* right, int k);
void convert_411_pair_half(CoefBlock* left, CoefBlock* right, int k);

void write_block(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
void write_block_half(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
// Moves the output position on by one MCU of w x h; after each MCU row but
// the last it calls the progress hook, after the last it sets image_done.
void advance_output(HWND window, int w, int h);
