// Running the decoder on built streams, and reading back what it made.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"
#include "platform/handles.h"
#include "tests/support/jpeg_builder.h"

// A file in the temporary directory holding the bytes; removed with the object.
struct TempFile {
    std::string path;
    explicit TempFile(const Bytes& bytes, const std::string& name = "picture.jpg");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

struct DecodeOutcome {
    HGLOBAL image = 0;     // the caller frees it (free_output_image)
    std::string path;      // the name the messages carry
    std::string message;   // error_text after the call
    int16_t error_flag = 0;
};

// The options of a decode with the viewer's grey and half values (0 or 1; half
// 128-255 decides by size), in the forms the test binary runs (plain under
// --plain-forms), with test_tuning's knobs; a test that changes those puts
// them back.
extern DecodeTuning test_tuning;
DecodeOptions decode_options(uint8_t grey = 0, uint8_t half = 0);

// Writes the bytes to a temporary file and decodes it with decode_jpeg_file.
DecodeOutcome decode_bytes(const Bytes& bytes, uint8_t grey = 0, uint8_t half = 0);
inline DecodeOutcome decode_stream(const JpegBuilder& jpeg, uint8_t grey = 0, uint8_t half = 0) {
    return decode_bytes(jpeg.bytes, grey, half);
}

// Opens the bytes as the decoder's input, as decode_jpeg_file does before it
// walks the markers (buffer allocated, first fill made), so that tests can
// call the byte readers directly. Closes the input when it goes.
struct InputSession {
    TempFile file;
    explicit InputSession(const Bytes& bytes);
    ~InputSession();
};

// Reads the segments in bytes (no SOI or EOI needed) through the stages' own
// readers, as the decoder's walk reads them: SOF0 through read_frame_header
// (grey asked for or not), SOS through read_scan_header and every other one
// through handle_marker. The bytes stand in for the input until the next
// call; 0, or -1 with the message standing.
int read_segments(const Bytes& bytes, bool grey = false);

struct BitmapHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t clr_used;
    uint32_t clr_important;
};

struct PaletteEntry {
    uint8_t blue, green, red, reserved;
    bool operator==(const PaletteEntry&) const = default;
};

// A copy of an OutputImage, taken between a lock and an unlock.
struct ImageCopy {
    uint32_t block_size = 0;
    BitmapHeader header{};
    std::array<PaletteEntry, 256> colours{};
    std::vector<uint8_t> pixels;   // stored rows, bottom line first
    uint32_t stride = 0;

    // Palette index at (column, stored row), row 0 being the bottom line.
    uint8_t at(int column, int row) const;
    // The same, with lines counted from the top of the picture.
    uint8_t at_line(int column, int line) const;
};

ImageCopy read_output_image(HGLOBAL image);
void free_output_image(HGLOBAL image);

struct BlockCounts {
    int local;
    int global;
    bool operator==(const BlockCounts&) const = default;
};
BlockCounts live_blocks();
