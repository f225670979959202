// Large pictures on the worker threads, straight into the bitmap: restart
// intervals (blocks/restart_intervals.cpp) and scans without restart markers
// (blocks/chunks.cpp), on what blocks/workers.cpp gives both.
#pragma once
#include <cstdint>

#include "core/options.h"

// Decodes the scan's intervals from the first on the workers, for as long as
// each is verified, and returns how many were (0 when none). The reader then
// stands after the marker in front of the next interval, and the output
// position after the last MCU done, as decoding them one by one leaves them;
// the progress calls of their rows have been made, in order, on this thread.
uint32_t decode_intervals_in_parallel(uint32_t intervals, const DecodeOptions& options);

// The same for a scan without restart markers, of mcus MCUs, with the
// reader at its start (start_interval done): decodes chunks of it on the
// workers, joined where their decodings meet, for as long as each is
// verified, and returns the MCUs done. The reader, the predictors and the
// output position are then where decoding those MCUs one by one leaves them.
uint32_t decode_scan_in_parallel(uint32_t mcus, const DecodeOptions& options);

// The intervals the last decode took from the workers.
uint32_t intervals_from_workers();
// The chunks of a scan without markers the last decode took from the workers.
uint32_t chunks_from_workers();
// Both counts back to 0, at the start of every decode.
void forget_worker_counts();
