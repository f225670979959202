// The frame header decides everything the decoder will produce: size,
// components, colour layout, block geometry and MCU count. read_frame_header
// reads it and checks what was read; frame_geometry works out the rest from
// the components. read_scan_header reads the header of each scan.
//
// Only frames whose MCU the output routines know are accepted: one grey
// component, or three whose factors, relative to the smallest, give the
// luma 2 x 2, 2 x 1, 1 x 2 or 1 x 1 and each chroma 1 x 1. Whether the scans
// give those MCUs one by one or go through the coefficient store is the
// sequencer's choice (decoder/decoder.cpp), made at the first scan.
#include "stream/frame.h"

#include "core/errors.h"
#include "stream/byte_input.h"
#include "stream/tables.h"

constinit thread_local FrameState frame_state [[gnu::tls_model("local-exec")]]{};
constinit thread_local ScanState scan_state [[gnu::tls_model("local-exec")]]{};

const char kLayoutNames[kLayoutCount][4] = {" Y ", "422", "411", "444", "440"};

namespace {

uint16_t blocks_for(uint16_t samples) { return static_cast<uint16_t>(samples / 8 + (samples % 8 != 0)); }

int stored_components() { return frame_state.component_count < kMaxComponents ? frame_state.component_count : kMaxComponents; }

// The smallest and largest factors of the components kept.
void note_sampling_range() {
    FrameState& f = frame_state;
    f.h_min = f.v_min = 255;
    f.h_max = f.v_max = 0;
    for (int i = 0; i < stored_components(); ++i) {
        const ComponentSpec& c = f.components[i];
        if (c.h_samp < f.h_min) f.h_min = c.h_samp;
        if (c.h_samp > f.h_max) f.h_max = c.h_samp;
        if (c.v_samp < f.v_min) f.v_min = c.v_samp;
        if (c.v_samp > f.v_max) f.v_max = c.v_samp;
    }
}

bool relative_factors_are(int i, int h, int v) {
    const ComponentSpec& c = frame_state.components[i];
    return c.h_samp == h * frame_state.h_min && c.v_samp == v * frame_state.v_min;
}

int8_t colour_layout() {
    if (!relative_factors_are(1, 1, 1) || !relative_factors_are(2, 1, 1)) return kLayoutNone;
    if (relative_factors_are(0, 2, 2)) return kLayout411;
    if (relative_factors_are(0, 2, 1)) return kLayout422;
    if (relative_factors_are(0, 1, 2)) return kLayout440;
    if (relative_factors_are(0, 1, 1)) return kLayout444;
    return kLayoutNone;
}

// A JFIF segment means YCbCr; failing that an Adobe segment's transform
// says, and failing that component identifiers 'R', 'G', 'B'.
bool components_are_rgb() {
    if (table_state.saw_jfif) return false;
    if (table_state.saw_adobe) return table_state.adobe_transform == 0;
    return frame_state.components[0].component_id == 'R' && frame_state.components[1].component_id == 'G' &&
           frame_state.components[2].component_id == 'B';
}

// From the components read: blocks per MCU, layout, colour coding, the
// components that are transformed, the block grid and the MCU count; -1 when
// no output routine knows the layout.
int frame_geometry(bool grey_requested) {
    FrameState& f = frame_state;
    note_sampling_range();
    const int stored = stored_components();
    f.rgb_coded = f.component_count == 3 && components_are_rgb();
    for (int i = 0; i < stored; ++i) {
        ComponentSpec& c = f.components[i];
        c.blocks_per_mcu = static_cast<uint8_t>(((c.h_samp / f.h_min) * c.v_samp) / f.v_min);
        // With grey output only the luma component is transformed; RGB-coded
        // frames need all three colours for their luminance.
        c.transform_component = i == 0 || !grey_requested || f.rgb_coded;
        c.coefficients_unread = !c.transform_component;
    }

    f.layout = kLayoutNone;
    f.grey_output = 0;
    if (f.component_count == 1) {
        f.layout = kLayoutGrey;
        f.grey_output = 1;
    } else if (f.component_count == 3) {
        f.grey_output = grey_requested;
        f.layout = colour_layout();
        // Red is the only channel known per pixel when green and blue are
        // subsampled: no output routine takes that.
        if (f.rgb_coded && f.layout != kLayout444) f.layout = kLayoutNone;
    }
    if (f.layout == kLayoutNone) {
        error_video_format();
        return -1;
    }
    // A one-component scan is one block per MCU whatever the factors.
    f.direct_mcu = f.component_count == 1 || (f.h_min == 1 && f.v_min == 1);

    // The MCU grid of the output routines.
    const McuSize mcu = mcu_size(f.layout);
    f.block_cols = blocks_for(f.image_width);
    f.block_rows = blocks_for(f.image_height);
    if (f.block_cols % mcu.cols) ++f.block_cols;
    if (f.block_rows % mcu.rows) ++f.block_rows;
    f.mcu_count = static_cast<uint32_t>(f.block_cols / mcu.cols) * (f.block_rows / mcu.rows);

    f.blocks_in_mcu = 0;
    for (int i = 0; i < f.component_count; ++i) f.blocks_in_mcu += f.components[i].blocks_per_mcu;
    return 0;
}

}  // namespace

int read_frame_header(bool grey_requested, uint8_t marker, bool extended) {
    read_word();  // length, not needed
    frame_state.frame_marker = marker;
    frame_state.progressive = marker == 0xC2 || marker == 0xCA;
    frame_state.arithmetic = marker == 0xC9 || marker == 0xCA;
    frame_state.precision = read_byte();
    frame_state.image_height = read_word();
    frame_state.image_width = read_word();
    frame_state.component_count = read_byte();
    if (error_state.flag) return -1;
    if (extended && frame_state.precision != 8) {
        error_precision_refused(frame_state.precision);
        return -1;
    }

    bool zero_factor = false;
    for (int i = 0; i < frame_state.component_count; ++i) {
        ComponentSpec scratch{};
        ComponentSpec& c = i < kMaxComponents ? frame_state.components[i] : scratch;
        c.component_id = read_byte();
        read_nibbles(&c.h_samp, &c.v_samp);
        c.quant_selector = read_byte();
        if (c.h_samp == 0 || c.v_samp == 0) zero_factor = true;
    }
    if (error_state.flag) return -1;

    // A zero factor would divide by zero in the geometry; no layout has one.
    // Without number-of-lines markers a frame of 0 lines has no picture, nor
    // has one of 0 columns.
    if (frame_state.component_count == 0 || zero_factor || frame_state.image_width == 0 || frame_state.image_height == 0) {
        error_video_format();
        return -1;
    }
    if (frame_geometry(grey_requested) != 0) return -1;
    // Checked after the layout: a frame wrong in both gets the layout's message.
    for (int i = 0; i < frame_state.component_count; ++i) {
        if (frame_state.components[i].quant_selector > 3) {
            error_bad_table();
            return -1;
        }
    }
    return 0;
}

int read_scan_header() {
    read_word();  // length, not needed
    scan_state.scan_component_count = read_byte();
    if (error_state.flag) return -1;
    if (scan_state.scan_component_count == 0 || scan_state.scan_component_count > kMaxComponents) {
        error_scan_component();
        return -1;
    }
    for (int i = 0; i < scan_state.scan_component_count; ++i) {
        uint8_t selector = read_byte();
        if (error_state.flag) return -1;  // the file ended: that message stands
        int j = 0;
        while (j < frame_state.component_count && frame_state.components[j].component_id != selector) ++j;
        if (j == frame_state.component_count) {
            error_scan_component();
            return -1;
        }
        scan_state.scan_components[i] = static_cast<uint8_t>(j);
        read_nibbles(&scan_state.dc_table_selector[i], &scan_state.ac_table_selector[i]);
        if (scan_state.dc_table_selector[i] > 3 || scan_state.ac_table_selector[i] > 3) {
            error_bad_table();
            return -1;
        }
    }
    scan_state.spectral_start = read_byte();
    scan_state.spectral_end = read_byte();
    read_nibbles(&scan_state.approximation_high, &scan_state.approximation_low);
    if (error_state.flag) return -1;
    return 0;
}

bool scan_carries_frame_in_order() {
    bool all = scan_state.scan_component_count == frame_state.component_count;
    for (int i = 0; all && i < scan_state.scan_component_count; ++i) all = scan_state.scan_components[i] == i;
    return all;
}
