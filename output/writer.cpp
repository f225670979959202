// What all output routines share: the plain block writers with their
// clipping at the right and bottom edges, the table of the plain output
// forms, and the advance of the output position with the progress hook after
// each MCU row and the end of the picture. Rows are stored rows, counted from
// the bottom line; a block's top line goes to row y + 7 (y + 3 at half size).
#include "output/routines.h"
#include "output/output_state.h"
#include "core/errors.h"

namespace {

// Copies size x size indices of a block; the part below row 0 and right of
// the picture is left out, and the address is formed only for what is written.
template <int size>
void write_clipped(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    int32_t rows = y + size < size ? y + size : size;
    int32_t cols = output_state.output_width - x < size ? output_state.output_width - x : size;
    if (rows <= 0 || cols <= 0) return;
    uint8_t* dst = origin + static_cast<int64_t>(y + size - 1) * output_state.row_stride + x;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) dst[j] = static_cast<uint8_t>(block->v[8 * i + j]);
        dst -= output_state.row_stride;
    }
}

}  // namespace

void write_block_plain(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    write_clipped<8>(origin, block, x, y);
}

void write_block_half_plain(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    write_clipped<4>(origin, block, x, y);
}

const OutputKernels plain_output_kernels = {
    grey_map_block_plain,   write_block_plain,      write_block_half_plain,
    map_and_write<grey_map_block_plain, write_block_plain>,
    map_and_write<grey_map_block_half, write_block_half_plain>,
    convert_444_plain,      convert_422_plain,      convert_411_plain,
    convert_444_half_plain, convert_422_half_plain, convert_411_half_plain,
};

void advance_output(int w, int h) {
    output_state.out_x += w;
    if (output_state.out_x < output_state.padded_width) return;
    output_state.out_x = 0;
    output_state.out_y -= h;
    if (output_state.out_y <= -h) {
        output_state.image_done = 1;
        return;
    }
    // A caller that stops the decode gets no more MCUs: the drivers look at
    // the error flag after each one.
    if (output_state.rows && !output_state.rows(output_state.rows_context, output_state.out_y, output_state.output_height))
        error_stopped();
}
