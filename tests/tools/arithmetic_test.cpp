// Arithmetic-coded files, decoded in the extended mode, against their
// Huffman-coded rewrites decoded as baseline files: jpegtran -copy none
// rewrites an arithmetic-coded file (SOF9, or progressive SOF10) as a
// sequential baseline file with the very same coefficients, so the two must
// show the same bitmap and title under every option set. The files are made
// here by cjpeg and jpegtran, in every layout, at odd sizes, with and
// without restart markers, from plain and progressive coding and from scan
// scripts that refine the DC and split the AC into odd bands.
//
// The conditioning Debian's tools never write (DAC values other than the
// defaults) comes from the tests' own arithmetic encoder, whose streams are
// checked against the same coefficients coded with Huffman codes, and
// against jpegtran's own decoding of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/arithmetic_encoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/tools/rewrites.h"
#include "tests/tools/tool_harness.h"

namespace {

using tools_test::RunResult;
using tools_test::TempDir;
using tools_test::run_program;
using tools_test::write_file;

bool has_marker(const Bytes& jpeg, uint8_t code) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return true;
    return false;
}

struct FileCase {
    std::string name;
    std::vector<std::string> sampling;  // cjpeg's options for the layout
    int width, height;
    std::vector<std::string> cjpeg;     // with -arithmetic for cjpeg's own arithmetic coding
    // When given, cjpeg writes a baseline file and jpegtran recodes it so.
    std::vector<std::string> jpegtran = {};
    std::string scans = {};  // jpegtran's -scans script
    uint8_t frame_marker = 0xC9;
};

class ArithmeticFileTest : public ::testing::TestWithParam<FileCase> {
protected:
    std::string path(const std::string& name) const { return dir_.file(name); }

    void run(std::vector<std::string> argv) {
        const RunResult r = run_program(argv, dir_.path());
        ASSERT_EQ(r.exit_code, 0) << argv[0] << " failed: " << r.err;
    }

    TempDir dir_;
};

TEST_P(ArithmeticFileTest, ShowsWhatItsHuffmanRewriteShows) {
    const FileCase& c = GetParam();
    const bool colour = c.sampling[0] != "-grayscale";
    write_file(path("source.pnm"), source_picture(c.width, c.height, colour));
    const bool recoded = !c.jpegtran.empty();
    std::vector<std::string> cjpeg = {"/usr/bin/cjpeg", "-quality", "85"};
    cjpeg.insert(cjpeg.end(), c.sampling.begin(), c.sampling.end());
    cjpeg.insert(cjpeg.end(), c.cjpeg.begin(), c.cjpeg.end());
    cjpeg.insert(cjpeg.end(), {"-outfile", recoded ? "coded.jpg" : "picture.jpg", "source.pnm"});
    ASSERT_NO_FATAL_FAILURE(run(cjpeg));
    if (recoded) {
        std::vector<std::string> jpegtran = {"/usr/bin/jpegtran"};
        jpegtran.insert(jpegtran.end(), c.jpegtran.begin(), c.jpegtran.end());
        if (!c.scans.empty()) {
            write_file(path("scans.txt"), Bytes(c.scans.begin(), c.scans.end()));
            jpegtran.insert(jpegtran.end(), {"-scans", "scans.txt"});
        }
        jpegtran.insert(jpegtran.end(), {"-outfile", "picture.jpg", "coded.jpg"});
        ASSERT_NO_FATAL_FAILURE(run(jpegtran));
    }
    ASSERT_TRUE(has_marker(tools_test::read_file(path("picture.jpg")), c.frame_marker)) << "not the frame asked for";
    ASSERT_NO_FATAL_FAILURE(run({"/usr/bin/jpegtran", "-copy", "none", "-outfile", "rewrite.jpg", "picture.jpg"}));
    expect_same_pictures(path("picture.jpg"), path("rewrite.jpg"));
}

// The DC in three steps, refined twice; the luma's AC in bands of one, eight
// and the rest, the first and last refined; each chroma in bands of its own.
const char kColourScript[] =
    "0,1,2: 0-0, 0, 2;\n"
    "0: 1-1, 0, 1;\n"
    "0: 2-9, 0, 0;\n"
    "0: 10-63, 0, 2;\n"
    "2: 1-63, 0, 1;\n"
    "1: 1-20, 0, 0;\n"
    "1: 21-63, 0, 0;\n"
    "0,1,2: 0-0, 2, 1;\n"
    "0: 10-63, 2, 1;\n"
    "0,1,2: 0-0, 1, 0;\n"
    "0: 1-1, 1, 0;\n"
    "2: 1-63, 1, 0;\n"
    "0: 10-63, 1, 0;\n";
const char kGreyScript[] =
    "0: 0-0, 0, 2;\n"
    "0: 1-1, 0, 1;\n"
    "0: 2-9, 0, 0;\n"
    "0: 63-63, 0, 0;\n"
    "0: 10-62, 0, 2;\n"
    "0: 0-0, 2, 1;\n"
    "0: 10-62, 2, 1;\n"
    "0: 1-1, 1, 0;\n"
    "0: 0-0, 1, 0;\n"
    "0: 10-62, 1, 0;\n";

std::vector<FileCase> file_cases() {
    std::vector<CjpegLayout> layouts = kCjpegLayouts;
    layouts.push_back({"440FromY2x2", {"-sample", "2x2,2x1,2x1"}});  // MCUs that the store assembles
    struct Size {
        int width, height;
        std::vector<std::string> restart;
    };
    const Size sizes[] = {{1, 1, {}}, {17, 13, {}}, {33, 9, {"-restart", "2B"}}, {100, 75, {"-restart", "1"}}};
    std::vector<FileCase> cases;
    for (const CjpegLayout& l : layouts) {
        const bool grey = l.sampling[0] == "-grayscale";
        for (const Size& s : sizes) {
            const std::string at = std::string(l.name) + "In" + std::to_string(s.width) + "x" + std::to_string(s.height) +
                                   (s.restart.empty() ? "" : "WithRestarts");
            std::vector<std::string> sequential = {"-arithmetic"}, progressive = {"-arithmetic", "-progressive"};
            sequential.insert(sequential.end(), s.restart.begin(), s.restart.end());
            progressive.insert(progressive.end(), s.restart.begin(), s.restart.end());
            cases.push_back({"Sequential" + at, l.sampling, s.width, s.height, sequential});
            cases.push_back({"Progressive" + at, l.sampling, s.width, s.height, progressive, {}, {}, 0xCA});
        }
        const std::string script = grey ? kGreyScript : kColourScript;
        cases.push_back({std::string("Script") + l.name + "In17x13", l.sampling, 17, 13, {}, {"-arithmetic"}, script, 0xCA});
        cases.push_back({std::string("Script") + l.name + "WithRestarts", l.sampling, 100, 75, {},
                         {"-arithmetic", "-restart", "3B"}, script, 0xCA});
        cases.push_back({std::string("Jpegtran") + l.name + "Progressive", l.sampling, 33, 9, {},
                         {"-arithmetic", "-progressive"}, {}, 0xCA});
        if (!grey) {
            cases.push_back({std::string("ScanPerComponent") + l.name, l.sampling, 100, 75, {}, {"-arithmetic"},
                             "0;\n2;\n1;\n"});
            cases.push_back({std::string("LumaAndCbThenCr") + l.name + "WithRestarts", l.sampling, 33, 9, {},
                             {"-arithmetic", "-restart", "1"}, "0 1;\n2;\n"});
        }
    }
    // Wide enough for the automatic size to halve it.
    cases.push_back({"Sequential411Wide", {"-sample", "2x2,1x1,1x1"}, 1201, 9, {"-arithmetic"}});
    cases.push_back({"ProgressiveGreyWide", {"-grayscale"}, 1201, 9, {"-arithmetic", "-progressive"}, {}, {}, 0xCA});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ArithmeticFileTest, ::testing::ValuesIn(file_cases()),
                         [](const auto& info) { return info.param.name; });

// Conditioning of the tests' own making: the same random coefficients coded
// arithmetically with the DAC values given, and with Huffman codes, must
// show the same; and jpegtran, decoding the arithmetic stream by itself,
// must find those coefficients too.
struct ConditioningCase {
    const char* name;
    ConditioningTables tables;  // table 0: the luma's, table 1: the chroma's
    uint16_t restart_interval;
    bool progressive;  // the DC scan, then each component's AC in two bands
};

std::vector<Mcu> random_mcus(int count, const std::vector<int>& blocks_per_mcu, std::mt19937& random) {
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<Mcu> mcus(count);
    std::vector<int> dc(blocks_per_mcu.size(), 0);
    for (Mcu& mcu : mcus) {
        for (size_t c = 0; c < blocks_per_mcu.size(); ++c) {
            for (int b = 0; b < blocks_per_mcu[c]; ++b) {
                Coefficients block;
                // Differences of every size class: zero, around the bounds, large.
                const int scale = 1 << pick(0, 9);
                dc[c] = std::max(-1000, std::min(1000, dc[c] + (pick(0, 3) == 0 ? 0 : pick(-scale, scale))));
                block.natural[0] = static_cast<int16_t>(dc[c]);
                for (int n = pick(0, 12); n > 0; --n) {
                    const int value = pick(1, 1 << pick(0, 7));
                    block.natural[kZigzagToNatural[pick(1, 63)]] = static_cast<int16_t>(pick(0, 1) ? value : -value);
                }
                mcu.push_back(block);
            }
        }
    }
    return mcus;
}

class ConditioningTest : public ::testing::TestWithParam<ConditioningCase> {};

TEST_P(ConditioningTest, DecodesTheCoefficientsCoded) {
    const ConditioningCase& c = GetParam();
    const std::vector<FrameComponent> frame = colour_frame(2, 1);
    const std::vector<int> counts = mcu_block_counts(frame);  // 2, 1, 1
    const uint16_t width = 61, height = 27;
    const int mcu_count = ((width + 15) / 16) * ((height + 7) / 8);
    std::mt19937 random(static_cast<uint32_t>(c.tables[0].lower * 1000 + c.tables[0].upper * 100 + c.tables[1].kx));
    const std::vector<Mcu> mcus = random_mcus(mcu_count, counts, random);

    JpegBuilder huffman = picture_start();
    huffman.sof0(width, height, frame);
    if (c.restart_interval) huffman.dri(c.restart_interval);
    huffman.sos(colour_scan()).raw(encode_scan(standard_coding(counts), mcus, c.restart_interval)).eoi();

    const std::vector<ArithmeticComponent> coding = {{2, 0, 0}, {1, 1, 1}, {1, 1, 1}};
    JpegBuilder arithmetic;
    arithmetic.soi().dqt({flat_quant_table(0, 1), flat_quant_table(1, 1)}).dac(dac_payload(c.tables, {0, 1}, {0, 1}));
    arithmetic.sof(c.progressive ? 0xCA : 0xC9, width, height, frame);
    if (c.restart_interval) arithmetic.dri(c.restart_interval);
    if (!c.progressive) {
        arithmetic.sos(colour_scan()).raw(encode_arithmetic_scan(coding, mcus, c.tables, c.restart_interval));
    } else {
        ArithmeticBand dc{true, 0, 0, 0};
        arithmetic.sos(colour_scan(), 0, 0).raw(encode_arithmetic_scan(coding, mcus, c.tables, c.restart_interval, dc));
        // Each component alone: its blocks in raster order over its own extent.
        for (int comp = 0; comp < 3; ++comp) {
            const int cols = comp == 0 ? (width + 7) / 8 : (width + 15) / 16, rows = (height + 7) / 8;
            std::vector<Mcu> blocks(static_cast<size_t>(cols) * rows);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) {
                    const Mcu& mcu = mcus[static_cast<size_t>(y) * ((width + 15) / 16) + (comp == 0 ? x / 2 : x)];
                    blocks[static_cast<size_t>(y) * cols + x] = {mcu[comp == 0 ? x % 2 : comp + 1]};
                }
            const ArithmeticComponent alone = {1, coding[comp].dc_table, coding[comp].ac_table};
            const ScanComponent scan = colour_scan()[comp];
            for (const auto& [ss, se] : {std::pair{1, 9}, {10, 63}}) {
                const ArithmeticBand band{true, ss, se, 0};
                arithmetic.sos({scan}, static_cast<uint8_t>(ss), static_cast<uint8_t>(se))
                    .raw(encode_arithmetic_scan({alone}, blocks, c.tables, c.restart_interval, band));
            }
        }
    }
    arithmetic.eoi();

    TempDir dir;
    write_file(dir.file("huffman.jpg"), huffman.bytes);
    write_file(dir.file("arithmetic.jpg"), arithmetic.bytes);
    expect_same_pictures(dir.file("arithmetic.jpg"), dir.file("huffman.jpg"));
    const RunResult r = run_program({"/usr/bin/jpegtran", "-copy", "none", "-outfile", "rewrite.jpg", "arithmetic.jpg"},
                                    dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "jpegtran found the stream wanting";
    expect_same_pictures(dir.file("rewrite.jpg"), dir.file("huffman.jpg"));
}

ConditioningTables tables(ArithmeticConditioning luma, ArithmeticConditioning chroma) {
    return {luma, chroma, ArithmeticConditioning{}, ArithmeticConditioning{}};
}

const ConditioningCase kConditioningCases[] = {
    {"Defaults", tables({0, 1, 5}, {0, 1, 5}), 0, false},
    {"BoundsOneToFourKx2And40", tables({1, 4, 2}, {3, 5, 40}), 0, false},
    {"BothBoundsZero", tables({0, 0, 5}, {0, 0, 5}), 0, false},
    {"BothBoundsFifteen", tables({15, 15, 5}, {15, 15, 5}), 0, false},
    {"BoundsZeroAndFifteen", tables({0, 15, 5}, {5, 15, 5}), 0, false},
    {"KxOneAndSixtyThree", tables({2, 3, 1}, {2, 3, 63}), 0, false},
    {"WithRestarts", tables({1, 6, 9}, {2, 2, 20}), 3, false},
    {"ProgressiveBandsAcrossKx", tables({2, 7, 12}, {0, 3, 1}), 0, true},
    {"ProgressiveWithRestarts", tables({4, 4, 63}, {1, 2, 9}), 5, true},
};

INSTANTIATE_TEST_SUITE_P(Dac, ConditioningTest, ::testing::ValuesIn(kConditioningCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
