// The MCU driver (blocks/mcu.cpp).
#pragma once
#include <cstdint>
#include "output/routines.h"

// The frame's output routine, by layout, size and colour coding.
OutputRoutine output_routine();
// Sizes mcu_blocks for the frame's blocks_in_mcu; 0 or -1.
int alloc_mcu_blocks();
// Decodes count MCUs (one restart interval) and outputs each; -1 after a
// failure, 0 otherwise (also when the picture ended before count).
int decode_mcus(int32_t count);
// The same from where the reader and the predictors stand (inside an
// interval, or a scan without markers).
int continue_mcus(int32_t count);
void decode_mcu();
// The bit reader and the DC predictors at the start of an interval.
void start_interval();
