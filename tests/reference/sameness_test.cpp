// The decoder's fast forms against their plain forms and independent
// definitions: the unrolled and vector transforms against the recursive ones,
// the word-at-a-time bit reader against the bitwise one, the colour lookups
// against the clamp-and-index rule, the vector output routines against the
// plain ones. Where the input space is small it is covered whole; elsewhere
// with many random and corrupt inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "blocks/product.h"
#include "core/errors.h"
#include "output/bitmap.h"
#include "output/routines.h"
#include "output/ycc.h"
#include "platform/memory.h"
#include "stream/byte_input.h"
#include "decoder/decoder.h"
#include "tests/reference/reference.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "blocks/entropy.h"
#include "blocks/idct.h"

namespace {

// Coefficients as they reach the transforms: mostly small, some of every
// magnitude, so that the saturated product entries and the wrap-arounds are
// reached as well as the ordinary values.
CoefBlock random_block(std::mt19937& rng) {
    CoefBlock b{};
    std::uniform_int_distribution<int> any(-32768, 32767), small(-300, 300), pick(0, 9);
    for (int k = 0; k < 64; ++k) {
        int kind = pick(rng);
        b.v[k] = static_cast<int16_t>(kind < 5 ? 0 : kind < 9 ? small(rng) : any(rng));
    }
    return b;
}

}  // namespace

namespace {

// A fast transform of one block, or of two at once, and its reference form.
struct TransformForm {
    const char* name;
    void (*one)(CoefBlock*);
    void (*two)(CoefBlock*, CoefBlock*);
    void (*reference)(CoefBlock*);
    bool available;
};

}  // namespace

TEST(Sameness, UnrolledTransformsMatchTheRecursiveOnes) {
    const TransformForm forms[] = {
        {"full", idct_full, nullptr, reference_idct_full, true},
        {"full, scalar", idct_full_scalar, nullptr, reference_idct_full, true},
        {"pair", nullptr, idct_full_pair, reference_idct_full, pair_idct_available()},
        {"half", idct_half_scalar, nullptr, reference_idct_half, true},
        {"half, vector", idct_half_vector, nullptr, reference_idct_half, vector_idct_available()},
        {"half pair", nullptr, idct_half_pair, reference_idct_half, pair_idct_available()},
    };
    std::mt19937 rng(1234);
    for (int n = 0; n < 300000; ++n) {
        const CoefBlock in = random_block(rng);
        for (const TransformForm& form : forms) {
            if (!form.available) continue;
            CoefBlock fast = in, slow = in;
            form.reference(&slow);
            if (form.one) {
                form.one(&fast);
                ASSERT_EQ(0, std::memcmp(fast.v, slow.v, sizeof fast.v)) << form.name << ", block " << n;
                continue;
            }
            CoefBlock second = random_block(rng), second_slow = second;
            form.reference(&second_slow);
            form.two(&fast, &second);
            ASSERT_EQ(0, std::memcmp(fast.v, slow.v, sizeof fast.v)) << form.name << ", first, block " << n;
            ASSERT_EQ(0, std::memcmp(second.v, second_slow.v, sizeof second.v)) << form.name << ", second, block " << n;
        }
    }
}

TEST(Sameness, ChannelLookupsMatchClampAndIndexForEverySum) {
    uint16_t red_index[256], green_index[256], blue_index[256];
    for (int v = 0; v < 256; ++v) {
        red_index[v] = static_cast<uint16_t>(40 * (6 * v / 256));
        green_index[v] = static_cast<uint16_t>(5 * (v >> 5));
        blue_index[v] = static_cast<uint16_t>(5 * v / 256);
    }
    for (int sum = 0; sum < 65536; ++sum) {
        int16_t shifted = static_cast<int16_t>(static_cast<int16_t>(sum) >> 6);
        int clamped = (shifted & 0xFF00) ? (shifted < 0 ? 0 : 255) : shifted;
        int at = static_cast<uint16_t>(sum) >> 6;
        ASSERT_EQ(channel_lookups.red[at], red_index[clamped]) << sum;
        ASSERT_EQ(channel_lookups.green[at], green_index[clamped]) << sum;
        ASSERT_EQ(channel_lookups.blue[at], blue_index[clamped]) << sum;
    }
}

namespace {

std::string decode_digest(const std::string& path, uint8_t grey, uint8_t half, bool word_reader) {
    DecodeOptions options = decode_options(grey, half);
    options.tuning.word_reader = word_reader;
    HGLOBAL image = decode_jpeg_file(path.c_str(), options);
    if (!image) return std::string("failed: ") + decoder_error_text();
    const auto* bits = static_cast<const unsigned char*>(GlobalLock(image));
    std::string bytes(reinterpret_cast<const char*>(bits), GlobalSize(image));
    GlobalUnlock(image);
    GlobalFree(image);
    return bytes;
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Every fixture, and many corrupted copies of some (bytes changed, 0xFF and
// markers planted in the scan, cut short), decoded with the word-at-a-time
// reader and with the bitwise one: the same bitmap or the same message.
TEST(Sameness, FastBitReaderMatchesTheBitwiseOne) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("tests/golden/files"))
        if (e.path().extension() == ".jpg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    // One scratch file per process: test runs of several build trees may overlap.
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("winkvt-sameness-" + std::to_string(getpid()) + ".jpg")).string();
    std::mt19937 rng(99);
    const unsigned char planted[] = {0xFF, 0x00, 0xD0, 0xD9, 0xDC, 0xC4, 0x80, 0x01};
    int compared = 0;
    for (const std::string& path : files) {
        std::vector<unsigned char> original = read_file(path);
        int variants = original.size() < 40000 ? 25 : 3;
        for (int v = 0; v <= variants; ++v) {
            std::vector<unsigned char> data = original;
            if (v > 0) {
                std::uniform_int_distribution<size_t> where(data.size() / 8, data.size() - 1);
                int changes = 1 + v % 4;
                for (int c = 0; c < changes; ++c) {
                    size_t p = where(rng);
                    data[p] = v % 3 == 0 ? planted[rng() % sizeof planted] : static_cast<unsigned char>(rng());
                }
                if (v % 5 == 0) data.resize(where(rng));
            }
            { std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size()); }
            for (uint8_t half : {0, 1}) {
                uint8_t grey = static_cast<uint8_t>(v % 2);
                std::string slow = decode_digest(scratch, grey, half, false);
                std::string fast = decode_digest(scratch, grey, half, true);
                ASSERT_EQ(fast == slow, true) << path << " variant " << v << " half " << int(half) << ": "
                                              << (fast.rfind("failed", 0) == 0 ? fast : "bitmap") << " vs "
                                              << (slow.rfind("failed", 0) == 0 ? slow : "bitmap");
                ++compared;
            }
        }
    }
    std::remove(scratch.c_str());
    EXPECT_GT(compared, 1000);
}

namespace {

// Blocks whose codes and values are mostly 1 bits, so that the scan is dense
// with 0xFF data bytes (each followed by its stuffed 0x00).
std::vector<Mcu> ones_heavy_mcus(std::mt19937& rng, int count, int blocks) {
    std::uniform_int_distribution<int> size(1, 10), pick(0, 3);
    std::vector<Mcu> mcus(count, Mcu(blocks));
    for (Mcu& mcu : mcus)
        for (Coefficients& b : mcu) {
            b.natural[0] = static_cast<int16_t>((1 << size(rng)) - 1);
            for (int z = 1; z < 64; ++z)
                if (pick(rng) != 0) b.natural[kZigzagToNatural[z]] = static_cast<int16_t>((1 << size(rng)) - 1);
        }
    return mcus;
}

struct StuffedStream {
    const char* name;
    std::vector<FrameComponent> frame;
    uint16_t width, height;
    int mcus;
    uint16_t restart_interval;
};

}  // namespace

// The word-at-a-time reader takes stuffed pairs inside its window. Streams
// thick with them, shifted byte by byte against the 1000-byte refills (so
// that pairs straddle them), with markers planted in place of the stuffing
// zeros and cuts just around the pairs: the same bitmap or message as the
// bitwise reader every time.
TEST(Sameness, FastBitReaderMatchesTheBitwiseOneAcrossStuffing) {
    const StuffedStream streams[] = {
        {"grey", grey_frame(), 128, 64, 128, 0},
        {"411 with restarts", colour_frame(2, 2), 64, 64, 16, 3},
    };
    const uint8_t planted[] = {0xD0, 0xD9, 0xDC, 0xC4, 0xFF, 0x01};
    std::mt19937 rng(7);
    int straddling = 0, compared = 0;
    for (const StuffedStream& s : streams) {
        std::vector<int> counts = mcu_block_counts(s.frame);
        int blocks = 0;
        for (int c : counts) blocks += c;
        Bytes scan = encode_scan(standard_coding(counts), ones_heavy_mcus(rng, s.mcus, blocks), s.restart_interval);
        for (int shift = 0; shift < 12; ++shift) {
            JpegBuilder jpeg = picture_start();
            jpeg.com(std::string(static_cast<size_t>(shift), 'x')).sof0(s.width, s.height, s.frame);
            if (s.restart_interval) jpeg.dri(s.restart_interval);
            jpeg.sos(s.frame.size() == 1 ? grey_scan() : colour_scan());
            const size_t scan_start = jpeg.bytes.size();
            jpeg.raw(scan).eoi();
            std::vector<size_t> pairs;  // positions of the stuffing zeros
            for (size_t i = scan_start; i + 1 < jpeg.bytes.size(); ++i)
                if (jpeg.bytes[i] == 0xFF && jpeg.bytes[i + 1] == 0x00) pairs.push_back(i + 1);
            ASSERT_GT(pairs.size(), 100u) << s.name;
            for (size_t at : pairs) straddling += at % kInputBufferSize == 0;

            std::vector<Bytes> variants{jpeg.bytes};
            for (int v = 0; v < 24; ++v) {
                size_t at = pairs[rng() % pairs.size()];
                Bytes planted_copy = jpeg.bytes;
                planted_copy[at] = planted[v % sizeof planted];
                variants.push_back(planted_copy);
                Bytes cut = jpeg.bytes;
                cut.resize(at - 1 + v % 3);  // before the 0xFF, between the two, after the zero
                variants.push_back(cut);
            }
            for (const Bytes& bytes : variants) {
                TempFile file(bytes, "stuffed.jpg");
                for (uint8_t half : {0, 1}) {
                    std::string slow = decode_digest(file.path, 0, half, false);
                    std::string fast = decode_digest(file.path, 0, half, true);
                    ASSERT_EQ(fast == slow, true) << s.name << " shift " << shift << " half " << int(half) << ": "
                                                  << (fast.rfind("failed", 0) == 0 ? fast : "bitmap") << " vs "
                                                  << (slow.rfind("failed", 0) == 0 ? slow : "bitmap");
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(straddling, 0);  // some pair had its zero at the start of a refill
    EXPECT_GT(compared, 1000);
}

namespace {

struct ColourRoutine {
    const char* name;
    OutputRoutine routine;
    int blocks;  // in one MCU
    int width, height;  // of the MCU in pixels
    bool half;
};

const ColourRoutine kColourRoutines[] = {
    {"444", output_444, 3, 8, 8, false},
    {"422", output_422, 4, 16, 8, false},
    {"411", output_411, 6, 16, 16, false},
    {"444 half", output_444_half, 3, 4, 4, true},
    {"422 half", output_422_half, 4, 8, 4, true},
    {"411 half", output_411_half, 6, 8, 8, true},
};

// The output set up as the decoder sets it up, for a frame of the components
// that is width x height after any halving; the routines are then handed a
// bitmap of the caller's, with no progress calls.
void set_up_output_for(uint16_t width, uint16_t height, const std::vector<FrameComponent>& components, bool half) {
    start_messages("scene.jpg");
    const int scale = half ? 2 : 1;
    const Bytes sof0 = JpegBuilder().sof0(static_cast<uint16_t>(scale * width), static_cast<uint16_t>(scale * height), components).bytes;
    ASSERT_EQ(read_segments(sof0), 0) << decoder_error_text();
    ASSERT_EQ(setup_output(half ? SizeMode::half : SizeMode::full, nullptr, nullptr), 0) << decoder_error_text();
    free_output_image();
}

// A colour frame of the routine's layout, 16 pixels wide (the stride of the
// bitmap run_routine writes) and one MCU high.
void set_up_routine(const ColourRoutine& r) {
    const int scale = r.half ? 2 : 1;
    set_up_output_for(16, static_cast<uint16_t>(r.height),
                      colour_frame(static_cast<uint8_t>(scale * r.width / 8), static_cast<uint8_t>(scale * r.height / 8)),
                      r.half);
}

// One MCU written at the picture's origin by a routine in the plain or the
// vector forms; the bitmap and the blocks afterwards (the routines convert in
// place).
std::vector<int16_t> run_routine(const ColourRoutine& r, bool plain, std::vector<CoefBlock> blocks) {
    std::vector<uint8_t> bitmap(16 * 16, 0);
    place_output(0, 0);
    use_plain_forms(plain);
    r.routine(bitmap.data(), blocks.data());
    use_plain_forms(false);
    std::vector<int16_t> result(bitmap.begin(), bitmap.end());
    for (const CoefBlock& b : blocks) result.insert(result.end(), b.v, b.v + 64);
    return result;
}

// The steps of the output routines in each form there is.
std::vector<const OutputKernels*> output_forms() {
    std::vector<const OutputKernels*> forms{&plain_output_kernels};
    if (vector_output_kernels) forms.push_back(vector_output_kernels);
    return forms;
}

}  // namespace

TEST(Sameness, VectorColourRoutinesMatchThePlainOnes) {
    if (!vector_output_kernels) GTEST_SKIP() << "no vector forms in this build";
    // The comparison means something only if the switch reaches the routines.
    use_plain_forms(true);
    ASSERT_EQ(&output_kernels(), &plain_output_kernels);
    use_plain_forms(false);
    ASSERT_EQ(&output_kernels(), vector_output_kernels);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> usual(-140, 140), any(-32768, 32767), pick(0, 15);
    for (const ColourRoutine& r : kColourRoutines) {
        set_up_routine(r);
        for (int n = 0; n < 20000; ++n) {
            std::vector<CoefBlock> blocks(static_cast<size_t>(r.blocks));
            for (CoefBlock& b : blocks)
                for (int16_t& s : b.v) s = static_cast<int16_t>(pick(rng) == 0 ? any(rng) : usual(rng));
            ASSERT_EQ(run_routine(r, false, blocks), run_routine(r, true, blocks)) << r.name << " MCU " << n;
        }
    }
}

TEST(Sameness, GreyMappingMatchesThePlainRuleForEverySample) {
    for (const OutputKernels* form : output_forms()) {
        for (int base = -32768; base <= 32767; base += 64) {
            CoefBlock b;
            for (int k = 0; k < 64; ++k) b.v[k] = static_cast<int16_t>(base + k);
            form->grey_map_block(&b);
            for (int k = 0; k < 64; ++k) {
                int16_t v = static_cast<int16_t>(static_cast<int16_t>(base + k) + 128);
                if (v & 0xFF00) v = v < 0 ? 0 : 255;
                ASSERT_EQ(b.v[k], v >> 1) << base + k;
            }
        }
    }
}

TEST(Sameness, WholeBlockWritesCopyTheLowBytes) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (const OutputKernels* form : output_forms()) {
        for (int size : {8, 4}) {
            set_up_output_for(static_cast<uint16_t>(size), static_cast<uint16_t>(size), grey_frame(), false);
            for (int n = 0; n < 1000; ++n) {
                CoefBlock b;
                for (int16_t& v : b.v) v = static_cast<int16_t>(any(rng));
                uint8_t bitmap[64] = {};
                if (size == 8) form->write_block(bitmap, &b, 0, 0);
                else form->write_block_half(bitmap, &b, 0, 0);
                for (int i = 0; i < size; ++i)
                    for (int j = 0; j < size; ++j)
                        ASSERT_EQ(bitmap[(size - 1 - i) * size + j], static_cast<uint8_t>(b.v[8 * i + j])) << size;
            }
        }
    }
}
