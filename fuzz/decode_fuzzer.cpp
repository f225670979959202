// libFuzzer target for the whole decoder: the input bytes become a file, and
// decode_jpeg_file reads it under each of the six option sets (full, half and
// automatic size, each in colour and in grey), as the viewer would.
//
// The decoder reads from a path, so the bytes go into one memfd, opened again
// by its /proc path for every decode: nothing touches the disk.
//
// Quantisation and Huffman tables are inherited from one file to the next, so
// they are put back to their start-up state before each input: a finding then
// depends on its own bytes alone and replays on its own. The six decodes of
// one input do inherit from each other, which keeps that path fuzzed too.
//
// Beyond what the sanitizers catch, every decode must keep these promises,
// and breaking one aborts the run:
// - a failure leaves a message ending in a line feed, and no picture;
// - a picture is a whole addressable bitmap block whose header matches the
//   size the decoder reports, and whose pixels use only palette entries that
//   were written (0-127 grey, 0-239 colour);
// - no global block outlives its picture, and the local blocks stay within
//   the decoder's fixed set (the memory layer keeps every block reachable, so
//   the leak checker alone would not notice a lost handle).
#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "stream/context.h"
#include "stream/decoder.h"

namespace {

// Input buffer, three blocks for each Huffman slot, comment, MCU blocks.
constexpr int kMaxLocalBlocks = 1 + 3 * kHuffmanSlots + 1 + 1;

int memfd = -1;
char path[64];

QuantTable start_quant[4];
HuffmanTable start_huffman[kHuffmanSlots];

void fail(const char* what, int grey, int half) {
    std::fprintf(stderr, "winkvt-fuzz: %s (grey %d, half %d)\n", what, grey, half);
    std::abort();
}

// Puts the tables back as they were before the first file; the blocks
// behind the Huffman slots stay allocated, only their contents are forgotten.
void forget_tables() {
    std::memcpy(ctx.quant_tables, start_quant, sizeof start_quant);
    for (int s = 0; s < kHuffmanSlots; ++s) {
        HuffmanTable& t = ctx.huffman_tables[s];
        t.symbol_count = start_huffman[s].symbol_count;
        std::memcpy(t.maxcode, start_huffman[s].maxcode, sizeof t.maxcode);
        std::memcpy(t.mincode, start_huffman[s].mincode, sizeof t.mincode);
        std::memcpy(t.valptr, start_huffman[s].valptr, sizeof t.valptr);
    }
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// Every pixel byte: only palette entries that were written (0-127 grey,
// 0-239 colour). Left uninstrumented so that the huge blank pictures a
// 20-byte frame header can ask for are read in a blink; the block as a whole
// is checked against the sanitizer's shadow memory first.
__attribute__((no_sanitize("address", "undefined")))
bool pixels_in_palette(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, unsigned limit) {
    unsigned bad = 0;
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t col = 0; col < width; ++col) bad |= pixels[row * stride + col] >= limit;
    return !bad;
}

// Reads every byte of the picture and checks its header and pixel indices.
void walk_picture(HGLOBAL image, int grey, int half) {
    const uint32_t size = GlobalSize(image);
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(image));
    if (!p) fail("picture cannot be locked", grey, half);
    if (__asan_region_is_poisoned(const_cast<uint8_t*>(p), size)) fail("picture block is not all addressable", grey, half);
    if (size < 40 + 1024) fail("picture block smaller than header and colour table", grey, half);

    const uint32_t width = get32(p + 4), height = get32(p + 8), size_image = get32(p + 20);
    const uint32_t stride = (width + 3) / 4 * 4;
    if (get32(p) != 40 || width != decoded_width() || height != decoded_height() ||
        size_image != stride * height || size != 40 + 1024 + size_image)
        fail("bitmap header does not match the picture", grey, half);
    if (!pixels_in_palette(p + 40 + 1024, width, height, stride, ctx.grey_output ? 128 : 240))
        fail("pixel uses an unwritten palette entry", grey, half);
    GlobalUnlock(image);
}

void decode_once(int grey, int half) {
    ctx.error_text[0] = 0;
    HGLOBAL image = decode_jpeg_file(nullptr, path, static_cast<uint8_t>(grey), static_cast<uint8_t>(half));
    const char* text = decoder_error_text();
    if (std::strlen(text) >= kErrorTextSize) fail("error text runs past its buffer", grey, half);
    if (image) {
        walk_picture(image, grey, half);
        GlobalFree(image);
    } else {
        size_t n = std::strlen(text);
        if (n == 0 || text[n - 1] != '\n') fail("failure without a message", grey, half);
    }
    if (live_global_blocks() != 0) fail("a global block was left behind", grey, half);
    if (live_local_blocks() > kMaxLocalBlocks) fail("local blocks pile up", grey, half);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memfd = memfd_create("winkvt-fuzz", 0);
    if (memfd < 0) {
        std::perror("memfd_create");
        std::exit(1);
    }
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", memfd);
    std::memcpy(start_quant, ctx.quant_tables, sizeof start_quant);
    std::memcpy(start_huffman, ctx.huffman_tables, sizeof start_huffman);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(memfd, 0) != 0 || pwrite(memfd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("memfd write");
        std::abort();
    }
    forget_tables();
    static const int halves[3] = {0, 1, 255};
    for (int grey = 0; grey < 2; ++grey)
        for (int half : halves) decode_once(grey, half);
    return 0;
}
