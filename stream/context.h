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
#include "core/options.h"
#include "core/types.h"
#include "platform/handles.h"

constexpr uint16_t kInputBufferSize = 1000;

struct DecodeContext {
    // Call and result: decode_jpeg_file (decoder/decoder.cpp).
    DecodeOptions options;
    HGLOBAL output_image;    // made by setup_output, returned or freed by decode_jpeg_file
    uint8_t* pixel_origin;   // pixel (0, 0) while decode_jpeg_file holds the image locked
    uint8_t image_done;      // set by advance_output after the last MCU row

    // Byte input (stream/byte_input.cpp). The bit reader reads the buffer in place.
    FILE* input_file;
    HLOCAL input_buffer_handle;
    uint8_t* input_buffer;
    uint16_t input_pos;
    uint16_t input_end;
    uint8_t input_eof;
    uint8_t input_regular;  // a regular file, which ends; a pipe or device may not
    uint8_t input_waits;    // read through poll, so that the caller is asked meanwhile
    uint8_t input_stopped;  // the caller's reading callback ended the decode
    uint32_t input_fills;   // fills made in this decode

    // Tables and miscellaneous segments (stream/markers.cpp, stream/huffman_tables.cpp)
    QuantTable quant_tables[4];
    HuffmanTable huffman_tables[kHuffmanSlots];
    uint16_t dht_counts[17];  // index = code length 1-16
    HLOCAL comment_handle;
    char* comment_text;
    uint16_t restart_interval;
    // What the application segments say about the colour coding; reset at SOI.
    uint8_t saw_jfif;
    uint8_t saw_adobe;
    uint8_t adobe_transform;  // 0: the components are R, G, B

    // Frame: read_frame_header and frame_geometry (stream/frame.cpp)
    uint16_t image_width;  // as the frame header gives them
    uint16_t image_height;
    uint8_t component_count;
    ComponentSpec components[kMaxComponents];
    int8_t layout;
    uint8_t grey_output;
    uint16_t block_cols;
    uint16_t block_rows;
    uint32_t mcu_count;  // wider than 16 bits so that large photos decode
    uint16_t blocks_in_mcu;
    uint8_t rgb_coded;  // three components holding R, G, B
    // The MCU of an interleaved scan is the MCU the output routines take:
    // no component's factors are a multiple of another's smallest.
    uint8_t direct_mcu;
    uint8_t scans_seen;  // scans of this frame so far (decoder/decoder.cpp)

    // Scan: read_scan_header (stream/frame.cpp)
    uint8_t scan_component_count;
    uint8_t scan_components[kMaxComponents];
    uint8_t dc_table_selector[kMaxComponents];
    uint8_t ac_table_selector[kMaxComponents];

    // Block decoding (blocks/mcu.cpp, blocks/entropy.cpp)
    HLOCAL mcu_blocks_handle;
    CoefBlock* mcu_blocks;  // blocks_in_mcu blocks, sized by alloc_mcu_blocks
    int16_t dc_pred[kMaxComponents];
    CoefBlock* current_block;
    uint8_t bit_mask;
    HuffmanTable* huffman_in_use;

    // Coefficient store (blocks/coefficient_store.cpp), for frames whose
    // scans do not give the output routines their MCUs one by one. Each
    // component's blocks lie in raster order over its own grid.
    HGLOBAL store_handle;  // 0: the scans are decoded straight to the bitmap
    CoefBlock* store;
    uint32_t store_cols[kMaxComponents];
    uint32_t store_rows[kMaxComponents];
    uint64_t store_first[kMaxComponents];  // index of the component's first block
    uint8_t store_transform[kMaxComponents];
    uint8_t component_scanned[kMaxComponents];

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
