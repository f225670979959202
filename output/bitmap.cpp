// The OutputImage: a packed 8-bit bottom-up bitmap (40-byte header, 256
// colour-table entries, rows padded to 4 bytes) in one global block, made
// once per frame by setup_output and written in place by the output
// routines. setup_output also resolves the half-size mode and sets the output
// size and start position. The colour table is a 128-level grey ramp or the
// 6 x 8 x 5 cube (output/cube.h); for the cube, three index tables fold the
// weights and the band boundaries into lookups, so that ycc_to_index turns a
// clamped colour into a palette index without a multiply.
#include <cstring>

#include "output/bitmap.h"

#include "core/errors.h"
#include "core/little_endian.h"
#include "output/cube.h"
#include "platform/memory.h"
#include "stream/frame.h"

constinit thread_local OutputState output_state [[gnu::tls_model("local-exec")]]{};

namespace {

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kColourEntries = 256;
// When the half-size mode is left to the decoder, pictures wider or higher
// than this are halved.
constexpr uint16_t kAutoHalfWidth = 1100, kAutoHalfHeight = 900;

// The centre of band k of a channel with the given number of levels,
// (k + 0.5) * 256 / levels rounded half up, in integers: the tool links no
// maths library for it.
uint8_t level(int k, int levels) { return static_cast<uint8_t>(((2 * k + 1) * 256 + levels) / (2 * levels)); }

void write_grey_table(uint8_t* table) {
    for (int i = 0; i < 255; ++i) {
        uint8_t v = static_cast<uint8_t>(2 * i);
        uint8_t* e = table + 4 * i;
        e[0] = e[1] = e[2] = v;
        e[3] = 0;
    }
}

void write_cube_table(uint8_t* table) {
    for (int r = 0; r < kRedLevels; ++r)
        for (int g = 0; g < kGreenLevels; ++g)
            for (int b = 0; b < kBlueLevels; ++b) {
                uint8_t* e = table + 4 * cube_index_of(r, g, b);
                e[0] = level(b, kBlueLevels);
                e[1] = level(g, kGreenLevels);
                e[2] = level(r, kRedLevels);
                e[3] = 0;
            }
    for (int v = 0; v < 256; ++v) {
        output_state.red_index[v] = static_cast<uint16_t>(cube_index_of(band(v, kRedLevels), 0, 0));
        output_state.green_index[v] = static_cast<uint16_t>(cube_index_of(0, band(v, kGreenLevels), 0));
        output_state.blue_index[v] = static_cast<uint16_t>(cube_index_of(0, 0, band(v, kBlueLevels)));
    }
}

}  // namespace

HGLOBAL create_output_image(uint16_t width, uint16_t height) {
    int32_t w = static_cast<int16_t>(width);
    int32_t h = static_cast<int16_t>(height);
    int64_t size_image = static_cast<int64_t>((w * 8 + 31) / 32 * 4) * h;
    if (size_image < 0 || size_image > INT32_MAX - 4096) return 0;

    uint8_t header[kHeaderSize] = {};
    put32(header + 0, kHeaderSize);
    put32(header + 4, static_cast<uint32_t>(w));
    put32(header + 8, static_cast<uint32_t>(h));
    put16(header + 12, 1);
    put16(header + 14, 8);
    put32(header + 16, 0);
    put32(header + 20, static_cast<uint32_t>(size_image));
    put32(header + 32, kColourEntries);

    // Cleared, so that no earlier memory reaches the screen or a file through
    // row padding or pixels that no MCU writes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                static_cast<uint32_t>(size_image) + 4 * kColourEntries + kHeaderSize);
    if (!block) return 0;
    std::memcpy(GlobalLock(block), header, kHeaderSize);
    GlobalUnlock(block);
    return block;
}

void start_output() {
    output_state.output_image = 0;  // an earlier image belongs to the caller
    output_state.image_done = 0;
    output_state.stopped = 0;
}

int setup_output(SizeMode size, RowsCallback rows, void* rows_context) {
    output_state.rows = rows;
    output_state.rows_context = rows_context;
    output_state.half_size = size == SizeMode::half;
    if (size == SizeMode::automatic)
        output_state.half_size = frame_state.image_width > kAutoHalfWidth || frame_state.image_height > kAutoHalfHeight ? 1 : 0;
    output_state.padded_width = frame_state.block_cols * 8;
    output_state.out_x = 0;
    // The MCU row's top line on the picture's top line.
    output_state.out_y = static_cast<int32_t>(frame_state.image_height) - mcu_size(frame_state.layout).height();
    uint32_t width = frame_state.image_width, height = frame_state.image_height;
    if (output_state.half_size) {
        width = (width + 1) >> 1;
        height = (height + 1) >> 1;
        output_state.out_y = (output_state.out_y + 1) >> 1;
        output_state.padded_width >>= 1;
    }
    // Larger sizes turn negative in the bitmap header.
    if (width >= 32768 || height >= 32768) {
        error_too_big();
        return -1;
    }
    output_state.output_width = static_cast<uint16_t>(width);
    output_state.output_height = static_cast<uint16_t>(height);
    output_state.row_stride = static_cast<uint16_t>(width + (4 - width % 4) % 4);

    output_state.output_image = create_output_image(output_state.output_width, output_state.output_height);
    if (!output_state.output_image) {
        error_no_memory();
        return -1;
    }
    uint8_t* image = static_cast<uint8_t*>(GlobalLock(output_state.output_image));
    uint8_t* table = image + kHeaderSize;
    if (frame_state.grey_output) write_grey_table(table);
    else write_cube_table(table);
    GlobalUnlock(output_state.output_image);
    return 0;
}

void bitmap_file_header(uint8_t (&header)[kBitmapFileHeaderSize], uint32_t image_size) {
    std::memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, image_size + kBitmapFileHeaderSize);
    put32(header + 10, kBitmapFileHeaderSize + kHeaderSize + 4 * kColourEntries);
}

int64_t row_offset(const void* image, int32_t row) {
    const uint8_t* h = static_cast<const uint8_t*>(image);
    int32_t stride = (get32(h + 4) * get16(h + 14) + 31) / 32 * 4;
    return static_cast<int64_t>(get32(h + 0)) + 4 * static_cast<int64_t>(get32(h + 32)) +
           static_cast<int64_t>(row) * stride;
}

uint8_t* pixel_address(void* image, int16_t column, int16_t row) {
    return static_cast<uint8_t*>(image) + row_offset(image, row) + column;
}

void place_output(int32_t x, int32_t y) {
    output_state.out_x = x;
    output_state.out_y = y;
    output_state.image_done = 0;
}

void mute_row_reports() { output_state.rows = nullptr; }

void lock_output() {
    void* p = GlobalLock(output_state.output_image);
    output_state.pixel_origin = p ? pixel_address(p, 0, 0) : nullptr;
}

void unlock_output() {
    GlobalUnlock(output_state.output_image);
    output_state.pixel_origin = nullptr;
}

HGLOBAL hand_over_output_image() {
    HGLOBAL image = output_state.output_image;
    output_state.output_image = 0;
    return image;
}

void free_output_image() {
    if (output_state.output_image) GlobalFree(output_state.output_image);
    output_state.output_image = 0;
}
