// The coefficient store (blocks/coefficient_store.cpp): frames whose scans do
// not give the output routines their MCUs one by one are decoded into it and
// output from it after the last scan.
#pragma once
#include <cstdint>

#include "core/options.h"
#include "core/types.h"
#include "platform/handles.h"

// Who hears how far the scans are read (the extended mode's caller), and
// the least time between two calls.
struct ScanReadingCaller {
    ScanReadingCallback call = nullptr;
    void* context = nullptr;
    uint32_t interval_ms = 0;
};

// Each component's blocks lie in raster order over its own grid.
struct StoreState {
    HGLOBAL handle;  // 0: the scans are decoded straight to the bitmap
    CoefBlock* blocks;
    uint32_t cols[kMaxComponents];
    uint32_t rows[kMaxComponents];
    uint64_t first[kMaxComponents];  // index of the component's first block
    uint8_t component_scanned[kMaxComponents];
    // A progressive frame's scans so far: for each component and zigzag
    // position, the bit of the coefficients' values that the last scan
    // brought down to (its Al), or -1 while no scan has had them.
    int8_t coefficient_bit[kMaxComponents][64];
    // The scan being decoded: its MCUs across, and the next MCU's number.
    uint32_t scan_cols;
    uint32_t next_mcu;
    CoefBlock discard;  // where a block outside the grid is decoded to
    ScanReadingCaller caller;
    int64_t next_call_ms;  // on the steady clock: the caller's next call is due then
};
extern thread_local constinit StoreState store_state [[gnu::tls_model("local-exec")]];

// True while the frame is decoded through the store.
inline bool coefficient_store_in_use() { return store_state.handle != 0; }

// Allocates the store for the frame (from the global heap) and keeps the
// blocks of every component as decoded from then on; 0, or -1 after "out of
// memory...". The caller, if any, is called after the frame's first row of
// MCUs read into the store, then after each row that ends once its interval
// has passed; false from it stops the decode.
int start_coefficient_store(const ScanReadingCaller& caller = {});
// Checks the scan just read (in a sequential frame no component may come
// twice; in a progressive one the scans must follow the progression's
// rules) and sets out its MCUs: one block each for a one-component scan,
// the frame's interleaved MCU otherwise. *mcus is the scan's MCU count; 0 or
// -1.
int start_stored_scan(uint32_t* mcus);
// Decodes count MCUs of the scan (one restart interval) into the store, each
// block by the frame's coding; -1 after a failure.
int decode_mcus_into_store(int32_t count);
// At EOI: every component must have had its scan (0, or -1 after the
// message); the blocks are output from then on.
int finish_coefficient_store();
// The picture as output MCUs from the store: rows of them, and the MCUs of
// each row, whose size in the bitmap is mcu_size(layout) (at half size
// halved), or one block of pixels for a four-component frame.
uint32_t stored_output_rows();
uint32_t stored_output_row_mcus();
// Output MCU rows first_row .. first_row + rows - 1, assembled from the
// store, dequantised, transformed and output at the output position, which
// stands at the first of them.
void output_stored_rows(uint32_t first_row, uint32_t rows);
// The block at (x, y) of the component's grid as decoded, or a zero block
// outside the grid.
const CoefBlock& stored_coefficients(int comp, uint32_t x, uint32_t y);
// Output block rows of a four-component frame from the store
// (blocks/four_components.cpp), its components' blocks transformed and their
// samples repeated over the pixels they cover.
void output_four_components(uint32_t first_row, uint32_t rows);
// Frees the store, if any; called once the frame's walk ends, however it ends.
void release_coefficient_store();
