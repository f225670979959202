// The coefficient store's last pass on the worker threads: once every scan
// of a progressive (or otherwise stored) frame is in, each output MCU row is
// assembled, dequantised, transformed and written into the bitmap on its
// own, so bands of rows go to the workers side by side, each writing only
// its own rows. The caller's thread waits for the bands in order and moves
// its output position over each MCU as the sequential pass would, so that
// every progress call comes from it, in order, with the same values. Nothing
// in this pass can fail but the caller's own answer to a progress call,
// which ends the pass where it stands.
#include "blocks/parallel.h"

#include "blocks/coefficient_store.h"
#include "blocks/pool.h"
#include "blocks/workers.h"
#include "core/types.h"
#include "output/output_state.h"
#include "output/routines.h"
#include "stream/frame.h"

namespace {

constexpr uint64_t kBlocksPerWorker = 32768;

struct RowBands {
    uint64_t decode_number;
    uint32_t rows_per_band;
    uint32_t rows;
    Grid grid;  // mcus_per_row and start_y; the MCU's size in the bitmap
};

void output_band(void* arg, uint32_t band) {
    const RowBands& b = *static_cast<const RowBands*>(arg);
    use_snapshot(b.decode_number);
    const uint32_t first = band * b.rows_per_band;
    const uint32_t rows = first + b.rows_per_band < b.rows ? b.rows_per_band : b.rows - first;
    place_mcu(b.grid, first * static_cast<uint32_t>(b.grid.mcus_per_row));
    output_stored_rows(first, rows);
}

}  // namespace

uint32_t output_store_in_parallel(const DecodeOptions& options) {
    RowBands b{};
    b.rows = stored_output_rows();
    const uint32_t row_mcus = stored_output_row_mcus();
    uint64_t blocks = 0;
    for (int c = 0; c < frame_state.component_count && c < kMaxComponents; ++c)
        blocks += static_cast<uint64_t>(frame_state.components[c].blocks_per_mcu) * row_mcus * b.rows;
    const uint64_t worth = blocks / kBlocksPerWorker > 2 ? blocks / kBlocksPerWorker : 2;
    const int threads = resolved_threads(options);
    const int workers = static_cast<int>(worth < static_cast<uint64_t>(threads) ? worth : threads);
    if (workers < 2 || b.rows < 2 || row_mcus == 0 || blocks < options.tuning.min_parallel_blocks ||
        output_state.out_x != 0 || output_state.image_done)
        return 0;

    // An MCU of the output routines, or one block of pixels for four
    // components.
    const McuSize mcu = frame_state.component_count == 4 ? McuSize{1, 1} : mcu_size(frame_state.layout);
    const int divisor = output_state.half_size ? 2 : 1;
    b.grid.mcu_width = mcu.width() / divisor;
    b.grid.mcu_height = mcu.height() / divisor;
    b.grid.mcus_per_row = static_cast<int32_t>(row_mcus);
    b.grid.start_y = output_state.out_y;
    // Eight bands a worker or so: small enough that the last ones do not
    // keep the others waiting, large enough that handing them out costs
    // nothing.
    b.rows_per_band = b.rows / (8 * static_cast<uint32_t>(workers));
    if (b.rows_per_band == 0) b.rows_per_band = 1;
    const uint32_t bands = (b.rows + b.rows_per_band - 1) / b.rows_per_band;
    b.decode_number = take_snapshot();

    uint32_t done = 0;
    pool_start(output_band, &b, bands, workers);
    for (uint32_t band = 0; band < bands; ++band) {
        pool_wait(band);
        if (output_state.stopped) continue;
        const uint32_t rows = band + 1 < bands ? b.rows_per_band : b.rows - band * b.rows_per_band;
        for (uint32_t m = 0; m < rows * row_mcus && !output_state.stopped; ++m)
            advance_output(b.grid.mcu_width, b.grid.mcu_height);
        if (output_state.stopped) {
            pool_cancel();
            continue;
        }
        done += rows;
    }
    pool_finish();
    return done;
}
