/*
 * Takes built bytes to the decoder and brings back what it made. A whole decode goes through a
 * temporary file, InputSession stops once the input is open, and read_segments feeds the marker
 * readers from memory. The decoder's messages, error flag and input are shared state, so one
 * decode or session should run at a time and results are copied out at once. read_output_image
 * copies the bitmap too, so its handle can be freed while the copy is still in use.
 */
#include "tests/support/decode_helpers.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/memory.h"
#include "core/errors.h"
#include "decoder/decoder.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "stream/markers.h"
#include "core/forms.h"

namespace {

// The process id keeps apart test binaries that run side by side, and the counter keeps apart the
// files of one process: winkvt-4711-1-picture.jpg, then winkvt-4711-2-picture.jpg.
std::string unique_temp_path(const std::string& name) {
    static int counter = 0;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::string unique = "winkvt-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + name;
    return (dir / unique).string();
}

uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kColourTableSize = 256 * 4;

}  // namespace

TempFile::TempFile(const Bytes& bytes, const std::string& name) : path(unique_temp_path(name)) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

TempFile::~TempFile() { std::remove(path.c_str()); }

DecodeTuning test_tuning;

DecodeOptions decode_options(uint8_t grey, uint8_t half) {
    DecodeOptions options;
    options.tuning = test_tuning;
    options.grey = grey != 0;
    options.size = size_mode_of(half);
    options.plain_forms = plain_forms_only;
    return options;
}

// The file is gone once this returns, so outcome.path serves for comparing messages and cannot be
// opened.
DecodeOutcome decode_bytes(const Bytes& bytes, uint8_t grey, uint8_t half) {
    TempFile file(bytes);
    DecodeOutcome outcome;
    outcome.path = file.path;
    outcome.image = decode_jpeg_file(file.path.c_str(), decode_options(grey, half));
    outcome.message = decoder_error_text();
    outcome.error_flag = error_state.flag;
    return outcome;
}

// If opening fails, the throw removes the file but skips the destructor, so close_input is not
// called.
InputSession::InputSession(const Bytes& bytes) : file(bytes) {
    start_messages(file.path.c_str());
    error_state.text[0] = 0;  // a test reads only what the session writes
    if (open_input(file.path.c_str()) != 0) throw std::runtime_error("cannot open the input");
}

// The input is closed before the file member goes and deletes the file.
InputSession::~InputSession() { close_input(); }

int read_segments(const Bytes& bytes, bool grey) {
    // The reader keeps pointing at them after the call.
    static Bytes input;
    input = bytes;
    // EOI ends the walk, and the byte after it keeps the reader from the end
    // of its input, which it would report.
    input.insert(input.end(), {0xFF, kEOI, 0x00});
    // The length travels in 16 bits, so bytes can hold at most 65532 besides the three added here.
    read_from_memory(input.data(), static_cast<uint16_t>(input.size()));
    for (;;) {
        const uint8_t m = next_marker();
        if (m == kEOI) return 0;
        if (m == 0) return -1;  // the end of the bytes: that message stands
        const int result = m == kSOF0 ? read_frame_header(grey, m, false) : m == kSOS ? read_scan_header() : handle_marker(m);
        if (result != 0) return -1;
    }
}

uint8_t ImageCopy::at(int column, int row) const {
    return pixels.at(static_cast<size_t>(row) * stride + static_cast<size_t>(column));
}

uint8_t ImageCopy::at_line(int column, int line) const { return at(column, header.height - 1 - line); }

ImageCopy read_output_image(HGLOBAL image) {
    ImageCopy copy;
    copy.block_size = GlobalSize(image);
    // Checked before the lock, so the reads below stay inside the block and this throw leaves
    // nothing locked.
    if (copy.block_size < kHeaderSize + kColourTableSize) throw std::runtime_error("no OutputImage");
    const auto* base = static_cast<const uint8_t*>(GlobalLock(image));
    if (!base) throw std::runtime_error("OutputImage cannot be locked");
    BitmapHeader& h = copy.header;
    h.size = u32(base);
    h.width = static_cast<int32_t>(u32(base + 4));
    h.height = static_cast<int32_t>(u32(base + 8));
    h.planes = u16(base + 12);
    h.bit_count = u16(base + 14);
    h.compression = u32(base + 16);
    h.size_image = u32(base + 20);
    h.x_pels_per_meter = static_cast<int32_t>(u32(base + 24));
    h.y_pels_per_meter = static_cast<int32_t>(u32(base + 28));
    h.clr_used = u32(base + 32);
    h.clr_important = u32(base + 36);
    std::memcpy(copy.colours.data(), base + kHeaderSize, kColourTableSize);
    // Rows of 8-bit pixels are rounded up to whole 4-byte units: width 5 gives (40 + 31) / 32 * 4
    // = 8.
    copy.stride = h.width > 0 ? (static_cast<uint32_t>(h.width) * 8 + 31) / 32 * 4 : 0;
    // Runs to the end of the block, which may be more than stride times height.
    copy.pixels.assign(base + kHeaderSize + kColourTableSize, base + copy.block_size);
    GlobalUnlock(image);
    return copy;
}

void free_output_image(HGLOBAL image) {
    if (image) GlobalFree(image);
}

BlockCounts live_blocks() { return {live_local_blocks(), live_global_blocks()}; }
