// The output routines, one for each layout and size (output/routines.cpp),
// and the steps they are made of. The steps that have a vector form come from
// the OutputKernels chosen by output_kernels(): the plain forms, built on
// every machine (output/grey.cpp, output/colour.cpp, output/writer.cpp), or
// the vector forms (output/vector.cpp) where the build has them.
#pragma once
#include <cstdint>
#include "core/types.h"
#include "output/output_state.h"
#include "stream/frame.h"
#include "core/forms.h"

using OutputRoutine = void (*)(uint8_t* origin, CoefBlock* blocks);
void output_grey(uint8_t* origin, CoefBlock* blocks);
void output_grey_half(uint8_t* origin, CoefBlock* blocks);
void output_444(uint8_t* origin, CoefBlock* blocks);
void output_422(uint8_t* origin, CoefBlock* blocks);
void output_411(uint8_t* origin, CoefBlock* blocks);
void output_444_half(uint8_t* origin, CoefBlock* blocks);
void output_422_half(uint8_t* origin, CoefBlock* blocks);
void output_411_half(uint8_t* origin, CoefBlock* blocks);
// Luma sampled twice vertically, and RGB-coded frames (unsubsampled).
void output_440(uint8_t* origin, CoefBlock* blocks);
void output_440_half(uint8_t* origin, CoefBlock* blocks);
void output_rgb(uint8_t* origin, CoefBlock* blocks);
void output_rgb_half(uint8_t* origin, CoefBlock* blocks);

// The steps with a plain and a vector form. A conversion turns the luma
// samples of an MCU into cube indices in place, each with the chroma sample
// that covers it.
struct OutputKernels {
    void (*grey_map_block)(CoefBlock* block);
    void (*write_block)(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
    void (*write_block_half)(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
    // A luma block mapped to grey and written, in one step.
    void (*grey_block)(uint8_t* origin, CoefBlock* block, int32_t x, int32_t y);
    void (*grey_block_half)(uint8_t* origin, CoefBlock* block, int32_t x, int32_t y);
    void (*convert_444)(CoefBlock* blocks);
    void (*convert_422)(CoefBlock* blocks);
    void (*convert_411)(CoefBlock* blocks);
    void (*convert_444_half)(CoefBlock* blocks);
    void (*convert_422_half)(CoefBlock* blocks);
    void (*convert_411_half)(CoefBlock* blocks);
};
extern const OutputKernels plain_output_kernels;
extern const OutputKernels* const vector_output_kernels;  // nullptr where the build has none

inline const OutputKernels& output_kernels() {
    return vector_output_kernels && !plain_forms_only ? *vector_output_kernels : plain_output_kernels;
}

// The plain forms (the vector forms are reached only through their table).
void grey_map_block_plain(CoefBlock* block);
void write_block_plain(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
void write_block_half_plain(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y);
void convert_444_plain(CoefBlock* blocks);
void convert_422_plain(CoefBlock* blocks);
void convert_411_plain(CoefBlock* blocks);
void convert_444_half_plain(CoefBlock* blocks);
void convert_422_half_plain(CoefBlock* blocks);
void convert_411_half_plain(CoefBlock* blocks);

// Steps with one form.
void grey_map_block_half(CoefBlock* block);
// The conversions of "440" (output/colour_440.cpp) and of RGB-coded frames
// (output/rgb.cpp), which with grey output makes the luminance instead.
void convert_440(CoefBlock* blocks);
void convert_440_half(CoefBlock* blocks);
void convert_rgb(CoefBlock* blocks);
void convert_rgb_half(CoefBlock* blocks);

// The grey_block steps of each form: a block mapped, then written.
template <void (*map)(CoefBlock*), void (*write)(uint8_t*, const CoefBlock*, int32_t, int32_t)>
void map_and_write(uint8_t* origin, CoefBlock* block, int32_t x, int32_t y) {
    map(block);
    write(origin, block, x, y);
}
// Moves the output position on by one MCU of w x h; after each MCU row but
// the last it calls the progress hook, after the last it sets image_done.
void advance_output(int w, int h);

// The chosen forms, for callers outside the routines.
inline void grey_map_block(CoefBlock* block) { output_kernels().grey_map_block(block); }
inline void write_block(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    output_kernels().write_block(origin, block, x, y);
}
inline void write_block_half(uint8_t* origin, const CoefBlock* block, int32_t x, int32_t y) {
    output_kernels().write_block_half(origin, block, x, y);
}
