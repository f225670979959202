// The output bitmap and its colour table (output/bitmap.cpp).
#pragma once
#include <cstdint>
#include "platform/handles.h"

// Resolves the half-size mode, sets the output size and position and creates
// output_image with its colour table; 0 or -1.
int setup_output();
uint8_t* lock_output_image(HGLOBAL image, int16_t column, int16_t row);
void unlock_output_image(HGLOBAL image);
