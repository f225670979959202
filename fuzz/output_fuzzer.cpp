// libFuzzer target for the output routines alone: one MCU of arbitrary
// sample values, written at an arbitrary MCU position of a small picture of
// arbitrary size. The first bytes choose the routine, the grey option, the
// picture size and the position; the rest are the MCU's blocks (missing
// bytes read as 0).
//
// Every routine must write with its vector steps what it writes with its
// plain ones, and leave the output position and the end flag as they do. Every
// routine must keep to the picture: the bitmap is allocated to its exact size
// (so ASan sees any write past it), and row padding, which is ours to fill
// with a byte no routine writes, must keep it. Sample values straight from
// the bytes reach the 16-bit wrap-around of the conversion that transforms
// of corrupt data can produce. Each picture is set up from a frame header,
// as the decoder sets up its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/forms.h"
#include "output/bitmap.h"
#include "output/output_state.h"
#include "output/routines.h"
#include "stream/frame.h"
#include "tests/support/decode_helpers.h"

namespace {

struct Routine {
    const char* name;
    int8_t layout;
    uint8_t half;
    OutputRoutine routine;
    int blocks, mcu_width, mcu_height;
};

const Routine kRoutines[] = {
    {"output_grey", kLayoutGrey, 0, output_grey, 1, 8, 8},
    {"output_444", kLayout444, 0, output_444, 3, 8, 8},
    {"output_422", kLayout422, 0, output_422, 4, 16, 8},
    {"output_411", kLayout411, 0, output_411, 6, 16, 16},
    {"output_grey_half", kLayoutGrey, 1, output_grey_half, 1, 4, 4},
    {"output_444_half", kLayout444, 1, output_444_half, 3, 4, 4},
    {"output_422_half", kLayout422, 1, output_422_half, 4, 8, 4},
    {"output_411_half", kLayout411, 1, output_411_half, 6, 8, 8},
    // One form only: the plain and the vector run must still agree.
    {"output_440", kLayout440, 0, output_440, 4, 8, 16},
    {"output_440_half", kLayout440, 1, output_440_half, 4, 4, 8},
    {"output_rgb", kLayout444, 0, output_rgb, 3, 8, 8},
    {"output_rgb_half", kLayout444, 1, output_rgb_half, 3, 4, 4},
};
constexpr size_t kRoutineCount = sizeof kRoutines / sizeof kRoutines[0];

constexpr uint8_t kUnwritten = 0xFF;  // no palette index a routine writes
constexpr size_t kHeaderBytes = 5;
constexpr int kMaxSide = 48;

struct Result {
    std::vector<uint8_t> bitmap;
    int32_t out_x, out_y;
    uint8_t image_done;
};

Result run(OutputRoutine routine, bool plain, const std::vector<CoefBlock>& mcu, int32_t x, int32_t y,
           size_t bitmap_bytes) {
    use_plain_forms(plain);
    // Exactly the bitmap's size, so that a write past it is an ASan report.
    std::vector<uint8_t> bitmap(bitmap_bytes, kUnwritten);
    std::vector<CoefBlock> blocks = mcu;
    place_output(x, y);
    routine(bitmap.data(), blocks.data());
    return {bitmap, output_state.out_x, output_state.out_y, output_state.image_done};
}

[[noreturn]] void fail(const Routine& r, const char* what, int32_t x, int32_t y) {
    std::fprintf(stderr, "winkvt-output-fuzz: %s: %s (picture %ux%u, MCU at %d, %d, grey %u)\n", r.name, what,
                 output_state.output_width, output_state.output_height, x, y, frame_state.grey_output);
    std::abort();
}

// The output set up as the decoder sets it up, for a frame of the routine's
// layout whose picture is width x height after any halving (the cube's index
// tables too, for a colour frame); the routines are handed a bitmap of the
// fuzzer's own. Kept while the inputs keep their picture: most mutations
// change only the blocks.
void set_up_output_for(const Routine& r, int width, int height, bool grey) {
    static const Routine* last_routine = nullptr;
    static int last_width, last_height;
    static bool last_grey;
    if (&r == last_routine && width == last_width && height == last_height && grey == last_grey) return;
    last_routine = &r;
    last_width = width;
    last_height = height;
    last_grey = grey;

    const int scale = r.half ? 2 : 1;
    const McuSize mcu = mcu_size(r.layout);
    const auto components = r.layout == kLayoutGrey
                                ? grey_frame()
                                : colour_frame(static_cast<uint8_t>(mcu.cols), static_cast<uint8_t>(mcu.rows));
    start_messages("output fuzz");
    const Bytes sof0 =
        JpegBuilder().sof0(static_cast<uint16_t>(scale * width), static_cast<uint16_t>(scale * height), components).bytes;
    if (read_segments(sof0, grey) != 0 || setup_output(r.half ? SizeMode::half : SizeMode::full, nullptr, nullptr) != 0)
        fail(r, "the frame was not accepted", 0, 0);
    free_output_image();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t head[kHeaderBytes] = {};
    std::memcpy(head, data, size < kHeaderBytes ? size : kHeaderBytes);
    const Routine& r = kRoutines[head[0] % kRoutineCount];
    const int width = 1 + head[1] % kMaxSide, height = 1 + head[2] % kMaxSide;
    const int columns = (width + r.mcu_width - 1) / r.mcu_width, rows = (height + r.mcu_height - 1) / r.mcu_height;
    // MCU rows are counted down from the top, as the decoder writes them; the
    // last one may reach below stored row 0.
    const int32_t x = (head[3] % columns) * r.mcu_width;
    const int32_t y = height - r.mcu_height - (head[4] % rows) * r.mcu_height;

    std::vector<CoefBlock> mcu(r.blocks);
    if (size > kHeaderBytes)
        std::memcpy(mcu.data(), data + kHeaderBytes, std::min(size - kHeaderBytes, mcu.size() * sizeof(CoefBlock)));

    set_up_output_for(r, width, height, (head[0] >> 3) & 1);
    if (output_state.output_width != width || output_state.output_height != height ||
        output_state.padded_width != columns * r.mcu_width)
        fail(r, "the set-up made another picture", x, y);
    const size_t bitmap_bytes = static_cast<size_t>(output_state.row_stride) * height;

    Result fast = run(r.routine, false, mcu, x, y, bitmap_bytes);
    const unsigned limit = frame_state.grey_output ? 128 : 240;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < output_state.row_stride; ++col) {
            uint8_t v = fast.bitmap[static_cast<size_t>(row) * output_state.row_stride + col];
            if (col >= width && v != kUnwritten) fail(r, "row padding written", x, y);
            if (col < width && v != kUnwritten && v >= limit) fail(r, "pixel outside the palette's written entries", x, y);
        }
    }
    if (vector_output_kernels) {
        Result want = run(r.routine, true, mcu, x, y, bitmap_bytes);
        if (fast.bitmap != want.bitmap) fail(r, "pixels differ from the plain forms", x, y);
        if (fast.out_x != want.out_x || fast.out_y != want.out_y || fast.image_done != want.image_done)
            fail(r, "output position differs from the plain forms", x, y);
    }
    return 0;
}
