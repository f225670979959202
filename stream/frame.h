// Frame and scan headers (stream/frame.cpp).
#pragma once
#include "stream/context.h"

// Reads the frame header after SOF0 and works out its geometry: layout,
// blocks per MCU, the components that are transformed, the block grid and
// the MCU count; 0 or -1.
int read_frame_header();
// Reads the scan header after SOS; 0 or -1.
int read_scan_header();
// The scan read carries every component of the frame, in frame order.
bool scan_carries_frame_in_order();

// " Y ", "422", "411", "444", "440", by SamplingLayout.
extern const char kLayoutNames[kLayoutCount][4];
