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

#include "stream/byte_input.h"
#include "stream/context.h"
#include "core/errors.h"

const char kLayoutNames[kLayoutCount][4] = {" Y ", "422", "411", "444", "440"};

namespace {

uint16_t blocks_for(uint16_t samples) { return static_cast<uint16_t>(samples / 8 + (samples % 8 != 0)); }

int stored_components() { return ctx.component_count < kMaxComponents ? ctx.component_count : kMaxComponents; }

struct SamplingRange {
    uint8_t hmin, vmin, hmax, vmax;
};

SamplingRange sampling_range() {
    SamplingRange r{255, 255, 0, 0};
    for (int i = 0; i < stored_components(); ++i) {
        const ComponentSpec& c = ctx.components[i];
        if (c.h_samp < r.hmin) r.hmin = c.h_samp;
        if (c.h_samp > r.hmax) r.hmax = c.h_samp;
        if (c.v_samp < r.vmin) r.vmin = c.v_samp;
        if (c.v_samp > r.vmax) r.vmax = c.v_samp;
    }
    return r;
}

bool relative_factors_are(int i, const SamplingRange& r, int h, int v) {
    const ComponentSpec& c = ctx.components[i];
    return c.h_samp == h * r.hmin && c.v_samp == v * r.vmin;
}

int8_t colour_layout(const SamplingRange& r) {
    if (!relative_factors_are(1, r, 1, 1) || !relative_factors_are(2, r, 1, 1)) return kLayoutNone;
    if (relative_factors_are(0, r, 2, 2)) return kLayout411;
    if (relative_factors_are(0, r, 2, 1)) return kLayout422;
    if (relative_factors_are(0, r, 1, 2)) return kLayout440;
    if (relative_factors_are(0, r, 1, 1)) return kLayout444;
    return kLayoutNone;
}

// A JFIF segment means YCbCr; failing that an Adobe segment's transform
// says, and failing that component identifiers 'R', 'G', 'B'.
bool components_are_rgb() {
    if (table_state.saw_jfif) return false;
    if (table_state.saw_adobe) return table_state.adobe_transform == 0;
    return ctx.components[0].component_id == 'R' && ctx.components[1].component_id == 'G' &&
           ctx.components[2].component_id == 'B';
}

// From the components read: blocks per MCU, layout, colour coding, the
// components that are transformed, the block grid and the MCU count; -1 when
// no output routine knows the layout.
int frame_geometry() {
    const SamplingRange r = sampling_range();
    const int stored = stored_components();
    ctx.rgb_coded = ctx.component_count == 3 && components_are_rgb();
    for (int i = 0; i < stored; ++i) {
        ComponentSpec& c = ctx.components[i];
        c.blocks_per_mcu = static_cast<uint8_t>(((c.h_samp / r.hmin) * c.v_samp) / r.vmin);
        // With grey output only the luma component is transformed; RGB-coded
        // frames need all three colours for their luminance.
        c.transform_component = i == 0 || !ctx.options.grey || ctx.rgb_coded;
        c.coefficients_unread = !c.transform_component;
    }

    ctx.layout = kLayoutNone;
    ctx.grey_output = 0;
    if (ctx.component_count == 1) {
        ctx.layout = kLayoutGrey;
        ctx.grey_output = 1;
    } else if (ctx.component_count == 3) {
        ctx.grey_output = ctx.options.grey;
        ctx.layout = colour_layout(r);
        // Red is the only channel known per pixel when green and blue are
        // subsampled: no output routine takes that.
        if (ctx.rgb_coded && ctx.layout != kLayout444) ctx.layout = kLayoutNone;
    }
    if (ctx.layout == kLayoutNone) {
        error_video_format();
        return -1;
    }
    // A one-component scan is one block per MCU whatever the factors.
    ctx.direct_mcu = ctx.component_count == 1 || (r.hmin == 1 && r.vmin == 1);

    // The MCU grid of the output routines: luma blocks per MCU across and down.
    const int luma_cols = ctx.layout == kLayout411 || ctx.layout == kLayout422 ? 2 : 1;
    const int luma_rows = ctx.layout == kLayout411 || ctx.layout == kLayout440 ? 2 : 1;
    ctx.block_cols = blocks_for(ctx.image_width);
    ctx.block_rows = blocks_for(ctx.image_height);
    if (ctx.block_cols % luma_cols) ++ctx.block_cols;
    if (ctx.block_rows % luma_rows) ++ctx.block_rows;
    ctx.mcu_count = static_cast<uint32_t>(ctx.block_cols / luma_cols) * (ctx.block_rows / luma_rows);

    ctx.blocks_in_mcu = 0;
    for (int i = 0; i < ctx.component_count; ++i) ctx.blocks_in_mcu += ctx.components[i].blocks_per_mcu;
    return 0;
}

}  // namespace

int read_frame_header() {
    read_word();  // length, not needed
    read_byte();  // sample precision, not checked
    ctx.image_height = read_word();
    ctx.image_width = read_word();
    ctx.component_count = read_byte();
    if (error_state.flag) return -1;

    bool zero_factor = false;
    for (int i = 0; i < ctx.component_count; ++i) {
        ComponentSpec scratch{};
        ComponentSpec& c = i < kMaxComponents ? ctx.components[i] : scratch;
        c.component_id = read_byte();
        read_nibbles(&c.h_samp, &c.v_samp);
        c.quant_selector = read_byte();
        if (c.h_samp == 0 || c.v_samp == 0) zero_factor = true;
    }
    if (error_state.flag) return -1;

    // A zero factor would divide by zero in the geometry; no layout has one.
    // Without number-of-lines markers a frame of 0 lines has no picture, nor
    // has one of 0 columns.
    if (ctx.component_count == 0 || zero_factor || ctx.image_width == 0 || ctx.image_height == 0) {
        error_video_format();
        return -1;
    }
    if (frame_geometry() != 0) return -1;
    // Checked after the layout: a frame wrong in both gets the layout's message.
    for (int i = 0; i < ctx.component_count; ++i) {
        if (ctx.components[i].quant_selector > 3) {
            error_bad_table();
            return -1;
        }
    }
    return 0;
}

int read_scan_header() {
    read_word();  // length, not needed
    ctx.scan_component_count = read_byte();
    if (error_state.flag) return -1;
    if (ctx.scan_component_count == 0 || ctx.scan_component_count > kMaxComponents) {
        error_scan_component();
        return -1;
    }
    for (int i = 0; i < ctx.scan_component_count; ++i) {
        uint8_t selector = read_byte();
        if (error_state.flag) return -1;  // the file ended: that message stands
        int j = 0;
        while (j < ctx.component_count && ctx.components[j].component_id != selector) ++j;
        if (j == ctx.component_count) {
            error_scan_component();
            return -1;
        }
        ctx.scan_components[i] = static_cast<uint8_t>(j);
        read_nibbles(&ctx.dc_table_selector[i], &ctx.ac_table_selector[i]);
        if (ctx.dc_table_selector[i] > 3 || ctx.ac_table_selector[i] > 3) {
            error_bad_table();
            return -1;
        }
    }
    read_byte();  // spectral selection start and end, successive approximation: unused
    read_byte();
    uint8_t high, low;
    read_nibbles(&high, &low);
    if (error_state.flag) return -1;
    return 0;
}

bool scan_carries_frame_in_order() {
    bool all = ctx.scan_component_count == ctx.component_count;
    for (int i = 0; all && i < ctx.scan_component_count; ++i) all = ctx.scan_components[i] == i;
    return all;
}
