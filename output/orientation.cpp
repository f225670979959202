// The Exif orientation, applied once the picture is whole: the orientation
// says where the stored picture's first row and first column belong (2
// mirrored left to right, 3 turned half round, 4 mirrored top to bottom; 5
// to 8 with rows and columns exchanged: 5 transposed, 6 to be turned a
// quarter clockwise, 7 transposed the other way, 8 a quarter
// anticlockwise).
//
// The orientations that keep the size are made in place, row by row. The
// others take a second bitmap of the turned size, into which each line is
// gathered from a column of the first; the first is freed once it is copied,
// so for a moment the picture is held twice. The columns are read in tiles
// of lines, so that the rows they cross stay in the cache from one line of
// the tile to the next.
#include "output/orientation.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "output/bitmap.h"
#include "output/output_state.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kPaletteSize = 256 * 4;
constexpr uint32_t kTileLines = 256;  // source rows a tile crosses

uint32_t stride_of(uint32_t width) { return (width + 3) / 4 * 4; }

void mirror_rows(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t* line = pixels + static_cast<uint64_t>(row) * stride;
        std::reverse(line, line + width);
    }
}

void flip_rows(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
    for (uint32_t low = 0, high = height - 1; low < high; ++low, --high)
        std::swap_ranges(pixels + static_cast<uint64_t>(low) * stride, pixels + static_cast<uint64_t>(low) * stride + width,
                         pixels + static_cast<uint64_t>(high) * stride);
}

// Rows are stored bottom-up. A turned line y (from the top) is the stored
// picture's column y (5, 6) or column width - 1 - y (7, 8); its pixels run
// down the stored rows from the top (5, 8: the picture's first row is on
// the left) or up from the bottom (6, 7: on the right).
void transpose_into(uint8_t* to, const uint8_t* from, uint32_t width, uint32_t height, uint8_t orientation) {
    const uint32_t from_stride = stride_of(width), to_stride = stride_of(height);
    const bool first_column_on_top = orientation == 5 || orientation == 6;
    const bool first_row_on_left = orientation == 5 || orientation == 8;
    const int64_t step = first_row_on_left ? -static_cast<int64_t>(from_stride) : static_cast<int64_t>(from_stride);
    for (uint32_t x0 = 0; x0 < height; x0 += kTileLines) {
        const uint32_t x1 = std::min(height, x0 + kTileLines);
        for (uint32_t to_row = 0; to_row < width; ++to_row) {
            // Stored row to_row of the turned picture is its line width - 1 - to_row.
            const uint32_t column = first_column_on_top ? width - 1 - to_row : to_row;
            const uint32_t first_row = first_row_on_left ? height - 1 - x0 : x0;
            const uint8_t* p = from + static_cast<int64_t>(first_row) * from_stride + column;
            uint8_t* q = to + static_cast<uint64_t>(to_row) * to_stride;
            for (uint32_t x = x0; x < x1; ++x, p += step) q[x] = *p;
        }
    }
}

}  // namespace

int orient_output_image(uint8_t orientation) {
    if (orientation < 2 || orientation > 8) return 0;
    const uint32_t width = output_state.output_width, height = output_state.output_height;
    uint8_t* image = static_cast<uint8_t*>(GlobalLock(output_state.output_image));
    uint8_t* pixels = image + kHeaderSize + kPaletteSize;
    if (orientation <= 4) {
        if (orientation != 4) mirror_rows(pixels, width, height, output_state.row_stride);
        if (orientation != 2) flip_rows(pixels, width, height, output_state.row_stride);
        GlobalUnlock(output_state.output_image);
        return 0;
    }
    const HGLOBAL turned = create_output_image(static_cast<uint16_t>(height), static_cast<uint16_t>(width));
    if (!turned) {
        GlobalUnlock(output_state.output_image);
        error_no_memory();
        return -1;
    }
    uint8_t* to = static_cast<uint8_t*>(GlobalLock(turned));
    std::memcpy(to + kHeaderSize, image + kHeaderSize, kPaletteSize);
    transpose_into(to + kHeaderSize + kPaletteSize, pixels, width, height, orientation);
    GlobalUnlock(turned);
    GlobalUnlock(output_state.output_image);
    GlobalFree(output_state.output_image);
    output_state.output_image = turned;
    output_state.output_width = static_cast<uint16_t>(height);
    output_state.output_height = static_cast<uint16_t>(width);
    output_state.row_stride = static_cast<uint16_t>(stride_of(height));
    return 0;
}
