// The MCU driver: sizes the block buffer for the frame (alloc_mcu_blocks),
// decodes a run of MCUs (one restart interval, or the whole scan) into it and
// hands each finished MCU to the output routine of the frame's layout and
// size. Errors inside a block are noticed
// once the whole MCU is decoded; that MCU is then not output.
//
// A grey MCU is a single block, so at full size two grey MCUs in a row are
// decoded before either is output, and their transforms run as a pair. Only
// an MCU that does not end its MCU row takes a partner: nothing is output,
// reported or finished between the two, so every output, progress call and
// message comes as it does MCU by MCU.
#include "blocks/mcu.h"

#include "blocks/entropy.h"
#include "blocks/idct.h"
#include "output/routines.h"
#include "stream/context.h"
#include "stream/errors.h"
#include "stream/markers.h"

namespace {

thread_local CoefBlock partner_block;  // the second grey MCU of a pair

// MCU i and i + 1 of a grey picture; the count of MCUs output (0, 1 or 2),
// or -1 after a failure.
int decode_grey_pair(OutputRoutine output) {
    defer_transforms(true);
    ctx.current_block = ctx.mcu_blocks;
    decode_block(0, 0);
    if (ctx.error_flag) {
        run_deferred_transforms();  // leaves nothing waiting for the next MCU
        defer_transforms(false);
        return -1;
    }
    ctx.current_block = &partner_block;
    decode_block(0, 0);
    run_deferred_transforms();
    defer_transforms(false);
    output(ctx.owner_window, ctx.pixel_origin, ctx.mcu_blocks);
    if (ctx.error_flag) return -1;
    output(ctx.owner_window, ctx.pixel_origin, &partner_block);
    return 2;
}

}  // namespace

int alloc_mcu_blocks() {
    ctx.mcu_blocks = static_cast<CoefBlock*>(
        grow_local_block(&ctx.mcu_blocks_handle, static_cast<uint16_t>(ctx.blocks_in_mcu * sizeof(CoefBlock))));
    if (!ctx.mcu_blocks) {
        error_no_memory();
        return -1;
    }
    return 0;
}

OutputRoutine output_routine() {
    static const OutputRoutine full[kLayoutCount] = {output_grey, output_422, output_411, output_444, output_440};
    static const OutputRoutine halved[kLayoutCount] = {output_grey_half, output_422_half, output_411_half,
                                                        output_444_half, output_440_half};
    if (ctx.layout < 0 || ctx.layout >= kLayoutCount) return nullptr;
    if (ctx.rgb_coded) return ctx.half_size ? output_rgb_half : output_rgb;
    return ctx.half_size ? halved[static_cast<int>(ctx.layout)] : full[static_cast<int>(ctx.layout)];
}

void start_interval() {
    ctx.bit_mask = 0x80;
    examine_new_byte();  // the interval's first byte is checked like any other
    for (int i = 0; i < ctx.component_count && i < kMaxComponents; ++i) ctx.dc_pred[i] = 0;
}

void decode_mcu() {
    ctx.current_block = ctx.mcu_blocks;
    defer_transforms(true);
    decode_mcu_blocks();
    run_deferred_transforms();
    defer_transforms(false);
}

int decode_mcus(int32_t count) {
    start_interval();
    return continue_mcus(count);
}

int continue_mcus(int32_t count) {
    OutputRoutine output = output_routine();
    const bool pairs = output && ctx.layout == kLayoutGrey && !ctx.half_size && ctx.scan_component_count == 1 &&
                       ctx.components[0].blocks_per_mcu == 1 && pair_idct_chosen();
    for (int32_t i = 0; i < count; ++i) {
        // A picture already whole (a second scan over it) takes no partner:
        // MCU by MCU only one more is read before the loop stops.
        if (pairs && !ctx.image_done && i + 1 < count && ctx.out_x + 8 < ctx.padded_width) {
            if (decode_grey_pair(output) < 0) return -1;
            ++i;
            if (ctx.image_done) break;
            continue;
        }
        decode_mcu();
        if (ctx.error_flag) return -1;
        if (output) output(ctx.owner_window, ctx.pixel_origin, ctx.mcu_blocks);
        if (ctx.image_done) break;
    }
    return 0;
}
