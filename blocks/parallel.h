// Restart intervals on the worker threads (blocks/parallel.cpp).
#pragma once
#include <cstdint>

// Decodes the scan's intervals from the first on the workers, for as long as
// each is verified, and returns how many were (0 when none). The reader then
// stands after the marker in front of the next interval, and the output
// position after the last MCU done, as decoding them one by one leaves them;
// the progress calls of their rows have been made, in order, on this thread.
uint32_t decode_intervals_in_parallel(uint32_t intervals);

// For the tests: the least picture, in blocks, worth the workers (default
// 20000), and the bytes of the file read at a time (default 4 MB).
void set_parallel_limits(uint32_t min_blocks, uint32_t batch_bytes);
// The intervals the last decode took from the workers.
uint32_t intervals_from_workers();
