// The decoder's whole state: one record, grouped by the stage that owns each
// field. Widths are the ones the arithmetic depends on; where a 16-bit value
// wraps on purpose it is declared with a 16-bit type.
//
// Every field keeps its value from one file to the next unless a stage resets
// it: quantisation and Huffman tables are inherited by a file that selects a
// table it does not define.
#pragma once
#include <cstdint>
#include <cstdio>
#include "platform/handles.h"

constexpr uint16_t kInputBufferSize = 1000;
constexpr int kMaxComponents = 4;
constexpr int kHuffmanSlots = 8;
// Room for any message with the longest path of this platform.
constexpr int kErrorTextSize = 4096 + 128;

struct QuantTable {
    uint16_t value[64];  // natural order
};

struct HuffmanTable {
    HLOCAL huffval_handle;
    HLOCAL huffsize_handle;
    HLOCAL huffcode_handle;
    uint8_t* huffval;       // symbols in code order
    uint16_t* huffsize;
    uint16_t* huffcode;
    uint16_t symbol_count;  // bytes in huffval; decoding never indexes past it
    int16_t maxcode[17];    // index = code length 1-16; -1 when no code has it
    int16_t mincode[17];
    int16_t valptr[17];
    // Codes of up to kLookaheadBits bits resolved in one lookup: length << 8 |
    // symbol, or 0 when the next bits need the per-length search. Made on
    // first use after the table changes.
    uint8_t lookahead_ready;
    uint16_t lookahead[1 << 9];
    // For AC decoding, kAcLookaheadBits bits at once: the symbol and, where
    // code and value bits fit, the coefficient itself (see entropy decoding).
    uint32_t ac_lookahead[1 << 11];
};
constexpr int kLookaheadBits = 9;
constexpr int kAcLookaheadBits = 11;

struct ComponentSpec {
    uint8_t component_id;
    uint8_t h_samp;
    uint8_t v_samp;
    uint8_t quant_selector;
    uint8_t blocks_per_mcu;
    uint8_t transform_component;
};

// 64 signed 16-bit values in natural order: coefficients, then samples - 128.
struct CoefBlock {
    int16_t v[64];
};

enum SamplingLayout : int8_t {
    kLayoutNone = -1,
    kLayoutGrey = 0,  // " Y "
    kLayout422 = 1,
    kLayout411 = 2,
    kLayout444 = 3,
    kLayout440 = 4,  // luma sampled twice vertically
};
constexpr int kLayoutCount = 5;

struct DecodeContext {
    // Call and result
    HWND owner_window;
    uint8_t grey_requested;
    uint8_t half_size;
    int16_t error_flag;
    char error_text[kErrorTextSize];
    const char* file_name;  // the path as given, for the messages
    HGLOBAL output_image;
    uint8_t* pixel_origin;
    uint8_t image_done;

    // Byte input
    FILE* input_file;
    HLOCAL input_buffer_handle;
    uint8_t* input_buffer;
    uint16_t input_pos;
    uint16_t input_end;
    uint8_t input_eof;

    // Tables and miscellaneous segments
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

    // Frame
    uint16_t image_width;   // the output size once the output is set up
    uint16_t image_height;
    uint16_t frame_width;   // as the frame header gives it
    uint16_t frame_height;
    uint8_t component_count;
    ComponentSpec components[kMaxComponents];
    int8_t layout;
    uint8_t grey_output;
    uint16_t block_cols;
    uint16_t block_rows;
    uint32_t mcu_count;  // wider than 16 bits so that large photos decode
    uint16_t blocks_in_mcu;
    HLOCAL mcu_blocks_handle;
    CoefBlock* mcu_blocks;
    uint8_t rgb_coded;        // three components holding R, G, B
    // The MCU of an interleaved scan is the MCU the output routines take:
    // no component's factors are a multiple of another's smallest.
    uint8_t direct_mcu;

    // Coefficient store, for frames whose scans do not give the output
    // routines' MCUs one by one (coefficient_store.cpp). Each component's
    // blocks lie in raster order over its own grid.
    HGLOBAL store_handle;     // 0: the scans are decoded straight to the bitmap
    CoefBlock* store;
    uint32_t store_cols[kMaxComponents];
    uint32_t store_rows[kMaxComponents];
    uint64_t store_first[kMaxComponents];  // index of the component's first block
    uint8_t store_transform[kMaxComponents];
    uint8_t component_scanned[kMaxComponents];
    uint8_t scans_seen;       // scans of this frame so far

    // Scan
    uint8_t scan_component_count;
    uint8_t scan_components[kMaxComponents];
    uint8_t dc_table_selector[kMaxComponents];
    uint8_t ac_table_selector[kMaxComponents];

    // Block decoding
    int16_t dc_pred[kMaxComponents];
    CoefBlock* current_block;
    uint8_t bit_mask;
    HuffmanTable* huffman_in_use;

    // Image output. Positions are kept in 32 bits so that the MCU grid of a
    // picture near the 16-bit size limits does not wrap.
    int32_t out_x;
    int32_t out_y;
    int32_t padded_width;
    uint16_t row_stride;
    uint16_t red_index[256];
    uint16_t green_index[256];
    uint16_t blue_index[256];
};

extern DecodeContext ctx;

// ---- error text builders (errors.cpp) ----
void error_cannot_open();
void error_not_jpeg();
void error_bad_marker(uint8_t code);
void error_rst_mismatch(uint8_t expected, uint8_t found);
void error_unexpected_eof();
void error_no_memory();
void error_video_format();
void error_scan_component();
void error_no_image();
void error_bad_table();
void error_too_big();
void error_missing_component();
void error_component_twice();
void error_bad_data();

// ---- byte input (byte_input.cpp) ----
int alloc_input_buffer();
void start_input();
void fill_buffer();
int refill_buffer();
void advance_input();
uint8_t current_byte();
uint8_t read_byte();
uint16_t read_word();
void read_nibbles(uint8_t* high, uint8_t* low);
uint8_t next_marker();

// ---- marker dispatch and table segments (markers.cpp) ----
int handle_marker(uint8_t code);
int read_dqt();
int read_dht();
int read_dri();
int read_com();
int skip_app(uint8_t n);
void* grow_local_block(HLOCAL* handle, uint16_t size);

// ---- Huffman table construction (huffman_tables.cpp) ----
int build_huffman_table(uint16_t slot, uint16_t total);

// ---- frame, scan and restart intervals (frame.cpp) ----
int read_frame_header();
int read_scan_header();
int decode_scan();
// The scan's MCUs one restart interval at a time, through decode (count).
int run_intervals(uint32_t mcus, int (*decode)(int32_t count));
extern const char kLayoutNames[kLayoutCount][4];

// ---- decoder entry (decoder.cpp) ----
int read_stream();
int read_frame();
void report_progress(HWND window, int row_index, int total_rows);

// ---- MCU driver (blocks/mcu.cpp) ----
int decode_mcus(int32_t count);
void decode_mcu();
void start_interval();

// ---- entropy decoding (blocks/entropy.cpp) ----
extern const uint8_t zigzag_order[64];
bool examine_new_byte();  // true when a misplaced marker was reported
void decode_block(uint8_t comp, uint8_t pos);
uint8_t decode_huffman();
uint16_t receive_bits(uint8_t n);
// Tests switch the word-at-a-time reader off to compare it with the bitwise one.
void set_fast_entropy(bool on);
int16_t extend_sign(uint16_t v, uint8_t s);

// ---- product tables and inverse DCTs (blocks/product_tables.cpp, blocks/idct.cpp) ----
struct ProductTable {
    int16_t low[256];
    int16_t high[256];
};
extern ProductTable product_tables[19];
int16_t product(int k, int16_t x);
int16_t half_round(int16_t x);
void idct_full(CoefBlock* block);
void idct_half(CoefBlock* block);
// Dequantisation and transform of a block of coefficients as decoded.
void transform_stored_block(CoefBlock* block, uint8_t comp);

// ---- coefficient store (blocks/coefficient_store.cpp) ----
int start_coefficient_store();
int decode_scan_into_store();
int finish_coefficient_store();
void release_coefficient_store();

// ---- output bitmap (output/bitmap.cpp) ----
int setup_output();
HGLOBAL create_output_image(uint16_t width, uint16_t height);
uint8_t* lock_output_image(HGLOBAL image, int16_t column, int16_t row);
void unlock_output_image(HGLOBAL image);

// ---- output routines (output/grey.cpp, output/colour.cpp, output/colour_half.cpp) ----
using OutputRoutine = void (*)(HWND window, uint8_t* origin, CoefBlock* blocks);
OutputRoutine output_routine();  // the frame's, by layout, size and coding (blocks/mcu.cpp)
void grey_map_block(CoefBlock* block);
void grey_map_block_half(CoefBlock* block);
void write_block(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
void write_block_half(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
void advance_output(HWND window, int w, int h);
void output_grey(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_grey_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_444(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_422(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_411(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_444_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_422_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_411_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_440(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_440_half(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_rgb(HWND window, uint8_t* origin, CoefBlock* blocks);
void output_rgb_half(HWND window, uint8_t* origin, CoefBlock* blocks);

// ---- colour conversion and dithering (output/dither.cpp) ----
struct DitherTable {
    int w, h;
    int16_t red[128];
    int16_t green[128];
    int16_t blue[128];
};
extern DitherTable dither_8x8, dither_16x8, dither_8x4, dither_4x4;
int16_t ycc_to_index(int16_t y, int16_t cb, int16_t cr, int16_t dr, int16_t dg, int16_t db);
void convert_411_pair(CoefBlock* left, CoefBlock* right, int k);
void convert_411_pair_half(CoefBlock* left, CoefBlock* right, int k);
