// Frames whose scans do not hand the output routines their MCUs one by one
// (one scan per component, some other split of the components, or factors
// that are all multiples of the smallest) are decoded in two passes. Every
// scan's blocks go, as decoded and not yet dequantised, into one store in
// the global heap, each component on its own grid of blocks; after the last
// scan the MCUs the output routines expect are assembled from it and take
// the usual road: dequantisation, transform, output routine. A progressive
// frame's scans each bring a part of the coefficients (blocks/progressive.cpp
// decodes them where the store says the blocks lie); its picture is made from
// the store in the same way.
//
// A component's grid is that of the frame's interleaved MCUs with the true
// factors. It holds both what a scan of the component alone covers and the
// MCUs that the output assembles; blocks that no scan codes stay 0 and lie
// wholly right of or below the picture.
//
// Memory: 128 bytes per block. A 4000 x 3000 picture takes 282,000 blocks,
// 36 MB, with chroma halved both ways (4:2:0); 375,000 blocks, 48 MB, with
// chroma halved one way; 562,500 blocks, 72 MB, at 4:4:4.
#include "blocks/coefficient_store.h"

#include <chrono>
#include <limits>

#include "blocks/arithmetic.h"
#include "blocks/block_state.h"
#include "blocks/entropy.h"
#include "blocks/mcu.h"
#include "blocks/progressive.h"
#include "platform/memory.h"
#include "output/output_state.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "core/errors.h"

constinit thread_local StoreState store_state [[gnu::tls_model("local-exec")]]{};

namespace {

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The frame's interleaved MCUs, with the true factors.
uint32_t interleaved_cols() { return ceil_div(frame_state.image_width, 8u * frame_state.h_max); }
uint32_t interleaved_rows() { return ceil_div(frame_state.image_height, 8u * frame_state.v_max); }

const CoefBlock zero_block{};  // stands for a block outside a grid

// The stored block at (x, y) of the component's grid; nullptr outside it.
CoefBlock* stored_block(int comp, uint32_t x, uint32_t y) {
    if (x >= store_state.cols[comp] || y >= store_state.rows[comp]) return nullptr;
    return store_state.blocks + store_state.first[comp] + static_cast<uint64_t>(y) * store_state.cols[comp] + x;
}

// Where the next block of the component at (x, y) is decoded to.
CoefBlock* block_to_decode(int comp, uint32_t x, uint32_t y) {
    CoefBlock* b = stored_block(comp, x, y);
    return b ? b : &store_state.discard;
}

const CoefBlock& block_to_output(int comp, uint32_t x, uint32_t y) {
    const CoefBlock* b = stored_block(comp, x, y);
    return b ? *b : zero_block;
}

}  // namespace

int start_coefficient_store(const ScanReadingCaller& caller) {
    store_state.caller = caller;
    store_state.next_call_ms = std::numeric_limits<int64_t>::min();
    const uint32_t cols = interleaved_cols(), rows = interleaved_rows();
    uint64_t total = 0;
    for (int c = 0; c < frame_state.component_count; ++c) {
        store_state.cols[c] = cols * frame_state.components[c].h_samp;
        store_state.rows[c] = rows * frame_state.components[c].v_samp;
        store_state.first[c] = total;
        total += static_cast<uint64_t>(store_state.cols[c]) * store_state.rows[c];
    }
    const uint64_t bytes = total * sizeof(CoefBlock);
    store_state.handle = bytes <= 0xFFFF0000u ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<uint32_t>(bytes)) : 0;
    store_state.blocks = store_state.handle ? static_cast<CoefBlock*>(GlobalLock(store_state.handle)) : nullptr;
    if (!store_state.blocks) {
        release_coefficient_store();
        error_no_memory();
        return -1;
    }
    // The blocks are kept as decoded until they are assembled.
    for (int c = 0; c < kMaxComponents; ++c) {
        store_state.component_scanned[c] = 0;
        for (int8_t& bit : store_state.coefficient_bit[c]) bit = -1;
    }
    set_block_mode(BlockMode::coefficients);
    return 0;
}

namespace {

// A restart interval's start and its blocks, by the frame's coding.
void start_stored_interval() {
    if (frame_state.arithmetic) return start_arithmetic_interval();
    start_interval();
    if (frame_state.progressive) start_progressive_interval();
}

void decode_stored_block(uint8_t comp, uint8_t pos) {
    if (frame_state.arithmetic) return decode_arithmetic_block(comp, pos);
    decode_block(comp, pos);
}

// A progressive scan against the scans before it: a DC scan (Ss 0) covers
// no AC coefficient, an AC scan one component's band Ss..Se within 1..63;
// the first scan of a coefficient has Ah 0, and each later one refines it by
// one bit, Ah being the Al before it and Al one less. An AC scan before its
// component's DC scan is taken, as encoders have written them.
int check_progressive_scan() {
    const ScanState& s = scan_state;
    const bool dc = s.spectral_start == 0;
    if ((dc && s.spectral_end != 0) ||
        (!dc && (s.spectral_end < s.spectral_start || s.spectral_end > 63 || s.scan_component_count != 1)) ||
        s.approximation_high > 13 || s.approximation_low > 13 ||
        (s.approximation_high != 0 && s.approximation_low + 1 != s.approximation_high)) {
        error_bad_data();
        return -1;
    }
    for (int pos = 0; pos < s.scan_component_count; ++pos) {
        int8_t* bits = store_state.coefficient_bit[s.scan_components[pos]];
        for (int k = s.spectral_start; k <= s.spectral_end; ++k) {
            const int expected = s.approximation_high == 0 ? -1 : s.approximation_high;
            if (bits[k] != expected) {
                error_bad_data();
                return -1;
            }
        }
    }
    for (int pos = 0; pos < s.scan_component_count; ++pos) {
        const uint8_t comp = s.scan_components[pos];
        for (int k = s.spectral_start; k <= s.spectral_end; ++k)
            store_state.coefficient_bit[comp][k] = static_cast<int8_t>(s.approximation_low);
        if (dc) store_state.component_scanned[comp] = 1;
    }
    return 0;
}

}  // namespace

namespace {

bool progressive_huffman() { return frame_state.progressive && !frame_state.arithmetic; }

int64_t steady_milliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A row of the scan's MCUs is in: the caller hears of it when a call is
// due. The clock is read once a row, which costs nothing beside the row.
void row_read() {
    if (!store_state.caller.call || error_state.flag) return;
    const int64_t now = steady_milliseconds();
    if (now < store_state.next_call_ms) return;
    store_state.next_call_ms = now + store_state.caller.interval_ms;
    if (!store_state.caller.call(store_state.caller.context, input_offset(), input_file_size())) error_stopped();
}

// A progressive frame's one-component scan of a component no one shows is
// not decoded at all: its bits lie apart from every other component's, and
// the search for the next marker passes over them (stuffed bytes
// included), restart markers and all.
bool scan_passed_over() {
    return progressive_huffman() && scan_state.scan_component_count == 1 && block_state.unread[scan_state.scan_components[0]];
}

// A progressive Huffman-coded scan's MCUs: those of a one-component scan
// in runs along the rows of the component's grid (one block each), those
// of an interleaved scan one by one.
void decode_progressive_mcus(int32_t count) {
    if (scan_state.scan_component_count == 1) {
        const uint8_t comp = scan_state.scan_components[0];
        uint32_t left = static_cast<uint32_t>(count);
        while (left > 0 && !error_state.flag) {
            const uint32_t mx = store_state.next_mcu % store_state.scan_cols, my = store_state.next_mcu / store_state.scan_cols;
            const uint32_t run = left < store_state.scan_cols - mx ? left : store_state.scan_cols - mx;
            // The scan's extent lies inside the component's grid.
            decode_progressive_blocks(comp, stored_block(comp, mx, my), run);
            store_state.next_mcu += run;
            left -= run;
            if (mx + run == store_state.scan_cols) row_read();
        }
        return;
    }
    McuPart parts[kMaxComponents];
    for (int32_t i = 0; i < count && !error_state.flag; ++i) {
        const uint32_t mx = store_state.next_mcu % store_state.scan_cols, my = store_state.next_mcu / store_state.scan_cols;
        ++store_state.next_mcu;
        for (int pos = 0; pos < scan_state.scan_component_count; ++pos) {
            const uint8_t comp = scan_state.scan_components[pos];
            const ComponentSpec& c = frame_state.components[comp];
            parts[pos] = {stored_block(comp, mx * c.h_samp, my * c.v_samp), store_state.cols[comp], comp, c.h_samp, c.v_samp};
        }
        decode_progressive_mcu(parts, scan_state.scan_component_count);
        if (mx + 1 == store_state.scan_cols) row_read();
    }
}

}  // namespace

int decode_mcus_into_store(int32_t count) {
    if (scan_passed_over()) return 0;
    start_stored_interval();
    if (progressive_huffman()) {
        decode_progressive_mcus(count);
        return error_state.flag ? -1 : 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint32_t mx = store_state.next_mcu % store_state.scan_cols, my = store_state.next_mcu / store_state.scan_cols;
        ++store_state.next_mcu;
        if (scan_state.scan_component_count == 1) {
            // Non-interleaved: one block, in raster order over the component.
            uint8_t comp = scan_state.scan_components[0];
            block_state.current_block = block_to_decode(comp, mx, my);
            decode_stored_block(comp, 0);
        } else {
            for (int pos = 0; pos < scan_state.scan_component_count; ++pos) {
                uint8_t comp = scan_state.scan_components[pos];
                const ComponentSpec& c = frame_state.components[comp];
                for (uint32_t by = 0; by < c.v_samp; ++by)
                    for (uint32_t bx = 0; bx < c.h_samp; ++bx) {
                        block_state.current_block = block_to_decode(comp, mx * c.h_samp + bx, my * c.v_samp + by);
                        decode_stored_block(comp, static_cast<uint8_t>(pos));
                    }
            }
        }
        if (error_state.flag) return -1;
        if (mx + 1 == store_state.scan_cols) {
            row_read();
            if (error_state.flag) return -1;
        }
    }
    return 0;
}

int start_stored_scan(uint32_t* mcus) {
    if (frame_state.progressive) {
        if (check_progressive_scan() != 0) return -1;
    } else {
        for (int pos = 0; pos < scan_state.scan_component_count; ++pos) {
            uint8_t comp = scan_state.scan_components[pos];
            if (store_state.component_scanned[comp]) {
                error_component_twice();
                return -1;
            }
            store_state.component_scanned[comp] = 1;
        }
    }
    uint32_t rows;
    if (scan_state.scan_component_count == 1) {
        // The component's own extent: its share of the picture, in blocks.
        const ComponentSpec& c = frame_state.components[scan_state.scan_components[0]];
        store_state.scan_cols = ceil_div(ceil_div(static_cast<uint32_t>(frame_state.image_width) * c.h_samp, frame_state.h_max), 8);
        rows = ceil_div(ceil_div(static_cast<uint32_t>(frame_state.image_height) * c.v_samp, frame_state.v_max), 8);
    } else {
        store_state.scan_cols = interleaved_cols();
        rows = interleaved_rows();
    }
    store_state.next_mcu = 0;
    *mcus = store_state.scan_cols * rows;
    return 0;
}

int finish_coefficient_store() {
    for (int c = 0; c < frame_state.component_count; ++c) {
        if (!store_state.component_scanned[c]) {
            error_missing_component();
            return -1;
        }
    }
    set_block_mode(BlockMode::output);
    return 0;
}

namespace {

// Blocks of each component per output MCU, across and down.
struct McuShape {
    uint32_t across[kMaxComponents];
    uint32_t down[kMaxComponents];
};

McuShape mcu_shape() {
    McuShape shape{{1, 1, 1, 1}, {1, 1, 1, 1}};
    for (int c = 0; c < frame_state.component_count; ++c) {
        shape.across[c] = frame_state.components[c].h_samp / frame_state.h_min;
        shape.down[c] = frame_state.components[c].v_samp / frame_state.v_min;
    }
    return shape;
}

}  // namespace

uint32_t stored_output_row_mcus() {
    if (frame_state.component_count == 4) return frame_state.block_cols;
    return frame_state.block_cols / mcu_shape().across[0];
}

uint32_t stored_output_rows() {
    if (frame_state.component_count == 4) return frame_state.block_rows;
    return frame_state.mcu_count / stored_output_row_mcus();
}

void output_stored_rows(uint32_t first_row, uint32_t rows) {
    if (frame_state.component_count == 4) return output_four_components(first_row, rows);
    const McuShape shape = mcu_shape();
    const uint32_t mcu_cols = stored_output_row_mcus();
    const OutputRoutine output = output_routine();
    for (uint32_t my = first_row; my < first_row + rows; ++my) {
        for (uint32_t mx = 0; mx < mcu_cols; ++mx) {
            CoefBlock* slot = block_state.mcu_blocks;
            defer_transforms(true);
            for (int c = 0; c < frame_state.component_count; ++c)
                for (uint32_t by = 0; by < shape.down[c]; ++by)
                    for (uint32_t bx = 0; bx < shape.across[c]; ++bx, ++slot) {
                        *slot = block_to_output(c, mx * shape.across[c] + bx, my * shape.down[c] + by);
                        if (block_state.transform[c]) transform_stored_block(slot, static_cast<uint8_t>(c));
                    }
            run_deferred_transforms();
            defer_transforms(false);
            output(output_state.pixel_origin, block_state.mcu_blocks);
            if (output_state.image_done || output_state.stopped) return;
        }
    }
}

const CoefBlock& stored_coefficients(int comp, uint32_t x, uint32_t y) { return block_to_output(comp, x, y); }

void release_coefficient_store() {
    if (!store_state.handle) return;
    GlobalUnlock(store_state.handle);
    GlobalFree(store_state.handle);
    store_state.handle = 0;
    store_state.blocks = nullptr;
}
