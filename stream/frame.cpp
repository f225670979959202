// The frame header decides everything the decoder will produce: size,
// components, colour layout, block geometry and MCU count; it then hands over
// to the output set-up, which creates the bitmap. Each scan is decoded one
// restart interval at a time, with the marker between intervals checked.
//
// Only frames whose MCU the output routines know are accepted: one grey
// component, or three whose factors, relative to the smallest, give the
// luma 2 x 2, 2 x 1, 1 x 2 or 1 x 1 and each chroma 1 x 1. A frame whose
// first scan carries all components in frame order, with factors that are
// already the smallest, is decoded MCU by MCU straight into the bitmap; any
// other goes through the coefficient store, which assembles those MCUs
// after the last scan.
#include "stream/context.h"

const char kLayoutNames[kLayoutCount][4] = {" Y ", "422", "411", "444", "440"};

namespace {

uint16_t blocks_for(uint16_t samples) { return static_cast<uint16_t>(samples / 8 + (samples % 8 != 0)); }

bool relative_factors_are(int i, uint8_t hmin, uint8_t vmin, int h, int v) {
    const ComponentSpec& c = ctx.components[i];
    return c.h_samp == h * hmin && c.v_samp == v * vmin;
}

int8_t colour_layout(uint8_t hmin, uint8_t vmin) {
    if (!relative_factors_are(1, hmin, vmin, 1, 1) || !relative_factors_are(2, hmin, vmin, 1, 1)) return kLayoutNone;
    if (relative_factors_are(0, hmin, vmin, 2, 2)) return kLayout411;
    if (relative_factors_are(0, hmin, vmin, 2, 1)) return kLayout422;
    if (relative_factors_are(0, hmin, vmin, 1, 2)) return kLayout440;
    if (relative_factors_are(0, hmin, vmin, 1, 1)) return kLayout444;
    return kLayoutNone;
}

// A JFIF segment means YCbCr; failing that an Adobe segment's transform
// says, and failing that component identifiers 'R', 'G', 'B'.
bool components_are_rgb() {
    if (ctx.saw_jfif) return false;
    if (ctx.saw_adobe) return ctx.adobe_transform == 0;
    return ctx.components[0].component_id == 'R' && ctx.components[1].component_id == 'G' &&
           ctx.components[2].component_id == 'B';
}

}  // namespace

int read_frame_header() {
    read_word();  // length, not needed
    read_byte();  // sample precision, not checked
    ctx.image_height = read_word();
    ctx.image_width = read_word();
    ctx.component_count = read_byte();
    if (ctx.error_flag) return -1;

    uint8_t hmin = 255, vmin = 255;
    for (int i = 0; i < ctx.component_count; ++i) {
        ComponentSpec scratch{};
        ComponentSpec& c = i < kMaxComponents ? ctx.components[i] : scratch;
        c.component_id = read_byte();
        read_nibbles(&c.h_samp, &c.v_samp);
        c.quant_selector = read_byte();
        if (c.h_samp < hmin) hmin = c.h_samp;
        if (c.v_samp < vmin) vmin = c.v_samp;
    }
    if (ctx.error_flag) return -1;

    // A zero factor would divide by zero below; no layout has one. Without
    // number-of-lines markers a frame of 0 lines has no picture, nor has
    // one of 0 columns.
    if (ctx.component_count == 0 || hmin == 0 || vmin == 0 || ctx.image_width == 0 || ctx.image_height == 0) {
        error_video_format();
        return -1;
    }

    ctx.layout = kLayoutNone;
    ctx.grey_output = 0;
    ctx.rgb_coded = 0;
    if (ctx.component_count == 1) {
        ctx.layout = kLayoutGrey;
        ctx.grey_output = 1;
    } else if (ctx.component_count == 3) {
        ctx.grey_output = ctx.grey_requested;
        ctx.layout = colour_layout(hmin, vmin);
        ctx.rgb_coded = components_are_rgb();
        // Red is the only channel known per pixel when green and blue are
        // subsampled: no output routine takes that.
        if (ctx.rgb_coded && ctx.layout != kLayout444) ctx.layout = kLayoutNone;
    }
    if (ctx.layout == kLayoutNone) {
        error_video_format();
        return -1;
    }
    for (int i = 0; i < ctx.component_count; ++i) {
        ComponentSpec& c = ctx.components[i];
        if (c.quant_selector > 3) {
            error_bad_table();
            return -1;
        }
        c.blocks_per_mcu = static_cast<uint8_t>(((c.h_samp / hmin) * c.v_samp) / vmin);
        // Grey output of an RGB-coded frame needs all three colours.
        c.transform_component = !ctx.grey_requested || i == 0 || ctx.rgb_coded;
    }
    // A one-component scan is one block per MCU whatever the factors.
    ctx.direct_mcu = ctx.component_count == 1 || (hmin == 1 && vmin == 1);
    ctx.frame_width = ctx.image_width;
    ctx.frame_height = ctx.image_height;
    ctx.scans_seen = 0;
    for (uint8_t& scanned : ctx.component_scanned) scanned = 0;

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
    ctx.mcu_blocks = static_cast<CoefBlock*>(
        grow_local_block(&ctx.mcu_blocks_handle, static_cast<uint16_t>(ctx.blocks_in_mcu * sizeof(CoefBlock))));
    if (!ctx.mcu_blocks) {
        error_no_memory();
        return -1;
    }
    return setup_output();
}

int read_scan_header() {
    read_word();  // length, not needed
    ctx.scan_component_count = read_byte();
    if (ctx.error_flag) return -1;
    if (ctx.scan_component_count == 0 || ctx.scan_component_count > kMaxComponents) {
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
    return 0;
}

namespace {

bool scan_carries_frame_in_order() {
    bool all = ctx.scan_component_count == ctx.component_count;
    for (int i = 0; all && i < ctx.scan_component_count; ++i) all = ctx.scan_components[i] == i;
    return all;
}

}  // namespace

// The marker in front of interval i (i >= 1) is RST((i - 1) mod 8).
static int expect_restart_marker(uint32_t i) {
    uint8_t m = next_marker();
    if (m == 0) return -1;  // end of input: its message stands
    uint8_t expected = static_cast<uint8_t>(0xD0 + (i - 1) % 8);
    if (m != expected) {
        error_rst_mismatch(expected, m);
        return -1;
    }
    return 0;
}

int run_intervals(uint32_t mcus, int (*decode)(int32_t count)) {
    if (ctx.restart_interval == 0) return decode(static_cast<int32_t>(mcus));

    uint32_t intervals = mcus / ctx.restart_interval;
    uint32_t rest = mcus % ctx.restart_interval;
    for (uint32_t i = 0; i < intervals; ++i) {
        if (i > 0 && expect_restart_marker(i) != 0) return -1;
        if (decode(ctx.restart_interval) != 0) return -1;
        if (ctx.image_done) return 0;
    }
    if (rest == 0) return 0;
    if (intervals > 0 && expect_restart_marker(intervals) != 0) return -1;
    return decode(static_cast<int32_t>(rest));
}

// The first scan decides the road: a scan that gives the output routines
// their MCUs is decoded straight into the bitmap, anything else goes to the
// coefficient store. A later scan on the straight road is decoded as the
// first was, into a picture already finished; one that carries only some
// components carries them a second time.
int decode_scan() {
    if (read_scan_header() != 0) return -1;
    const bool first = ctx.scans_seen == 0;
    ctx.scans_seen = 1;
    if (first && !(ctx.direct_mcu && scan_carries_frame_in_order()) && start_coefficient_store() != 0) return -1;
    if (ctx.store_handle) return decode_scan_into_store();
    if (!scan_carries_frame_in_order()) {
        error_component_twice();
        return -1;
    }
    return run_intervals(ctx.mcu_count, decode_mcus);
}
