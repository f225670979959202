// A file that changes while it is decoded: cut, grown or rewritten right
// after any one of its reads (the reader's refills, the batches read for the
// workers, the workers' own reads), through the decoder's seam after every
// read. Whatever the file does, no read leaves the reader's buffer (the
// sanitizer build sees every byte of it) and the reader's position never
// passes the end of what it holds. A cut or grown file gives the picture of
// the file as it was or the end-of-file message; a rewritten one a clean
// outcome of any kind.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "blocks/parallel.h"
#include "core/forms.h"
#include "decoder/decoder.h"
#include "platform/memory.h"
#include "stream/byte_input.h"
#include "tests/robustness/robustness.h"

namespace {

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void overwrite(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

enum class Kind { cut, grown, rewritten };

struct Change {
    const char* name;
    Kind kind;
    // The file's new bytes, from its old ones.
    Bytes (*make)(const Bytes& old);
};

Bytes first(const Bytes& old, size_t n) { return Bytes(old.begin(), old.begin() + static_cast<long>(std::min(n, old.size()))); }

const Change kChanges[] = {
    {"cut to nothing", Kind::cut, [](const Bytes&) { return Bytes{}; }},
    {"cut to 1000 bytes", Kind::cut, [](const Bytes& old) { return first(old, 1000); }},
    {"cut to 5000 bytes", Kind::cut, [](const Bytes& old) { return first(old, 5000); }},
    {"cut to half", Kind::cut, [](const Bytes& old) { return first(old, old.size() / 2); }},
    {"cut by its last byte", Kind::cut, [](const Bytes& old) { return first(old, old.size() - 1); }},
    {"grown", Kind::grown, [](const Bytes& old) {
         Bytes b = old;
         b.resize(old.size() + 70000, 0xFF);
         return b;
     }},
    {"rewritten with marker bytes", Kind::rewritten, [](const Bytes& old) {
         Bytes b = first(old, 600);
         b.resize(old.size(), 0xFF);
         return b;
     }},
    {"rewritten backwards", Kind::rewritten, [](const Bytes& old) { return Bytes(old.rbegin(), old.rend()); }},
};

// The seam: the change made once, right after read number `at` (counted
// over every thread).
struct Seam {
    std::string path;
    const Change* change = nullptr;
    Bytes old;
    long at = 0;
    std::atomic<long> reads{0};
};

void after_read(void* context) {
    Seam& seam = *static_cast<Seam*>(context);
    if (++seam.reads != seam.at || !seam.change) return;
    const Bytes now = seam.change->make(seam.old);
    if (truncate(seam.path.c_str(), static_cast<off_t>(now.size())) != 0) ADD_FAILURE() << "truncate";
    overwrite(seam.path, now);
}

struct Outcome {
    HGLOBAL image;
    std::string message;
};

Outcome decode_changing(Seam& seam, int threads) {
    DecodeOptions options = decode_options(0, 0);
    options.threads = threads;
    options.tuning.min_parallel_blocks = 0;
    options.tuning.batch_bytes = 4096;
    options.tuning.chunk_bytes = 1500;
    options.tuning.after_read = after_read;
    options.tuning.after_read_context = &seam;
    seam.reads = 0;
    Outcome out{decode_jpeg_file(seam.path.c_str(), options), decoder_error_text()};
    return out;
}

// With and without restart markers: the workers' batches and the reader's
// seek into the file after them, or the chunks the workers read themselves.
// (Read on one thread, files this small are in the C library's buffer after
// the first read, and a later cut is a short read like any other.)
const char* const kPictures[] = {"tests/golden/files/r2x1_640x480.jpg", "samples/colour-411.jpg"};

TEST(ChangingFile, NoReadLeavesTheBufferWhateverTheFileDoes) {
    // The forms compute, they do not read: once is enough.
    if (plain_forms_only) GTEST_SKIP() << "the same reads as with the vector forms";
    for (const char* picture : kPictures) {
        const Bytes old = read_bytes(picture);
        ASSERT_FALSE(old.empty()) << picture;
        {
            const int threads = 4;
            TempFile file(old);
            Seam counting;
            counting.path = file.path;
            const Outcome whole = decode_changing(counting, threads);
            ASSERT_NE(whole.image, 0u) << picture << ": " << whole.message;
            ASSERT_GT(intervals_from_workers() + chunks_from_workers(), 0u) << picture;
            const ImageCopy expected = read_output_image(whole.image);
            free_output_image(whole.image);
            const long reads = counting.reads;
            const int globals = live_global_blocks();
            for (const Change& change : kChanges) {
                for (long at = 1; at <= reads; ++at) {
                    SCOPED_TRACE(testing::Message() << picture << ", " << threads << " threads, " << change.name
                                                    << " after read " << at << " of " << reads);
                    TempFile changing(old);
                    Seam seam;
                    seam.path = changing.path;
                    seam.change = &change;
                    seam.old = old;
                    seam.at = at;
                    const Outcome out = decode_changing(seam, threads);
                    EXPECT_LE(input_state.pos, input_state.end);
                    if (change.kind == Kind::rewritten) {
                        DecodeOutcome seen{out.image, changing.path, out.message, 0};
                        EXPECT_TRUE(is_clean_outcome(seen));
                    } else if (out.image) {
                        EXPECT_EQ(read_output_image(out.image).pixels, expected.pixels);
                    } else {
                        EXPECT_EQ(out.message, message_for("Unexpected EOF %s...\n", changing.path));
                    }
                    free_output_image(out.image);
                    EXPECT_TRUE(memory_is_settled(globals));
                }
            }
        }
    }
}

}  // namespace
