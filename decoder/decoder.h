// The decoder's one entry point, its options and what its callers read back.
//
// decode_jpeg_file decodes a baseline JPEG file into a new OutputImage (a
// packed 8-bit bottom-up bitmap in one global block) and returns its handle,
// or 0 with the reason in decoder_error_text(). The caller owns the image.
// The decoder keeps one module-level state and must not be entered again
// while it runs.
#pragma once
#include <cstdint>
#include "core/options.h"
#include "output/output_image.h"
#include "platform/handles.h"

// The half-size value the viewer keeps: 0 full size, 1-127 half size,
// 128-255 decided by the picture's size.
SizeMode size_mode_of(uint8_t half);

HGLOBAL decode_jpeg_file(const char* path, const DecodeOptions& options);

// During a decode (in a progress call): the OutputImage being filled; the
// stored rows from row_index + 16 up are final. 0 outside a decode.
HGLOBAL image_being_decoded();

// Results of the last call, as the window title shows them.
const char* decoder_error_text();
uint16_t decoded_width();            // output size, after any halving
uint16_t decoded_height();
const char* decoded_layout_name();   // " Y ", "422", "411", "444" or "440"
bool decoded_half_size();            // the decoder halved the picture
