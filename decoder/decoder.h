// The decoder's one entry point and what its callers read back.
//
// decode_jpeg_file decodes a baseline JPEG file into a new OutputImage (a
// packed 8-bit bottom-up bitmap in one global block) and returns its handle,
// or 0 with the reason in decoder_error_text(). The caller owns the image.
// The decoder keeps one module-level state and must not be entered again
// while it runs.
#pragma once
#include <cstdint>
#include "platform/handles.h"

// half: 0 full size, 1-127 half size, 128-255 decide by picture size.
HGLOBAL decode_jpeg_file(HWND window, const char* path, uint8_t grey, uint8_t half);

// Called after every MCU row but the last, with the output row counter after
// the row (the stored row of the next MCU row's bottom line) and the output
// height. The viewer installs its own; the default does nothing.
using ProgressHook = void (*)(HWND window, int row_index, int total_rows);
void set_progress_hook(ProgressHook hook);

// During a decode (in a progress call): the OutputImage being filled; the
// stored rows from row_index + 16 up are final. 0 outside a decode.
HGLOBAL image_being_decoded();

// Threads for a decode: 0 (the default) as many as the processors this
// process may run on, 1 the caller's thread alone. Large pictures are decoded
// on the others (restart intervals, or chunks of a scan without them); the
// result is the same either way.
void set_decoder_threads(int count);

// Results of the last call, as the window title shows them.
const char* decoder_error_text();
uint16_t decoded_width();            // output size, after any halving
uint16_t decoded_height();
const char* decoded_layout_name();   // " Y ", "422", "411", "444" or "440"
bool decoded_half_size();            // the decoder halved the picture

// Address of pixel (column, row) in a locked OutputImage, rows counted from
// the bottom line as stored.
uint8_t* pixel_address(void* image, int16_t column, int16_t row);
