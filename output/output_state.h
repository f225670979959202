// The output stage's record: the OutputImage being filled, where the next MCU
// goes, the colour lookups, and who hears of each finished row. Written only
// by the output stage's files: the set-up (output/bitmap.cpp) and the
// advance of the position (output/writer.cpp).
#pragma once
#include <cstdint>

#include "core/options.h"
#include "platform/handles.h"

struct OutputState {
    HGLOBAL output_image;   // made by setup_output; returned or freed by the caller
    uint8_t* pixel_origin;  // pixel (0, 0) while the image is locked for writing
    uint8_t image_done;     // set by advance_output after the last MCU row
    uint8_t half_size;      // the size asked for, resolved: 0 full size, 1 half size
    uint16_t output_width;  // the bitmap's size: the frame's, halved at half size
    uint16_t output_height;
    // Positions are kept in 32 bits so that the MCU grid of a picture near
    // the 16-bit size limits does not wrap.
    int32_t out_x;
    int32_t out_y;
    int32_t padded_width;  // the width of the MCU grid
    uint16_t row_stride;
    uint16_t red_index[256];
    uint16_t green_index[256];
    uint16_t blue_index[256];
    // After every MCU row but the last; nullptr on a worker, whose rows the
    // caller's thread reports.
    RowsCallback rows;
    void* rows_context;
};
// One for each thread: every worker writes its own MCUs into the bitmap.
extern thread_local constinit OutputState output_state [[gnu::tls_model("local-exec")]];
