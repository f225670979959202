// The output routines, written once for both sizes: size 8 at full
// size, 4 at half size, where every block holds its 4 x 4 samples in rows
// 0-3, columns 0-3, reduced inside the inverse transform. A routine converts
// its MCU to cube indices (or, with grey output, maps its luma blocks to the
// grey ramp), writes the luma blocks at the output position, left to right
// and top down, and moves the position on. The steps with a plain and a
// vector form come from output_kernels().
#include "output/routines.h"

namespace {

// The MCU's luma blocks, cols x rows of them in buffer order, written with
// their top left corner at the output position's top left corner.
// Inlined into each routine: shared by more than one, it would otherwise be
// called, which costs the fast routines time.
template <int size, int cols, int rows>
[[gnu::always_inline]] inline void write_luma(const OutputKernels& k, uint8_t* origin, CoefBlock* blocks, bool grey) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            CoefBlock& b = blocks[r * cols + c];
            const int32_t x = output_state.out_x + c * size, y = output_state.out_y + (rows - 1 - r) * size;
            if (grey) (size == 8 ? k.grey_block : k.grey_block_half)(origin, &b, x, y);
            else (size == 8 ? k.write_block : k.write_block_half)(origin, &b, x, y);
        }
}

using Conversion = void (*const OutputKernels::*)(CoefBlock* blocks);

// The conversion of an MCU of cols x rows luma blocks: 4:4:4, 4:2:2 or 4:1:1.
template <int size, int cols, int rows>
constexpr Conversion conversion() {
    if constexpr (cols == 1) return size == 8 ? &OutputKernels::convert_444 : &OutputKernels::convert_444_half;
    else if constexpr (rows == 1) return size == 8 ? &OutputKernels::convert_422 : &OutputKernels::convert_422_half;
    else return size == 8 ? &OutputKernels::convert_411 : &OutputKernels::convert_411_half;
}

template <int size, int cols, int rows>
void colour_mcu(uint8_t* origin, CoefBlock* blocks) {
    const OutputKernels& k = output_kernels();
    if (!frame_state.grey_output) (k.*conversion<size, cols, rows>())(blocks);
    write_luma<size, cols, rows>(k, origin, blocks, frame_state.grey_output);
    advance_output(cols * size, rows * size);
}

// The same with a conversion of one form. One that makes the luma itself
// (RGB-coded frames) runs with grey output too.
template <int size, int cols, int rows, void (*convert)(CoefBlock*), bool makes_grey = false>
void one_form_mcu(uint8_t* origin, CoefBlock* blocks) {
    if (!frame_state.grey_output || makes_grey) convert(blocks);
    write_luma<size, cols, rows>(output_kernels(), origin, blocks, frame_state.grey_output);
    advance_output(cols * size, rows * size);
}

template <int size>
void grey_mcu(uint8_t* origin, CoefBlock* blocks) {
    write_luma<size, 1, 1>(output_kernels(), origin, blocks, true);
    advance_output(size, size);
}

}  // namespace

void output_grey(uint8_t* origin, CoefBlock* blocks) { grey_mcu<8>(origin, blocks); }
void output_grey_half(uint8_t* origin, CoefBlock* blocks) { grey_mcu<4>(origin, blocks); }
void output_444(uint8_t* origin, CoefBlock* blocks) { colour_mcu<8, 1, 1>(origin, blocks); }
void output_444_half(uint8_t* origin, CoefBlock* blocks) { colour_mcu<4, 1, 1>(origin, blocks); }
void output_422(uint8_t* origin, CoefBlock* blocks) { colour_mcu<8, 2, 1>(origin, blocks); }
void output_422_half(uint8_t* origin, CoefBlock* blocks) { colour_mcu<4, 2, 1>(origin, blocks); }
void output_411(uint8_t* origin, CoefBlock* blocks) { colour_mcu<8, 2, 2>(origin, blocks); }
void output_411_half(uint8_t* origin, CoefBlock* blocks) { colour_mcu<4, 2, 2>(origin, blocks); }
void output_440(uint8_t* origin, CoefBlock* blocks) {
    one_form_mcu<8, 1, 2, convert_440>(origin, blocks);
}
void output_440_half(uint8_t* origin, CoefBlock* blocks) {
    one_form_mcu<4, 1, 2, convert_440_half>(origin, blocks);
}
void output_rgb(uint8_t* origin, CoefBlock* blocks) {
    one_form_mcu<8, 1, 1, convert_rgb, true>(origin, blocks);
}
void output_rgb_half(uint8_t* origin, CoefBlock* blocks) {
    one_form_mcu<4, 1, 1, convert_rgb_half, true>(origin, blocks);
}
