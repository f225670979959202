// Decoding on the workers against decoding on one thread: the same bitmap,
// message, progress calls and title results, for every fixture, for many
// corrupt variants of the pictures with and without restart intervals (where
// the workers must hand over to the sequential decoder and its message),
// with the bytes read in batches small enough that interval boundaries fall
// at every place in them, and with scans without markers cut into chunks
// small enough that chunk boundaries do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "blocks/parallel.h"
#include "blocks/pool.h"
#include "platform/memory.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/scratch.h"

namespace {

std::vector<std::pair<int, int>> progress_calls;
bool record_progress(void*, int row, int total) {
    progress_calls.emplace_back(row, total);
    return true;
}
DecodeTuning tuning;  // the knobs of every decode here (ParallelLimits)

struct Result {
    std::vector<uint8_t> image;  // the whole block; empty on failure
    std::string message;         // meaningful on failure
    std::vector<std::pair<int, int>> progress;
    std::string title;
    bool operator==(const Result&) const = default;
};

Result decode_with(const std::string& path, uint8_t grey, uint8_t half, int threads, bool extended = false) {
    DecodeOptions options = decode_options(grey, half);
    options.threads = threads;
    options.extended = extended;
    options.rows = record_progress;
    options.tuning = tuning;
    progress_calls.clear();
    Result r;
    HGLOBAL image = decode_jpeg_file(path.c_str(), options);
    if (image) {
        const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(image));
        r.image.assign(p, p + GlobalSize(image));
        GlobalUnlock(image);
        GlobalFree(image);
        r.title = std::to_string(decoded_width()) + "x" + std::to_string(decoded_height()) +
                  decoded_layout_name() + (decoded_half_size() ? " half" : "");
    } else {
        r.message = decoder_error_text();
    }
    r.progress = progress_calls;
    return r;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> fixtures() {
    std::vector<std::string> paths;
    for (const char* dir : {"tests/golden/files", "samples", "tests/gui/fixtures"}) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".jpg") paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

const std::vector<std::string> kWithRestarts = {"tests/golden/files/r2x1_640x480.jpg",
                                                "tests/golden/files/rg_640x480.jpg", "samples/restart.jpg"};
// One of each layout, without markers.
const std::vector<std::string> kWithoutRestarts = {
    "samples/colour-411.jpg", "samples/colour-422.jpg",         "samples/colour-444.jpg",
    "samples/grey.jpg",       "tests/golden/files/c1x2_333x250.jpg", "tests/golden/files/c2x2_1200x950.jpg"};

struct Options {
    uint8_t grey, half;
};
const Options kOptionSets[] = {{0, 0}, {0, 1}, {0, 255}, {1, 0}, {1, 1}, {1, 255}};

// Every picture is worth the workers, the file comes in batches of
// batch_bytes, and a scan without markers in chunks of chunk_bytes.
struct ParallelLimits {
    explicit ParallelLimits(uint32_t batch_bytes, uint32_t chunk_bytes = 16u << 10) {
        tuning.min_parallel_blocks = 0;
        tuning.batch_bytes = batch_bytes;
        tuning.chunk_bytes = chunk_bytes;
    }
    ~ParallelLimits() { tuning = DecodeTuning{}; }
};

void expect_same(const std::string& path, uint8_t grey, uint8_t half, const std::string& what,
                 bool extended = false) {
    Result one = decode_with(path, grey, half, 1, extended);
    for (int threads : {2, 5}) {
        Result many = decode_with(path, grey, half, threads, extended);
        ASSERT_EQ(one.message, many.message) << what << " threads " << threads;
        ASSERT_EQ(one.title, many.title) << what << " threads " << threads;
        ASSERT_EQ(one.progress, many.progress) << what << " threads " << threads;
        ASSERT_TRUE(one.image == many.image) << what << " threads " << threads;
    }
}

TEST(ParallelDecoding, EveryFixtureUnderEveryOptionSet) {
    for (uint32_t chunk : {16u << 10, 1500u}) {
        ParallelLimits limits(4u << 20, chunk);
        for (const std::string& path : fixtures())
            for (const Options& o : kOptionSets) expect_same(path, o.grey, o.half, path + " chunk " + std::to_string(chunk));
    }
}

// The extended mode's stored frames, whose last pass (the store's MCUs
// transformed and output) runs on the workers: progressive and arithmetic-
// coded rewrites of the samples, a four-component picture and an Exif
// orientation, against one thread, and a caller that stops in that pass.
TEST(ParallelDecoding, StoredFramesOfTheExtendedModeOnTheWorkers) {
    std::vector<std::string> files;
    auto make = [&](const std::string& name, const std::string& command) {
        const std::string path = scratch_folder() + "/" + name;
        ASSERT_EQ(std::system((command + " > '" + path + "'").c_str()), 0) << command;
        files.push_back(path);
    };
    for (const char* sample : {"samples/colour-411.jpg", "samples/grey.jpg", "samples/restart.jpg"}) {
        const std::string stem = std::filesystem::path(sample).stem().string();
        make(stem + "-progressive.jpg", std::string("/usr/bin/jpegtran -progressive ") + sample);
        make(stem + "-arithmetic.jpg", std::string("/usr/bin/jpegtran -arithmetic -progressive ") + sample);
    }
    make("ycck.jpg", "/usr/bin/convert samples/colour-422.jpg -colorspace cmyk jpg:-");
    ParallelLimits limits(4u << 20);
    for (const std::string& path : files)
        for (const Options& o : kOptionSets) expect_same(path, o.grey, o.half, path, true);

    static int calls_left;
    auto stop_at_third = [](void*, int, int) { return --calls_left > 0; };
    for (int threads : {1, 5}) {
        calls_left = 3;
        DecodeOptions options = decode_options(0, 0);
        options.extended = true;
        options.threads = threads;
        options.rows = stop_at_third;
        options.tuning = tuning;
        EXPECT_EQ(decode_jpeg_file(files[0].c_str(), options), 0u) << "threads " << threads;
        EXPECT_EQ(calls_left, 0) << "threads " << threads;
    }
    for (const std::string& path : files) std::remove(path.c_str());
}

// A caller that answers a progress call with false ends the decode there,
// on one thread and on the workers alike: no picture, no further call, and no
// block left behind.
TEST(ParallelDecoding, ACallerThatStopsTheDecodeGetsNoMoreRows) {
    ParallelLimits limits(4u << 20, 1500u);
    static int calls_left;
    static int calls;
    auto stop_at_third = [](void*, int, int) {
        ++calls;
        return --calls_left > 0;
    };
    for (const std::string& path : {kWithRestarts[0], kWithoutRestarts[0]})
        for (int threads : {1, 5}) {
            calls_left = 3;
            calls = 0;
            const int globals = live_global_blocks();
            DecodeOptions options = decode_options(0, 0);
            options.threads = threads;
            options.rows = stop_at_third;
            options.tuning = tuning;
            EXPECT_EQ(decode_jpeg_file(path.c_str(), options), 0u) << path << " threads " << threads;
            EXPECT_EQ(calls, 3) << path << " threads " << threads;
            EXPECT_EQ(live_global_blocks(), globals) << path << " threads " << threads;
        }
}

// Batches from a few bytes (an interval rarely fits, so the workers do
// little and the hand-over is exercised at every interval) to the whole file.
TEST(ParallelDecoding, BatchBoundariesFallEverywhere) {
    for (const std::string& path : kWithRestarts)
        for (uint32_t batch : {16u, 97u, 250u, 1000u, 4099u, 65536u}) {
            ParallelLimits limits(batch);
            expect_same(path, 0, 0, path + " batch " + std::to_string(batch));
            if (batch >= 4099) {
                EXPECT_GT(intervals_from_workers(), 0u) << path << " batch " << batch;
            }
            expect_same(path, 1, 1, path + " grey half, batch " + std::to_string(batch));
        }
}

// Chunks from a few bytes (the decodings rarely meet, so the hand-over is
// exercised at every chunk) to a few kilobytes, with batches that end
// inside the scan.
TEST(ParallelDecoding, ChunkBoundariesFallEverywhere) {
    for (const std::string& path : kWithoutRestarts)
        for (uint32_t chunk : {16u, 61u, 250u, 1000u, 2999u, 8192u}) {
            ParallelLimits limits(chunk == 2999 ? 20000u : 4u << 20, chunk);
            const std::string what = path + " chunk " + std::to_string(chunk);
            expect_same(path, 0, 0, what);
            if (chunk >= 1000) {
                EXPECT_GT(chunks_from_workers(), 0u) << what;
            }
            expect_same(path, 1, 1, what + " grey half");
        }
}

// A chunk's verified start can fall inside a stuffed byte (the 00 of FF 00,
// which the reader takes as 0xFF), though never in the photos here, whose
// MCUs all end in an end-of-block code. In this grey picture every block ends
// with a last coefficient of 255 (value bits 1111 1111) and starts with a DC
// difference of 64 to 127 or -64 to -127 (code 11110); the first block is 4 bits out of
// step with whole bytes and the others are whole bytes long, so every MCU
// after the first starts halfway into a stuffed byte, and so does every
// chunk the workers join.
TEST(ParallelDecoding, ChunksJoinedInsideStuffedBytes) {
    const HuffmanEncoder dc = huffman_encoder(kDcLuminance);
    const HuffmanEncoder ac = huffman_encoder(kAcLuminance);
    auto block = [](int16_t dc_value, int16_t first_ac) {
        Coefficients c = from_zigzag({dc_value, first_ac});
        c.natural[63] = 255;  // zigzag position 63 is natural 63
        return c;
    };
    auto bits_mod_8 = [&](int16_t first_ac) {
        BitWriter out;
        int16_t pred = 0;
        encode_block(out, block(100, first_ac), pred, dc, ac);
        return out.pending_bits;
    };
    int16_t whole = 1, half_step = 1;  // first AC coefficients giving 0 and 4 bits over whole bytes
    while (bits_mod_8(whole) != 0) ASSERT_LT(++whole, 2000);
    while (bits_mod_8(half_step) != 4) ASSERT_LT(++half_step, 2000);
    std::vector<Mcu> mcus;
    // Differences of 64 to 127 all have the same code and length; varied, so
    // that the stream is not periodic.
    for (int i = 0; i < 64 * 48; ++i)
        mcus.push_back({block(static_cast<int16_t>(i % 2 ? 0 : 64 + i * 37 % 64), i ? whole : half_step)});
    const Bytes data = encode_scan(standard_coding({1}), mcus);
    TempFile file(picture_start().sof0(512, 384, grey_frame()).sos(grey_scan()).raw(data).eoi().bytes);
    // A stream this regular does not always fall into step within a chunk's
    // head, but some of these sizes join long runs of chunks. (A chunk that
    // read its first byte wrong would fail its check and hand over to the
    // sequential decoder at once: the picture would be right, the run short.)
    uint32_t joined = 0;
    for (uint32_t chunk : {700u, 1000u, 1500u, 2000u, 3000u, 4099u}) {
        ParallelLimits limits(4u << 20, chunk);
        for (const Options& o : kOptionSets) expect_same(file.path, o.grey, o.half, "chunk " + std::to_string(chunk));
        joined += chunks_from_workers();
    }
    EXPECT_GT(joined, 10u);
}

// A corrupt variant decoded on one thread and on three workers under option
// set v % 6: the same bitmap, message, progress calls and title.
struct Variant {
    bool failed;        // no picture
    bool from_workers;  // chunks of a scan without markers came from the workers
};
Variant decode_variant(const Bytes& bytes, int v, const std::string& what) {
    TempFile file(bytes);
    const Options& o = kOptionSets[v % 6];
    Result one = decode_with(file.path, o.grey, o.half, 1);
    Result many = decode_with(file.path, o.grey, o.half, 3);
    EXPECT_EQ(one.message, many.message) << what;
    EXPECT_EQ(one.progress, many.progress) << what;
    EXPECT_EQ(one.title, many.title) << what;
    EXPECT_TRUE(one.image == many.image) << what;
    return {one.image.empty(), chunks_from_workers() > 0};
}

// Corrupt variants: a byte changed (often inside the entropy-coded data), an
// RST code changed, a byte removed, a marker put in, the file cut short.
TEST(ParallelDecoding, CorruptVariantsGiveTheSequentialMessage) {
    std::mt19937 rng(16);
    int failures_seen = 0;
    for (const std::string& path : kWithRestarts) {
        const Bytes original = read_file(path);
        ASSERT_FALSE(original.empty()) << path;
        std::vector<size_t> restarts;
        for (size_t i = 0; i + 1 < original.size(); ++i)
            if (original[i] == 0xFF && original[i + 1] >= 0xD0 && original[i + 1] <= 0xD7) restarts.push_back(i + 1);
        ASSERT_FALSE(restarts.empty()) << path;
        for (int v = 0; v < 350; ++v) {
            ParallelLimits limits(v % 3 == 0 ? 1000u : 4u << 20);
            Bytes b = original;
            std::uniform_int_distribution<size_t> at(original.size() / 8, original.size() - 3);
            std::uniform_int_distribution<int> byte(0, 255);
            std::string what;
            switch (v % 5) {
                case 0: {
                    size_t i = at(rng);
                    b[i] = static_cast<uint8_t>(byte(rng));
                    what = "byte " + std::to_string(i) + " changed";
                    break;
                }
                case 1: {
                    size_t i = restarts[std::uniform_int_distribution<size_t>(0, restarts.size() - 1)(rng)];
                    b[i] = static_cast<uint8_t>(0xD0 + (b[i] + 1 + byte(rng) % 7) % 8);
                    what = "RST code at " + std::to_string(i) + " changed";
                    break;
                }
                case 2: {
                    size_t i = at(rng);
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
                    what = "byte " + std::to_string(i) + " removed";
                    break;
                }
                case 3: {
                    size_t i = at(rng);
                    const uint8_t codes[] = {0xD9, 0xC4, 0xD0, 0x00, 0xFF, 0xDC};
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(i), {0xFF, codes[byte(rng) % 6]});
                    what = "marker put in at " + std::to_string(i);
                    break;
                }
                default: {
                    size_t n = at(rng);
                    b.resize(n);
                    what = "cut at " + std::to_string(n);
                }
            }
            const Variant outcome = decode_variant(b, v, path + ": " + what);
            if (testing::Test::HasFailure()) return;
            failures_seen += outcome.failed;
        }
    }
    EXPECT_GT(failures_seen, 100);  // the variants do reach the messages
}

// The same for scans without markers, in small chunks so that a change falls
// before, inside and after the places where chunks meet: a byte changed, a
// bit flipped, a byte removed, a marker put in, the file cut short.
TEST(ParallelDecoding, CorruptVariantsWithoutMarkersGiveTheSequentialMessage) {
    std::mt19937 rng(17);
    int failures_seen = 0;
    int from_workers = 0;
    for (const std::string& path : kWithoutRestarts) {
        const Bytes original = read_file(path);
        ASSERT_FALSE(original.empty()) << path;
        for (int v = 0; v < 250; ++v) {
            ParallelLimits limits(v % 4 == 0 ? 3000u : 4u << 20, 600u + 97u * static_cast<uint32_t>(v % 7));
            Bytes b = original;
            std::uniform_int_distribution<size_t> at(original.size() / 8, original.size() - 3);
            std::uniform_int_distribution<int> byte(0, 255);
            std::string what;
            size_t i = at(rng);
            switch (v % 5) {
                case 0:
                    b[i] = static_cast<uint8_t>(byte(rng));
                    what = "byte " + std::to_string(i) + " changed";
                    break;
                case 1:
                    b[i] = static_cast<uint8_t>(b[i] ^ (1u << (byte(rng) % 8)));
                    what = "a bit of byte " + std::to_string(i) + " flipped";
                    break;
                case 2:
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
                    what = "byte " + std::to_string(i) + " removed";
                    break;
                case 3: {
                    const uint8_t codes[] = {0xD9, 0xC4, 0xD3, 0x00, 0xFF, 0xDC};
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(i), {0xFF, codes[byte(rng) % 6]});
                    what = "marker put in at " + std::to_string(i);
                    break;
                }
                default:
                    b.resize(i);
                    what = "cut at " + std::to_string(i);
            }
            const Variant outcome = decode_variant(b, v, path + ": " + what);
            if (testing::Test::HasFailure()) return;
            failures_seen += outcome.failed;
            from_workers += outcome.from_workers;
        }
    }
    EXPECT_GT(failures_seen, 100);  // the variants do reach the messages
    EXPECT_GT(from_workers, 500);   // and the workers do take part
}

// taskset and cgroup limits reach the process as its affinity mask.
TEST(ParallelDecoding, ThePoolCountsTheProcessorsOfTheAffinityMask) {
    ParallelLimits limits(4u << 20);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable_processors(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_processors(), 1);
    // One processor: the picture is still decoded, on this thread alone.
    Result alone = decode_with(kWithRestarts[0], 0, 0, 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(intervals_from_workers(), 0u);
    EXPECT_TRUE(alone == decode_with(kWithRestarts[0], 0, 0, 1));
}

}  // namespace
