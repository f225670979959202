// The decoder's whole state: one module-level record, grouped by the stage
// that owns each field (the stage that sets it; the others only read it).
// Widths are the ones the arithmetic depends on; where a 16-bit value wraps
// on purpose it is declared with a 16-bit type. A value that changes meaning
// during a decode has a field for each meaning: the frame's size and the
// output's, the half-size mode asked for and the one resolved.
//
// Every field keeps its value from one file to the next unless a stage resets
// it: quantisation and Huffman tables are inherited by a file that selects a
// table it does not define.
//
// The records below are the ones more than one stage reads; each stage's
// functions are declared in that stage's own header.
#pragma once
#include <cstdint>
#include <cstdio>
#include "core/errors.h"
#include "blocks/block_state.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "stream/tables.h"
#include "core/options.h"
#include "core/types.h"
#include "platform/handles.h"

struct DecodeContext {
    // Call and result: decode_jpeg_file (decoder/decoder.cpp).
    DecodeOptions options;
    HGLOBAL output_image;    // made by setup_output, returned or freed by decode_jpeg_file
    uint8_t* pixel_origin;   // pixel (0, 0) while decode_jpeg_file holds the image locked
    uint8_t image_done;      // set by advance_output after the last MCU row


    uint8_t scans_seen;  // scans of this frame so far (decoder/decoder.cpp)

    // Image output: setup_output (output/bitmap.cpp), advance_output
    // (output/writer.cpp). Positions are kept in 32 bits so that the MCU grid
    // of a picture near the 16-bit size limits does not wrap.
    uint8_t half_size;  // half_requested resolved: 0 full size, else half size
    uint16_t output_width;  // the bitmap's size: the frame's, halved at half size
    uint16_t output_height;
    int32_t out_x;
    int32_t out_y;
    int32_t padded_width;
    uint16_t row_stride;
    uint16_t red_index[256];
    uint16_t green_index[256];
    uint16_t blue_index[256];
    uint8_t quiet;  // on a worker: the caller's thread makes the progress calls
};

// One for each thread: the workers that decode restart intervals each keep
// their own (blocks/parallel.cpp). The decoder is linked into programs, never
// loaded as a shared library, so its thread's copy lies at a fixed offset from
// the thread pointer, and constinit says it needs no set-up on first use: it
// costs no more to reach than a global.
extern thread_local constinit DecodeContext ctx [[gnu::tls_model("local-exec")]];
