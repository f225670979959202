// Frame and scan headers (stream/frame.cpp), the one writer of the frame's
// and the scan's records.
#pragma once
#include <cstdint>

#include "core/types.h"

struct FrameState {
    uint16_t image_width;  // as the frame header gives them
    uint16_t image_height;
    uint8_t component_count;
    ComponentSpec components[kMaxComponents];
    int8_t layout;  // SamplingLayout
    uint8_t grey_output;
    uint16_t block_cols;  // the MCU grid of the output routines, in blocks
    uint16_t block_rows;
    uint32_t mcu_count;  // wider than 16 bits so that large photos decode
    uint16_t blocks_in_mcu;
    uint8_t rgb_coded;  // three components holding R, G, B
    // The MCU of an interleaved scan is the MCU the output routines take:
    // no component's factors are a multiple of another's smallest.
    uint8_t direct_mcu;
    // The smallest and largest sampling factors of the components.
    uint8_t h_min, v_min, h_max, v_max;
    // The frame's marker (0xC0 baseline, 0xC1 extended, 0xC2 progressive,
    // 0xC9 and 0xCA arithmetic-coded), its sample precision, and what the
    // marker says of the scans.
    uint8_t frame_marker;
    uint8_t precision;
    uint8_t progressive;
    uint8_t arithmetic;
};

struct ScanState {
    uint8_t scan_component_count;
    uint8_t scan_components[kMaxComponents];  // frame component of each scan position
    uint8_t dc_table_selector[kMaxComponents];
    uint8_t ac_table_selector[kMaxComponents];
    // Spectral selection and successive approximation (Ss, Se, Ah, Al), as
    // read; only a progressive frame's scans use them.
    uint8_t spectral_start;
    uint8_t spectral_end;
    uint8_t approximation_high;
    uint8_t approximation_low;
};

// One for each thread, as every stage's record.
extern thread_local constinit FrameState frame_state [[gnu::tls_model("local-exec")]];
extern thread_local constinit ScanState scan_state [[gnu::tls_model("local-exec")]];

// Reads the frame header after its marker (SOF0; in the extended mode also
// SOF1, SOF2, SOF9 and SOF10) and works out its geometry: layout, blocks per
// MCU, the components that are transformed (with grey output only the luma,
// unless the frame is RGB-coded), the block grid and the MCU count; 0 or -1.
// The extended mode refuses a precision other than 8 bits, with a message
// saying so; the baseline decoder does not look at it.
int read_frame_header(bool grey_requested, uint8_t marker, bool extended);
// Reads the scan header after SOS; 0 or -1.
int read_scan_header();
// The scan read carries every component of the frame, in frame order.
bool scan_carries_frame_in_order();

// " Y ", "422", "411", "444", "440", by SamplingLayout.
extern const char kLayoutNames[kLayoutCount][4];
