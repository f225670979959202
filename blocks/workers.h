// What the two ways of decoding on the worker threads share
// (blocks/workers.cpp): the copy of the caller's state each worker takes, the
// choice of how many workers a scan is worth, and where a scan's MCUs go in
// the bitmap. The ways themselves are blocks/restart_intervals.cpp and
// blocks/chunks.cpp.
#pragma once
#include <cstdint>

#include "core/options.h"

constexpr int kMaxMcuBlocks = 10;  // the most blocks of an MCU the workers take

// Where the MCUs of the scan go in the bitmap.
struct Grid {
    int32_t mcus_per_row;
    int mcu_width, mcu_height;
    int32_t start_y;  // out_y at the scan's first MCU
};

// The workers' record, the caller's thread its one writer: the decode whose
// state the snapshot holds, and what the last decode took from the workers
// (intervals, or chunks of a scan without markers).
struct WorkerState {
    uint64_t decode_number;  // one for every decode that uses the workers
    uint32_t intervals_done;
    uint32_t chunks_done;
};
extern WorkerState worker_state;

// The caller's state at the scan, every stage's record, kept for the
// workers of this decode (a new decode number); and a worker's copy of it,
// taken once per decode, with its own MCU buffer and no row reports.
uint64_t take_snapshot();
void use_snapshot(uint64_t decode_number);

// The workers worth waking for this scan (0 when it is better done here),
// and where its MCUs go. The scan must stand at its start, be one
// interleaved scan over the whole picture, and come from a regular file.
int workers_for_scan(Grid* grid, const DecodeOptions& options);
// Every processor this process may run on, unless the options say.
int resolved_threads(const DecodeOptions& options);
// The bytes of the file read at a time, at least 16 so that a batch holds an interval.
uint32_t batch_bytes(const DecodeOptions& options);
// The bytes of the scan from the reader's byte on (input_offset), or 0.
int64_t scan_bytes_left(int64_t scan_start);
// The output position of MCU number mcu of the scan, on this worker.
void place_mcu(const Grid& grid, uint32_t mcu);
