// The output bitmap and its colour table (output/bitmap.cpp): the output
// stage's set-up and the OutputImage's ownership until the caller takes it.
#pragma once
#include <cstdint>

#include "core/options.h"
#include "output/output_image.h"
#include "output/output_state.h"
#include "platform/handles.h"

// At a decode's start: no image yet and none finished.
void start_output();
// Resolves the size asked for, sets the output size and position and
// creates output_image with its colour table; rows (with context) hears of
// every MCU row finished but the last. 0 or -1.
int setup_output(SizeMode size, RowsCallback rows, void* rows_context);
// A worker's own position: its next MCU at (x, y), with the picture not
// finished; its rows are reported by the caller's thread.
void place_output(int32_t x, int32_t y);
void mute_row_reports();
// The image locked for writing (pixel_origin set) and unlocked again.
void lock_output();
void unlock_output();
// The finished image, handed to the caller, who owns it from then on; or
// the image of a failed decode freed. Either way the stage holds none after.
HGLOBAL hand_over_output_image();
void free_output_image();
