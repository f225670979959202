// Frame and scan headers (stream/frame.cpp).
#pragma once

// Reads the frame header after SOF0 and works out its geometry: layout,
// blocks per MCU, the components that are transformed, the block grid and
// the MCU count; 0 or -1.
int read_frame_header();
// Reads the scan header after SOS; 0 or -1.
int read_scan_header();

// " Y ", "422", "411", "444", by SamplingLayout.
extern const char kLayoutNames[4][4];
