// libFuzzer target for the whole decoder: the input bytes become a file, and
// decode_jpeg_file reads it under each of the six option sets (full, half and
// automatic size, each in colour and in grey), as the viewer would, in the
// baseline decoder's mode and in the extended one.
//
// The decoder reads from a path, so the bytes go into one memfd, opened again
// by its /proc path for every decode: nothing touches the disk.
//
// Quantisation and Huffman tables are inherited from one file to the next, so
// they are put back to their start-up state before every decode: a finding
// then depends on its own bytes alone and replays on its own.
//
// The full-size colour decode is made twice, with the word-at-a-time bit
// reader and the vector forms, and with the bitwise reader and the plain
// forms they stand in for, and the two must agree byte for byte. Every
// option set is decoded on one thread and on the workers (restart intervals,
// and scans without them in chunks, in parallel, with the file read in small
// batches, small chunks and no least size), and the two must agree in
// picture, message and progress calls.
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
#include <string>

#include "blocks/entropy.h"
#include "blocks/parallel.h"
#include "platform/memory.h"
#include "core/errors.h"
#include "stream/frame.h"
#include "stream/tables.h"
#include "decoder/decoder.h"
#include "core/forms.h"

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

// Puts the tables back as they were before the first file. The blocks
// behind the Huffman slots stay allocated (they belong to the decoder for the
// whole run); everything else in a slot is forgotten. Written here, since no
// stage forgets a table (a file may use what an earlier one defined), and
// an input must decode the same whatever came before it.
void forget_tables() {
    std::memcpy(table_state.quant_tables, start_quant, sizeof start_quant);
    for (int s = 0; s < kHuffmanSlots; ++s) {
        HuffmanTable& t = table_state.huffman_tables[s];
        HuffmanTable kept = t;
        t = start_huffman[s];
        t.huffval_handle = kept.huffval_handle;
        t.huffsize_handle = kept.huffsize_handle;
        t.huffcode_handle = kept.huffcode_handle;
        t.huffval = kept.huffval;
        t.huffsize = kept.huffsize;
        t.huffcode = kept.huffcode;
    }
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// One pass over the whole block, eight bytes at a time: a digest of every
// byte (Fletcher's sums over 64-bit words), and whether every pixel uses a
// palette entry that was written (below limit: 128 or 240). Left without
// sanitizers and coverage so that the huge blank pictures a 20-byte frame
// header can ask for are read quickly; the block as a whole is checked
// against the sanitizer's shadow memory before. Everything is written out in
// this one function, since nothing instrumented may be inlined into it.
__attribute__((no_sanitize("address", "undefined", "coverage")))
uint64_t scan_block(const uint8_t* p, uint32_t width, uint32_t height, uint32_t stride, unsigned limit,
                    bool* in_palette) {
    constexpr uint32_t kPixels = 40 + 1024;
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // A byte of (w & mask) ^ mask is zero exactly where the byte of w is at
    // least the limit: the high bit for 128, the high nibble F for 240.
    const uint64_t mask = (limit == 128 ? 0x80 : 0xF0) * kOnes;
    uint64_t sum = 0, sum_of_sums = 0, bad = 0;
    for (uint32_t i = 0; i < kPixels; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        sum += w;
        sum_of_sums += sum;
    }
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* line = p + kPixels + static_cast<uint64_t>(row) * stride;
        uint32_t col = 0;
        for (; col + 8 <= width; col += 8) {
            uint64_t w;
            std::memcpy(&w, line + col, 8);
            uint64_t x = (w & mask) ^ mask;
            bad |= (x - kOnes) & ~x & kHigh;
            sum += w;
            sum_of_sums += sum;
        }
        for (; col < stride; ++col) {
            if (col < width) bad |= line[col] >= limit;
            sum += line[col] + (static_cast<uint64_t>(col) << 8);
            sum_of_sums += sum;
        }
    }
    *in_palette = bad == 0;
    return sum ^ (sum_of_sums * 0x9E3779B97F4A7C15ull);
}

// Reads every byte of the picture and checks its header and pixel indices;
// returns the picture's digest.
uint64_t walk_picture(HGLOBAL image, int grey, int half) {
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
    bool in_palette = false;
    const uint64_t d = scan_block(p, width, height, stride, frame_state.grey_output ? 128 : 240, &in_palette);
    if (!in_palette) fail("pixel uses an unwritten palette entry", grey, half);
    GlobalUnlock(image);
    return d;
}

// One decode from the start-up tables: the picture's digest (0 on failure)
// and the message.
struct Outcome {
    uint64_t picture = 0;
    std::string text;
    uint64_t progress = 0;  // a digest of the progress calls
};

uint64_t progress_digest = 0;
bool record_progress(void*, int row, int total) {
    progress_digest = (progress_digest ^ static_cast<uint32_t>(row) ^ static_cast<uint64_t>(total) << 32) *
                      0x100000001B3ull;
    return true;
}

DecodeTuning tuning;  // the workers' knobs, taken from each input

Outcome decode(int grey, int half, bool extended, bool fast, int threads = 1) {
    forget_tables();
    progress_digest = 0;
    DecodeOptions options;
    options.grey = grey != 0;
    options.size = size_mode_of(static_cast<uint8_t>(half));
    options.threads = threads;
    options.rows = record_progress;
    options.plain_forms = !fast;
    options.extended = extended;
    options.tuning = tuning;
    options.tuning.word_reader = fast;
    // A decode keeps the last message until it writes one of its own: cleared
    // here, so that a failure without a message shows.
    error_state.text[0] = 0;
    HGLOBAL image = decode_jpeg_file(path, options);
    Outcome out;
    if (strnlen(decoder_error_text(), kErrorTextSize) == kErrorTextSize)
        fail("error text runs past its buffer", grey, half);
    out.text = decoder_error_text();
    out.progress = progress_digest;
    if (image) {
        out.picture = walk_picture(image, grey, half);
        GlobalFree(image);
    } else if (out.text.empty() || out.text.back() != '\n') {
        fail("failure without a message", grey, half);
    }
    if (live_global_blocks() != 0) fail("a global block was left behind", grey, half);
    if (live_local_blocks() > kMaxLocalBlocks) fail("local blocks pile up", grey, half);
    return out;
}

// The word-at-a-time bit reader and the vector forms must give what the
// bitwise reader and the plain forms give, to the byte and the message,
// corrupt streams included.
void compare_readers(const Outcome& fast, int grey, int half, bool extended) {
    Outcome bitwise = decode(grey, half, extended, false);
    if (fast.text != bitwise.text) fail("fast and careful decodes give different messages", grey, half);
    if (fast.picture != bitwise.picture) fail("fast and careful decodes give different pictures", grey, half);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memfd = memfd_create("winkvt-fuzz", 0);
    if (memfd < 0) {
        std::perror("memfd_create");
        std::exit(1);
    }
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", memfd);
    std::memcpy(start_quant, table_state.quant_tables, sizeof start_quant);
    std::memcpy(start_huffman, table_state.huffman_tables, sizeof start_huffman);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(memfd, 0) != 0 || pwrite(memfd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("memfd write");
        std::abort();
    }
    static const int halves[3] = {0, 1, 255};
    for (bool extended : {false, true}) {
        for (int grey = 0; grey < 2; ++grey) {
            for (int half : halves) {
                Outcome fast = decode(grey, half, extended, true);
                tuning.min_parallel_blocks = 0;
                tuning.batch_bytes = 64 + static_cast<uint32_t>(size % 4096);
                tuning.chunk_bytes = 16 + static_cast<uint32_t>(size % 3001);
                Outcome parallel = decode(grey, half, extended, true, 3);
                if (parallel.text != fast.text) fail("one thread and the workers give different messages", grey, half);
                if (parallel.picture != fast.picture)
                    fail("one thread and the workers give different pictures", grey, half);
                if (parallel.progress != fast.progress)
                    fail("one thread and the workers report progress differently", grey, half);
                // The bit reader reads the same bits whatever the options, so
                // one option set compares the two readers fully; full size
                // fails fast on the huge frames that make half size slow.
                if (grey == 0 && half == 0) compare_readers(fast, grey, half, extended);
            }
        }
    }
    return 0;
}
