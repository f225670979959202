// The MCU driver: sizes the block buffer for the frame (alloc_mcu_blocks),
// decodes a run of MCUs (one restart interval, or the whole scan) into it and
// hands each finished MCU to the output routine of the frame's layout and
// size. Errors inside a block are noticed
// once the whole MCU is decoded; that MCU is then not output.
//
// The transforms of an MCU run in pairs. Where an MCU has an odd number of
// blocks to transform (a grey picture's one, a 444 picture's three, the luma
// of a 444 picture shown in grey), two MCUs in a row are decoded at full
// size before either is output, so that the odd ones pair up too. Only an
// MCU that does not end its MCU row takes a partner: nothing is output,
// reported or finished between the two, so every output, progress call and
// message comes as it does MCU by MCU.
#include "blocks/mcu.h"

#include "blocks/block_state.h"
#include "blocks/entropy.h"
#include "stream/bit_reader.h"
#include "blocks/idct.h"
#include "output/routines.h"
#include "output/output_state.h"
#include "stream/frame.h"
#include "core/errors.h"
#include "core/local_blocks.h"

constinit thread_local BlockState block_state [[gnu::tls_model("local-exec")]]{};

namespace {

constexpr int kMaxPartnerBlocks = 3;  // the odd MCUs: 1 or 3 blocks
thread_local CoefBlock partner_blocks[kMaxPartnerBlocks];  // the second MCU of a pair

// The blocks of one MCU into blocks, their transforms left to the caller.
void decode_mcu_into(CoefBlock* blocks) {
    set_next_block(blocks);
    decode_mcu_blocks();
}

// True when the frame's MCUs are decoded two at a time.
bool pairs_of_mcus(OutputRoutine output) {
    if (!output || output_state.half_size || !pair_idct_chosen() || frame_state.blocks_in_mcu > kMaxPartnerBlocks) return false;
    int transformed = 0;
    for (int pos = 0; pos < scan_state.scan_component_count; ++pos) {
        const ComponentSpec& c = frame_state.components[scan_state.scan_components[pos]];
        if (block_state.transform[scan_state.scan_components[pos]]) transformed += c.blocks_per_mcu;
    }
    return transformed % 2 == 1;
}

// MCU i and i + 1; the count of MCUs output (0, 1 or 2), or -1 after a
// failure.
int decode_mcu_pair(OutputRoutine output) {
    defer_transforms(true);
    decode_mcu_into(block_state.mcu_blocks);
    if (error_state.flag) {
        run_deferred_transforms();  // leaves nothing waiting for the next MCU
        defer_transforms(false);
        return -1;
    }
    decode_mcu_into(partner_blocks);
    run_deferred_transforms();
    defer_transforms(false);
    output(output_state.pixel_origin, block_state.mcu_blocks);
    if (error_state.flag) return -1;
    output(output_state.pixel_origin, partner_blocks);
    return 2;
}

}  // namespace

int alloc_mcu_blocks() {
    block_state.mcu_blocks = static_cast<CoefBlock*>(
        grow_local_block(&block_state.mcu_blocks_handle, static_cast<uint16_t>(frame_state.blocks_in_mcu * sizeof(CoefBlock))));
    if (!block_state.mcu_blocks) {
        error_no_memory();
        return -1;
    }
    return 0;
}

void set_block_mode(BlockMode mode) {
    for (int c = 0; c < kMaxComponents; ++c) {
        const ComponentSpec& component = frame_state.components[c];
        block_state.unread[c] = mode == BlockMode::bits || component.coefficients_unread;
        block_state.transform[c] = mode == BlockMode::output && component.transform_component;
    }
}

void use_mcu_buffer(CoefBlock* blocks) { block_state.mcu_blocks = blocks; }

void set_next_block(CoefBlock* block) { block_state.current_block = block; }

void set_predictors(const int16_t dc[kMaxComponents]) {
    for (int c = 0; c < kMaxComponents; ++c) block_state.dc_pred[c] = dc[c];
}

OutputRoutine output_routine() {
    static const OutputRoutine full[kLayoutCount] = {output_grey, output_422, output_411, output_444, output_440};
    static const OutputRoutine halved[kLayoutCount] = {output_grey_half, output_422_half, output_411_half,
                                                        output_444_half, output_440_half};
    if (frame_state.layout < 0 || frame_state.layout >= kLayoutCount) return nullptr;
    if (frame_state.rgb_coded) return output_state.half_size ? output_rgb_half : output_rgb;
    return output_state.half_size ? halved[static_cast<int>(frame_state.layout)] : full[static_cast<int>(frame_state.layout)];
}

void start_interval() {
    start_bit_reader();
    for (int i = 0; i < frame_state.component_count && i < kMaxComponents; ++i) block_state.dc_pred[i] = 0;
}

void decode_mcu() {
    defer_transforms(true);
    decode_mcu_into(block_state.mcu_blocks);
    run_deferred_transforms();
    defer_transforms(false);
}

int decode_mcus(int32_t count) {
    start_interval();
    return continue_mcus(count);
}

int continue_mcus(int32_t count) {
    OutputRoutine output = output_routine();
    const bool pairs = pairs_of_mcus(output);
    const int mcu_width = mcu_size(frame_state.layout).width();
    for (int32_t i = 0; i < count; ++i) {
        // A picture already whole (a second scan over it) takes no partner:
        // MCU by MCU only one more is read before the loop stops.
        if (pairs && output && !output_state.image_done && i + 1 < count && output_state.out_x + mcu_width < output_state.padded_width) {
            if (decode_mcu_pair(output) < 0) return -1;
            ++i;
            if (output_state.image_done) break;
            continue;
        }
        decode_mcu();
        if (error_state.flag) return -1;
        if (output) output(output_state.pixel_origin, block_state.mcu_blocks);
        if (output_state.image_done) break;
    }
    return 0;
}
