// The workers' shared ground (blocks/workers.h). Each worker decodes with its
// own copy of every stage's record (they are per thread), taken from the
// caller's state at the scan: the tables, the frame, the scan, the reader's
// options, the block mode and the output's size and lookups.
#include "blocks/workers.h"

#include "blocks/parallel.h"

#include <sys/stat.h>

#include "blocks/block_state.h"
#include "blocks/mcu.h"
#include "blocks/pool.h"
#include "core/errors.h"
#include "output/bitmap.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "stream/tables.h"

WorkerState worker_state;

namespace {

constexpr uint64_t kBlocksPerWorker = 32768;

struct Snapshot {
    ErrorState errors;
    InputState input;
    TableState tables;
    FrameState frame;
    ScanState scan;
    BlockState blocks;
    OutputState output;
};
Snapshot snapshot;

thread_local uint64_t copied_decode = 0;  // the decode whose state this thread holds
thread_local CoefBlock worker_blocks[kMaxMcuBlocks];

// One scan carrying every component in frame order, in a layout whose MCU
// size is known here: the MCUs then fill the bitmap in order, each in its own
// place.
bool one_interleaved_scan() {
    if (frame_state.layout != kLayoutGrey && frame_state.layout != kLayout422 && frame_state.layout != kLayout411 &&
        frame_state.layout != kLayout444 && frame_state.layout != kLayout440)
        return false;
    if (scan_state.scan_component_count != frame_state.component_count || frame_state.component_count > kMaxComponents) return false;
    for (int i = 0; i < scan_state.scan_component_count; ++i)
        if (scan_state.scan_components[i] != i) return false;
    return true;
}

}  // namespace

uint64_t take_snapshot() {
    snapshot.errors = error_state;
    snapshot.input = input_state;
    snapshot.tables = table_state;
    snapshot.frame = frame_state;
    snapshot.scan = scan_state;
    snapshot.blocks = block_state;
    snapshot.output = output_state;
    return ++worker_state.decode_number;
}

// The records are copied whole: a worker thread starts its decode as the
// caller's thread stood. It reads only bytes it is given (read_from_memory).
void use_snapshot(uint64_t number) {
    if (copied_decode == number) return;
    error_state = snapshot.errors;
    input_state = snapshot.input;
    table_state = snapshot.tables;
    frame_state = snapshot.frame;
    scan_state = snapshot.scan;
    block_state = snapshot.blocks;
    output_state = snapshot.output;
    copied_decode = number;
    use_mcu_buffer(worker_blocks);
    mute_row_reports();  // the caller's thread makes the progress calls
}

void place_mcu(const Grid& grid, uint32_t mcu) {
    place_output(static_cast<int32_t>(mcu % static_cast<uint32_t>(grid.mcus_per_row)) * grid.mcu_width,
                 grid.start_y - static_cast<int32_t>(mcu / static_cast<uint32_t>(grid.mcus_per_row)) * grid.mcu_height);
}

int resolved_threads(const DecodeOptions& options) { return options.threads > 0 ? options.threads : usable_processors(); }

uint32_t batch_bytes(const DecodeOptions& options) {
    return options.tuning.batch_bytes > 16 ? options.tuning.batch_bytes : 16;
}

int workers_for_scan(Grid* grid, const DecodeOptions& options) {
    // A worker is worth waking for about 32,000 blocks (some milliseconds of
    // work): waking it and warming its caches cost a good part of one, and
    // past about eight workers for a 12-megapixel picture the caller's own
    // work in order (the checks, the progress calls) sets the pace.
    const uint64_t blocks = static_cast<uint64_t>(frame_state.mcu_count) * frame_state.blocks_in_mcu;
    const uint64_t worth = blocks / kBlocksPerWorker > 2 ? blocks / kBlocksPerWorker : 2;
    const int workers = static_cast<int>(worth < static_cast<uint64_t>(resolved_threads(options)) ? worth : resolved_threads(options));
    if (workers < 2 || !one_interleaved_scan() || error_state.flag || output_state.out_x != 0 || output_state.image_done ||
        frame_state.blocks_in_mcu > kMaxMcuBlocks || blocks < options.tuning.min_parallel_blocks)
        return 0;
    if (!input_is_regular_file()) return 0;
    const McuSize mcu = mcu_size(frame_state.layout);
    grid->mcu_width = mcu.width();
    grid->mcu_height = mcu.height();
    if (output_state.half_size) {
        grid->mcu_width /= 2;
        grid->mcu_height /= 2;
    }
    grid->mcus_per_row = output_state.padded_width / grid->mcu_width;
    grid->start_y = output_state.out_y;
    return grid->mcus_per_row > 0 ? workers : 0;
}

int64_t scan_bytes_left(int64_t scan_start) {
    struct stat st;
    if (scan_start < 0 || fstat(input_descriptor(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size) > scan_start ? static_cast<int64_t>(st.st_size) - scan_start : 0;
}

uint32_t intervals_from_workers() { return worker_state.intervals_done; }
uint32_t chunks_from_workers() { return worker_state.chunks_done; }
void forget_worker_counts() { worker_state.intervals_done = worker_state.chunks_done = 0; }
