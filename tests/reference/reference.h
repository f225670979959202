// Straightforward forms of the decoder's optimised routines, kept so that the
// fast forms can be checked against them value for value.
#pragma once
#include "stream/context.h"
#include "blocks/product.h"
#include "output/dither.h"
#include "output/routines.h"

void reference_idct_full(CoefBlock* block);
void reference_idct_half(CoefBlock* block);

void reference_output_444(HWND window, uint8_t* origin, CoefBlock* blocks);
void reference_output_422(HWND window, uint8_t* origin, CoefBlock* blocks);
void reference_output_411(HWND window, uint8_t* origin, CoefBlock* blocks);
void reference_output_444_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void reference_output_422_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void reference_output_411_half(HWND window, uint8_t* origin, CoefBlock* blocks);
