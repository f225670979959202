// The MCU driver: decodes a run of MCUs (one restart interval, or the whole
// scan) into the block buffer and hands each finished MCU to the output
// routine of the frame's layout and size. Errors inside a block are noticed
// once the whole MCU is decoded; that MCU is then not output.
#include "blocks/product.h"
#include "stream/context.h"

namespace {

OutputRoutine routine_for(int8_t layout, uint8_t half) {
    static const OutputRoutine full[4] = {output_grey, output_422, output_411, output_444};
    static const OutputRoutine halved[4] = {output_grey_half, output_422_half, output_411_half, output_444_half};
    if (layout < 0 || layout > 3) return nullptr;
    return half ? halved[static_cast<int>(layout)] : full[static_cast<int>(layout)];
}

}  // namespace

void start_interval() {
    ctx.bit_mask = 0x80;
    examine_new_byte();  // the interval's first byte is checked like any other
    for (int i = 0; i < ctx.component_count && i < kMaxComponents; ++i) ctx.dc_pred[i] = 0;
}

void decode_mcu() {
    ctx.current_block = ctx.mcu_blocks;
    defer_transforms(!ctx.half_size);
    for (int pos = 0; pos < ctx.scan_component_count; ++pos) {
        uint8_t comp = ctx.scan_components[pos];
        for (int b = 0; b < ctx.components[comp].blocks_per_mcu; ++b) decode_block(comp, static_cast<uint8_t>(pos));
    }
    run_deferred_transforms();
    defer_transforms(false);
}

int decode_mcus(int32_t count) {
    start_interval();
    OutputRoutine output = routine_for(ctx.layout, ctx.half_size);
    for (int32_t i = 0; i < count; ++i) {
        decode_mcu();
        if (ctx.error_flag) return -1;
        if (output) output(ctx.owner_window, ctx.pixel_origin, ctx.mcu_blocks);
        if (ctx.image_done) break;
    }
    return 0;
}
