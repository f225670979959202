// The frame header decides everything the decoder will produce: size,
// components, colour layout, block geometry and MCU count. read_frame_header
// reads it and checks what was read; frame_geometry works out the rest from
// the components. read_scan_header reads the header of each scan.
//
// Only frames whose MCU the output routines know are accepted: one grey
// component, or three with block counts (4,1,1), (2,1,1) or (1,1,1); and only
// scans that carry all components in frame order, so that every MCU fills the
// block buffer exactly as those routines read it.
#include "stream/frame.h"

#include "stream/byte_input.h"
#include "stream/context.h"
#include "stream/errors.h"

const char kLayoutNames[4][4] = {" Y ", "422", "411", "444"};

namespace {

bool block_counts_are(uint8_t a, uint8_t b, uint8_t c) {
    return ctx.components[0].blocks_per_mcu == a && ctx.components[1].blocks_per_mcu == b &&
           ctx.components[2].blocks_per_mcu == c;
}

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

// From the components read: blocks per MCU, layout, the components that are
// transformed, the block grid and the MCU count; -1 when no output routine
// knows the layout.
int frame_geometry() {
    const SamplingRange r = sampling_range();
    const int stored = stored_components();
    for (int i = 0; i < stored; ++i) {
        ComponentSpec& c = ctx.components[i];
        c.blocks_per_mcu = static_cast<uint8_t>(((c.h_samp / r.hmin) * c.v_samp) / r.vmin);
        // With grey output only the luma component is transformed.
        c.transform_component = i == 0 || !ctx.grey_requested;
    }

    ctx.layout = kLayoutNone;
    ctx.grey_output = 0;
    if (ctx.component_count == 1) {
        ctx.layout = kLayoutGrey;
        ctx.grey_output = 1;
    } else if (ctx.component_count == 3) {
        ctx.grey_output = ctx.grey_requested;
        if (block_counts_are(4, 1, 1)) ctx.layout = kLayout411;
        else if (block_counts_are(2, 1, 1)) ctx.layout = kLayout422;
        else if (block_counts_are(1, 1, 1)) ctx.layout = kLayout444;
    }
    if (ctx.layout == kLayoutNone) {
        error_video_format();
        return -1;
    }

    ctx.block_cols = blocks_for(ctx.image_width);
    ctx.block_rows = blocks_for(ctx.image_height);
    if (ctx.layout == kLayout422 && (ctx.block_cols & 1)) ++ctx.block_cols;
    if (ctx.layout == kLayout411) {
        if (ctx.block_rows & 1) ++ctx.block_rows;
        if (ctx.block_cols & 1) ++ctx.block_cols;
    }
    ctx.mcu_count = static_cast<uint32_t>(ctx.block_cols / r.hmax) * (ctx.block_rows / r.vmax) * r.hmin * r.vmin;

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
    if (ctx.error_flag) return -1;

    bool zero_factor = false;
    for (int i = 0; i < ctx.component_count; ++i) {
        ComponentSpec scratch{};
        ComponentSpec& c = i < kMaxComponents ? ctx.components[i] : scratch;
        c.component_id = read_byte();
        read_nibbles(&c.h_samp, &c.v_samp);
        c.quant_selector = read_byte();
        if (c.h_samp == 0 || c.v_samp == 0) zero_factor = true;
    }
    if (ctx.error_flag) return -1;

    // A zero factor would divide by zero in the geometry; no layout has one.
    if (ctx.component_count == 0 || zero_factor) {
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
    if (ctx.error_flag) return -1;
    if (ctx.scan_component_count > kMaxComponents) {
        error_scan_component();
        return -1;
    }
    for (int i = 0; i < ctx.scan_component_count; ++i) {
        uint8_t selector = read_byte();
        if (ctx.error_flag) return -1;  // the file ended: that message stands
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
    if (ctx.error_flag) return -1;

    bool interleaved = ctx.scan_component_count == ctx.component_count;
    for (int i = 0; interleaved && i < ctx.scan_component_count; ++i) interleaved = ctx.scan_components[i] == i;
    if (!interleaved) {
        error_not_interleaved();
        return -1;
    }
    return 0;
}
