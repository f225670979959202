// The coefficient store (blocks/coefficient_store.cpp): frames whose scans do
// not give the output routines their MCUs one by one are decoded into it and
// output from it after the last scan.
#pragma once
#include <cstdint>

// Allocates the store for the frame (from the global heap) and keeps the
// blocks of every component as decoded from then on; 0, or -1 after "out of
// memory...".
int start_coefficient_store();
// Checks the scan just read (no component may come twice) and sets out its
// MCUs: one block each for a one-component scan, the frame's interleaved MCU
// otherwise. *mcus is the scan's MCU count; 0 or -1.
int start_stored_scan(uint32_t* mcus);
// Decodes count MCUs of the scan (one restart interval) into the store; -1
// after a failure.
int decode_mcus_into_store(int32_t count);
// At EOI: every component must have had its scan; then the output routines'
// MCUs are assembled, dequantised, transformed and output. 0 or -1.
int finish_coefficient_store();
// Frees the store, if any; called once the frame's walk ends, however it ends.
void release_coefficient_store();
