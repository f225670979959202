// Four-component frames (CMYK, YCCK) are made into pixels from the
// coefficient store, whatever their factors: the output MCU is one block of
// pixels at the largest factors, and each component's samples are repeated
// over the pixels they cover. A component sampled r times more coarsely
// across (r = the largest factor over its own, a whole number, which the
// frame header checked) covers r output blocks with each of its blocks, so
// the block of pixel column x is block x / (8r) of the component, and its
// sample x / r. At half size the same holds with 4 for 8.
//
// A component's block is transformed when the output first needs it and
// kept while the next output blocks of the row still do (the r blocks
// side by side); the rows below take it again. So a component halved both
// ways is transformed twice for its four output blocks, where the MCUs of
// the three-component layouts take each block once: the price of one
// routine for every factor, on files this rare.
#include "blocks/block_state.h"
#include "blocks/coefficient_store.h"
#include "blocks/entropy.h"
#include "blocks/mcu.h"
#include "output/output_state.h"
#include "stream/frame.h"

namespace {

struct Held {
    CoefBlock samples;  // transformed
    uint32_t x, y;
    bool valid;
};

}  // namespace

void output_four_components(uint32_t first_row, uint32_t rows) {
    const uint32_t size = output_state.half_size ? 4 : 8;
    uint32_t across[4], down[4];
    for (int c = 0; c < 4; ++c) {
        across[c] = frame_state.h_max / frame_state.components[c].h_samp;
        down[c] = frame_state.v_max / frame_state.components[c].v_samp;
    }
    Held held[4] = {};
    CoefBlock* mcu = block_state.mcu_blocks;
    const OutputRoutine output = output_routine();
    for (uint32_t by = first_row; by < first_row + rows; ++by) {
        for (uint32_t bx = 0; bx < frame_state.block_cols; ++bx) {
            defer_transforms(true);
            for (int c = 0; c < 4; ++c) {
                const uint32_t x = bx / across[c], y = by / down[c];
                if (held[c].valid && held[c].x == x && held[c].y == y) continue;
                held[c] = {stored_coefficients(c, x, y), x, y, true};
                transform_stored_block(&held[c].samples, static_cast<uint8_t>(c));
            }
            run_deferred_transforms();
            defer_transforms(false);
            for (int c = 0; c < 4; ++c) {
                if (across[c] == 1 && down[c] == 1) {
                    mcu[c] = held[c].samples;
                    continue;
                }
                // The component's samples, counted from its block's first.
                const uint32_t first_column = size * (bx / across[c]), first_row = size * (by / down[c]);
                uint32_t columns[8];
                for (uint32_t j = 0; j < size; ++j) columns[j] = (size * bx + j) / across[c] - first_column;
                for (uint32_t i = 0; i < size; ++i) {
                    const int16_t* from = held[c].samples.v + 8 * ((size * by + i) / down[c] - first_row);
                    int16_t* to = mcu[c].v + 8 * i;
                    for (uint32_t j = 0; j < size; ++j) to[j] = from[columns[j]];
                }
            }
            output(output_state.pixel_origin, mcu);
            if (output_state.image_done || output_state.stopped) return;
        }
    }
}
