// The decoder's hot parts timed one by one: entropy decoding of a whole scan
// (with the word-at-a-time and the bitwise reader), the inverse transforms
// (with each form of the full-size one), and the eight output routines (with
// their vector and their plain steps). Every part runs on data taken from the
// sample pictures, so that the mix of short and long codes, DC-only and busy
// blocks, and clamped colours is a photo's.
//
// The front end is run once per picture by decode_jpeg_file, which leaves
// the tables, the frame and the block buffer set up in the decoder's state;
// the parts are then called directly on that state.
//
//   build-bench/winkvt-bench [--benchmark_filter=idct] [PICTURE...]
//
// Pictures named after the options (bench/run.sh keeps its own in
// build-bench/pictures) get entropy cases of their own beside the samples'.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/product.h"
#include "platform/memory.h"
#include "blocks/block_state.h"
#include "core/errors.h"
#include "output/output_state.h"
#include "stream/frame.h"
#include "stream/tables.h"
#include "decoder/decoder.h"
#include "core/forms.h"
#include "blocks/entropy.h"
#include "blocks/idct.h"
#include "blocks/mcu.h"
#include "output/bitmap.h"
#include "output/routines.h"
#include "stream/byte_input.h"

namespace {

std::string sample(const std::string& name) {
    return name.find('/') == std::string::npos ? std::string(WINKVT_SAMPLES) + "/" + name : name;
}

// The picture's scan, ready to be decoded from its first entropy-coded byte.
struct Scan {
    long data_offset = 0;
    long data_bytes = 0;
};

// Decodes the picture once (half: 0 or 1) so that the decoder's state holds
// its tables and frame, and finds where its (only) scan's data starts.
Scan open_scan(const std::string& path, uint8_t half, uint8_t grey = 0) {
    DecodeOptions options;
    options.grey = grey != 0;
    options.size = size_mode_of(half);
    HGLOBAL image = decode_jpeg_file(path.c_str(), options);
    if (!image) {
        std::fprintf(stderr, "winkvt-bench: %s", decoder_error_text());
        std::exit(1);
    }
    GlobalFree(image);
    Scan scan;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    if (open_input(path.c_str()) != 0) {
        std::fprintf(stderr, "winkvt-bench: %s", decoder_error_text());
        std::exit(1);
    }
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            scan.data_offset = static_cast<long>(i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]));
            break;
        }
    }
    scan.data_bytes = static_cast<long>(bytes.size()) - scan.data_offset;
    return scan;
}

void start_scan(const Scan& scan) {
    seek_input(scan.data_offset);
    clear_error();
    start_interval();
}

// ---- entropy decoding ----

// Every block of the scan through the Huffman tables, DC prediction and
// zigzag order, without dequantisation or transform. With grey, as the grey
// option decodes a colour picture: the colour blocks only read past.
void bm_entropy(benchmark::State& state, const std::string& name, bool fast, uint8_t grey) {
    Scan scan = open_scan(sample(name), 0, grey);
    set_block_mode(BlockMode::coefficients);
    use_word_reader(fast);
    for (auto _ : state) {
        start_scan(scan);
        for (uint32_t i = 0; i < frame_state.mcu_count; ++i) decode_mcu();
        benchmark::DoNotOptimize(block_state.mcu_blocks[0].v[0]);
    }
    if (error_state.flag) state.SkipWithError(decoder_error_text());
    use_word_reader(true);
    close_input();
    set_block_mode(BlockMode::output);
    state.SetItemsProcessed(state.iterations() * frame_state.mcu_count * frame_state.blocks_in_mcu);
    state.SetBytesProcessed(state.iterations() * scan.data_bytes);
    state.counters["blocks"] = static_cast<double>(frame_state.mcu_count * frame_state.blocks_in_mcu);
}

// ---- inverse transforms ----

// The dequantised coefficient blocks of a picture that have any AC
// coefficient: the blocks the decoder transforms (the others it fills).
std::vector<CoefBlock> busy_blocks(const char* name) {
    Scan scan = open_scan(sample(name), 0);
    set_block_mode(BlockMode::coefficients);
    start_scan(scan);
    std::vector<CoefBlock> blocks;
    for (uint32_t i = 0; i < frame_state.mcu_count; ++i) {
        decode_mcu();
        int b = 0;
        for (int pos = 0; pos < scan_state.scan_component_count; ++pos) {
            const ComponentSpec& c = frame_state.components[scan_state.scan_components[pos]];
            const uint16_t* q = table_state.quant_tables[c.quant_selector].value;
            for (int n = 0; n < c.blocks_per_mcu; ++n, ++b) {
                CoefBlock block = block_state.mcu_blocks[b];
                bool any_ac = false;
                for (int k = 1; k < 64; ++k) any_ac = any_ac || block.v[k] != 0;
                if (!any_ac) continue;
                for (int k = 0; k < 64; ++k)
                    block.v[k] = static_cast<int16_t>(static_cast<uint16_t>(block.v[k] * q[k]));
                blocks.push_back(block);
            }
        }
    }
    close_input();
    set_block_mode(BlockMode::output);
    return blocks;
}

const std::vector<CoefBlock>& transform_input() {
    static const std::vector<CoefBlock> blocks = busy_blocks("colour-444.jpg");
    return blocks;
}

// Each block is copied into place first, as the transforms work in place.
void bm_idct(benchmark::State& state, void (*idct)(CoefBlock*)) {
    const std::vector<CoefBlock>& blocks = transform_input();
    CoefBlock work;
    size_t i = 0;
    for (auto _ : state) {
        work = blocks[i];
        idct(&work);
        benchmark::DoNotOptimize(work);
        if (++i == blocks.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// Two blocks per call; items are blocks.
void bm_idct_pair(benchmark::State& state, void (*pair)(CoefBlock*, CoefBlock*)) {
    const std::vector<CoefBlock>& blocks = transform_input();
    CoefBlock work[2];
    size_t i = 0;
    for (auto _ : state) {
        work[0] = blocks[i];
        work[1] = blocks[i + 1];
        pair(&work[0], &work[1]);
        benchmark::DoNotOptimize(work);
        i += 2;
        if (i + 1 >= blocks.size()) i = 0;
    }
    state.SetItemsProcessed(2 * state.iterations());
}

// ---- output routines ----

struct OutputCase {
    const char* name;
    const char* picture;
    uint8_t half;
    OutputRoutine routine;
};

const OutputCase kOutputCases[] = {
    {"output_grey", "grey.jpg", 0, output_grey},
    {"output_444", "colour-444.jpg", 0, output_444},
    {"output_422", "colour-422.jpg", 0, output_422},
    {"output_411", "colour-411.jpg", 0, output_411},
    {"output_grey_half", "grey.jpg", 1, output_grey_half},
    {"output_444_half", "colour-444.jpg", 1, output_444_half},
    {"output_422_half", "colour-422.jpg", 1, output_422_half},
    {"output_411_half", "colour-411.jpg", 1, output_411_half},
};

// One MCU at a time, each taken from the picture's transformed MCUs in turn
// and copied into a buffer first (the routines convert in place),
// written along the top MCU row of a bitmap of the picture's size.
void bm_output(benchmark::State& state, const OutputCase& c, bool plain) {
    Scan scan = open_scan(sample(c.picture), c.half);
    start_scan(scan);
    const size_t mcu_bytes = frame_state.blocks_in_mcu * sizeof(CoefBlock);
    std::vector<CoefBlock> mcus;
    for (uint32_t i = 0; i < frame_state.mcu_count; ++i) {
        decode_mcu();
        mcus.insert(mcus.end(), block_state.mcu_blocks, block_state.mcu_blocks + frame_state.blocks_in_mcu);
    }
    close_input();

    std::vector<uint8_t> bitmap(static_cast<size_t>(output_state.row_stride) * output_state.output_height);
    const int mcu_height = (frame_state.layout == kLayout411 ? 16 : 8) >> (c.half ? 1 : 0);
    const int mcu_width = (frame_state.layout == kLayout411 || frame_state.layout == kLayout422 ? 16 : 8) >> (c.half ? 1 : 0);
    const int32_t top = output_state.output_height - mcu_height;
    const int32_t per_row = output_state.padded_width / mcu_width;
    std::vector<CoefBlock> work(frame_state.blocks_in_mcu);
    size_t i = 0;
    use_plain_forms(plain);
    for (auto _ : state) {
        std::memcpy(work.data(), &mcus[i * frame_state.blocks_in_mcu], mcu_bytes);
        place_output(static_cast<int32_t>(i % per_row) * mcu_width, top);
        c.routine(bitmap.data(), work.data());
        if (++i == frame_state.mcu_count) i = 0;
    }
    use_plain_forms(false);
    benchmark::DoNotOptimize(bitmap.data());
    state.SetItemsProcessed(state.iterations() * mcu_width * mcu_height);  // pixels
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> pictures = {"grey.jpg", "colour-411.jpg", "colour-444.jpg"};
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') return benchmark::ReportUnrecognizedArguments(argc, argv) ? 1 : 0;
        pictures.push_back(argv[i]);
    }
    for (const std::string& name : pictures) {
        benchmark::RegisterBenchmark(("entropy/" + name).c_str(), bm_entropy, name, true, 0);
        benchmark::RegisterBenchmark(("entropy_bitwise/" + name).c_str(), bm_entropy, name, false, 0);
        if (name != "grey.jpg") benchmark::RegisterBenchmark(("entropy/grey/" + name).c_str(), bm_entropy, name, true, 1);
    }
    // idct_full is what the decoder calls; the forms behind it one by one.
    benchmark::RegisterBenchmark("idct_full", bm_idct, idct_full);
    benchmark::RegisterBenchmark("idct_full_scalar", bm_idct, idct_full_scalar);
    if (vector_idct_available()) benchmark::RegisterBenchmark("idct_full_vector", bm_idct, idct_full_vector);
    if (pair_idct_available()) benchmark::RegisterBenchmark("idct_full_pair", bm_idct_pair, idct_full_pair);
    benchmark::RegisterBenchmark("idct_half", bm_idct, idct_half);
    benchmark::RegisterBenchmark("idct_half_scalar", bm_idct, idct_half_scalar);
    if (vector_idct_available()) benchmark::RegisterBenchmark("idct_half_vector", bm_idct, idct_half_vector);
    if (pair_idct_available()) benchmark::RegisterBenchmark("idct_half_pair", bm_idct_pair, idct_half_pair);
    // Each output routine with its vector steps and with the plain ones.
    for (const OutputCase& c : kOutputCases) {
        benchmark::RegisterBenchmark(c.name, bm_output, c, false);
        benchmark::RegisterBenchmark((std::string(c.name) + "/plain").c_str(), bm_output, c, true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
