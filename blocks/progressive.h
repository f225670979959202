// Progressive Huffman-coded scans (blocks/progressive.cpp), decoded into the
// coefficient store: the store says where the blocks lie, this decodes them.
#pragma once
#include <cstdint>

#include "core/types.h"

// The block stage's record of a progressive scan (blocks/progressive.cpp
// writes it): the blocks an end-of-band run still covers after the one
// that read it. It runs on from block to block and from row to row, and
// restarts at 0 with every restart interval.
struct ProgressiveState {
    uint32_t eob_run;
};
extern thread_local constinit ProgressiveState progressive_state [[gnu::tls_model("local-exec")]];

// Where one scan component's blocks of an interleaved MCU lie in the store:
// cols x rows blocks from top_left, one row of the store `stride` blocks
// below the other.
struct McuPart {
    CoefBlock* top_left;
    uint32_t stride;
    uint8_t comp;  // the frame component
    uint8_t cols, rows;
};

// The start of a restart interval (or the scan): no end-of-band run. The
// bit reader and the predictors start afresh with start_interval.
void start_progressive_interval();
// The blocks of one interleaved MCU of the scan (a DC scan: only those
// carry more than one component), one part per scan position.
void decode_progressive_mcu(const McuPart* parts, int count);
// count blocks of a one-component scan, one after the other from first.
void decode_progressive_blocks(uint8_t comp, CoefBlock* first, uint32_t count);
