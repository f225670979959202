// Progressive files against their sequential rewrites. jpegtran -copy none
// writes a progressive file's coefficients again as a baseline file, so the
// extended mode's decode of the progressive file must equal the default
// decode of the rewrite byte for byte: the whole bitmap block and what the
// title shows, under every option set and with either bit reader. The files
// are made here with Debian's cjpeg, jpegtran and ImageMagick, from a crop
// of a sample photo (dense coefficients, so that the refinements have much
// to correct) or from a flat picture with a few marks (end-of-band runs over
// thousands of blocks), in every layout, at odd sizes, with and without
// restart intervals, and with scan scripts that reach what the encoders' own
// progressions do not.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/memory.h"
#include "tests/support/decode_helpers.h"
#include "tests/tools/tool_harness.h"

namespace {

using tools_test::run_program;
using tools_test::TempDir;

enum class Source { photo, photo_grey, flat, flat_grey };
enum class Maker {
    cjpeg,        // cjpeg with the options (-progressive or a scan script)
    jpegtran,     // cjpeg's baseline file made progressive by jpegtran -progressive
    imagemagick,  // ImageMagick's convert with the options (-interlace)
};

struct ProgressiveCase {
    std::string name;
    Source source;
    int width, height;
    Maker maker;
    std::vector<std::string> options;
    std::string scans = {};  // a cjpeg -scans script
};

void PrintTo(const ProgressiveCase& c, std::ostream* os) { *os << c.name; }

// The first frame marker of a JPEG file: 0xC0 baseline, 0xC2 progressive.
int frame_marker(const tools_test::Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return -1;
        const uint8_t m = jpeg[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    return -1;
}

// What a decode leaves: the bitmap block's bytes and the title's parts.
struct Decoded {
    std::vector<uint8_t> block;
    std::string message;
    unsigned width = 0, height = 0;
    std::string layout;
    bool halved = false;
};

Decoded decode(const std::string& path, uint8_t grey, uint8_t half, bool extended, bool word_reader = true) {
    DecodeOptions options = decode_options(grey, half);
    options.extended = extended;
    options.tuning.word_reader = word_reader;
    const HGLOBAL image = decode_jpeg_file(path.c_str(), options);
    Decoded d;
    d.message = decoder_error_text();
    if (!image) return d;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(image));
    d.block.assign(bytes, bytes + GlobalSize(image));
    GlobalUnlock(image);
    free_output_image(image);
    d.width = decoded_width();
    d.height = decoded_height();
    d.layout = decoded_layout_name();
    d.halved = decoded_half_size();
    return d;
}

class ProgressiveTest : public ::testing::TestWithParam<ProgressiveCase> {
protected:
    void run(std::vector<std::string> argv) {
        const tools_test::RunResult r = run_program(argv, dir_.path());
        ASSERT_EQ(r.exit_code, 0) << argv[0] << " failed: " << r.err;
    }

    void make_source(const ProgressiveCase& c) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const bool grey = c.source == Source::photo_grey || c.source == Source::flat_grey;
        std::vector<std::string> convert = {"/usr/bin/convert"};
        if (c.source == Source::photo || c.source == Source::photo_grey) {
            const std::string photo = std::filesystem::absolute("samples/colour-444.jpg").string();
            convert.insert(convert.end(), {photo, "-resize", "1300x1000!", "-crop", size + "+50+40", "+repage"});
        } else {
            convert.insert(convert.end(), {"-size", size, "xc:#8090a0", "-fill", "#203040", "-draw",
                                           "circle 300,300 310,310", "-draw", "point 5,5"});
        }
        if (grey) convert.insert(convert.end(), {"-colorspace", "gray"});
        source_ = grey ? "source.pgm" : "source.ppm";
        convert.push_back((grey ? "pgm:" : "ppm:") + source_);
        run(convert);
    }

    void make_progressive(const ProgressiveCase& c) {
        if (c.maker == Maker::imagemagick) {
            std::vector<std::string> convert = {"/usr/bin/convert", source_};
            convert.insert(convert.end(), c.options.begin(), c.options.end());
            convert.push_back("progressive.jpg");
            return run(convert);
        }
        std::vector<std::string> cjpeg = {"/usr/bin/cjpeg", "-quality", "85"};
        cjpeg.insert(cjpeg.end(), c.options.begin(), c.options.end());
        if (!c.scans.empty()) {
            tools_test::write_file(dir_.file("scans.txt"), tools_test::Bytes(c.scans.begin(), c.scans.end()));
            cjpeg.insert(cjpeg.end(), {"-scans", "scans.txt"});
        }
        const bool rewrite = c.maker == Maker::jpegtran;
        cjpeg.insert(cjpeg.end(), {"-outfile", rewrite ? "baseline.jpg" : "progressive.jpg", source_});
        run(cjpeg);
        if (rewrite) run({"/usr/bin/jpegtran", "-progressive", "-outfile", "progressive.jpg", "baseline.jpg"});
    }

    TempDir dir_;
    std::string source_;
};

TEST_P(ProgressiveTest, DecodesAsItsSequentialRewrite) {
    const ProgressiveCase& c = GetParam();
    make_source(c);
    if (HasFatalFailure()) return;
    make_progressive(c);
    if (HasFatalFailure()) return;
    run({"/usr/bin/jpegtran", "-copy", "none", "-outfile", "sequential.jpg", "progressive.jpg"});
    if (HasFatalFailure()) return;
    ASSERT_EQ(frame_marker(tools_test::read_file(dir_.file("progressive.jpg"))), 0xC2);
    ASSERT_EQ(frame_marker(tools_test::read_file(dir_.file("sequential.jpg"))), 0xC0);

    struct OptionSet {
        const char* name;
        uint8_t grey, half;  // half 255: by the picture's size
    };
    const OptionSet sets[] = {{"full", 0, 0},       {"half", 0, 1},       {"auto", 0, 255},
                              {"grey full", 1, 0}, {"grey half", 1, 1}, {"grey auto", 1, 255}};
    for (const OptionSet& set : sets) {
        SCOPED_TRACE(set.name);
        const Decoded reference = decode(dir_.file("sequential.jpg"), set.grey, set.half, false);
        ASSERT_FALSE(reference.block.empty()) << reference.message;
        for (const bool word_reader : {true, false}) {
            SCOPED_TRACE(word_reader ? "word-at-a-time reader" : "bitwise reader");
            const Decoded ours = decode(dir_.file("progressive.jpg"), set.grey, set.half, true, word_reader);
            ASSERT_FALSE(ours.block.empty()) << ours.message;
            EXPECT_TRUE(ours.block == reference.block) << "the bitmaps differ";
            EXPECT_EQ(ours.width, reference.width);
            EXPECT_EQ(ours.height, reference.height);
            EXPECT_EQ(ours.layout, reference.layout);
            EXPECT_EQ(ours.halved, reference.halved);
        }
    }
}

const std::vector<std::string> k420 = {"-sample", "2x2,1x1,1x1"};
const std::vector<std::string> k422 = {"-sample", "2x1,1x1,1x1"};
const std::vector<std::string> k444 = {"-sample", "1x1,1x1,1x1"};
const std::vector<std::string> k440 = {"-sample", "1x2,1x1,1x1"};

std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

const std::vector<std::string> kProgressive = {"-progressive"};

// The DC in five scans, the last four one bit each, and refinements of
// interleaved and one-component DC scans.
const char kDcRefinedOverFourBits[] =
    "0 1 2: 0 0 0 4;\n"
    "0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;\n"
    "0 1 2: 0 0 4 3;\n"
    "0 1 2: 0 0 3 2;\n"
    "0: 0 0 2 1; 1: 0 0 2 1; 2: 0 0 2 1;\n"
    "0 1 2: 0 0 1 0;\n";
// One-component DC scans out of order, and bands of one and of many
// coefficients, the last one alone.
const char kBandsSplitOddly[] =
    "0: 0 0 0 0; 2: 0 0 0 0; 1: 0 0 0 0;\n"
    "0: 1 1 0 0; 0: 2 2 0 0; 0: 3 17 0 0; 0: 18 62 0 0; 0: 63 63 0 0;\n"
    "1: 1 9 0 0; 1: 10 63 0 0; 2: 1 63 0 0;\n";
const char kGreyBandsSplitOddly[] =
    "0: 0 0 0 0;\n"
    "0: 1 1 0 0; 0: 2 2 0 0; 0: 3 17 0 0; 0: 18 62 0 0; 0: 63 63 0 0;\n";
// Every component's AC first scans and each of their refinements down to
// bit 0, one band of the luma in two.
const char kEveryComponentRefined[] =
    "0 1 2: 0 0 0 2;\n"
    "0: 1 8 0 3; 0: 9 63 0 3; 1: 1 63 0 2; 2: 1 63 0 1;\n"
    "0: 1 8 3 2; 0: 9 63 3 2; 1: 1 63 2 1; 2: 1 63 1 0;\n"
    "0: 1 8 2 1; 0: 9 63 2 1; 1: 1 63 1 0;\n"
    "0: 1 8 1 0; 0: 9 63 1 0;\n"
    "0 1 2: 0 0 2 1; 0 1 2: 0 0 1 0;\n";
const char kGreyRefined[] =
    "0: 0 0 0 3; 0: 1 5 0 2; 0: 6 63 0 2;\n"
    "0: 1 63 2 1; 0: 0 0 3 2; 0: 0 0 2 1; 0: 1 63 1 0; 0: 0 0 1 0;\n";
// A DC scan of two components of three, the third's DC alone.
const char kDcOfTwoComponents[] =
    "0 1: 0 0 0 1; 2: 0 0 0 1; 2: 1 63 0 0;\n"
    "0: 1 63 0 1; 1: 1 63 0 0;\n"
    "2: 0 0 1 0; 0 1: 0 0 1 0;\n"
    "0: 1 63 1 0;\n";

const ProgressiveCase kCases[] = {
    // cjpeg -progressive in every layout, at odd sizes.
    {"Grey1x1", Source::photo_grey, 1, 1, Maker::cjpeg, kProgressive},
    {"Grey100x75", Source::photo_grey, 100, 75, Maker::cjpeg, kProgressive},
    {"Grey2x2In17x13", Source::photo_grey, 17, 13, Maker::cjpeg, {"-sample", "2x2", "-progressive"}},
    {"Colour420In1x1", Source::photo, 1, 1, Maker::cjpeg, with(k420, kProgressive)},
    {"Colour420In17x13", Source::photo, 17, 13, Maker::cjpeg, with(k420, kProgressive)},
    {"Colour420In100x75", Source::photo, 100, 75, Maker::cjpeg, with(k420, kProgressive)},
    {"Colour422In33x9", Source::photo, 33, 9, Maker::cjpeg, with(k422, kProgressive)},
    {"Colour422In1201x9", Source::photo, 1201, 9, Maker::cjpeg, with(k422, kProgressive)},  // auto halves
    {"Colour444In17x13", Source::photo, 17, 13, Maker::cjpeg, with(k444, kProgressive)},
    {"Colour440In33x9", Source::photo, 33, 9, Maker::cjpeg, with(k440, kProgressive)},
    {"Colour440In100x75", Source::photo, 100, 75, Maker::cjpeg, with(k440, kProgressive)},
    {"ColourRgbIn33x9", Source::photo, 33, 9, Maker::cjpeg, {"-rgb", "-progressive"}},
    {"Colour444All2x1In33x9", Source::photo, 33, 9, Maker::cjpeg, {"-sample", "2x1,2x1,2x1", "-progressive"}},
    {"Colour440FromY2x2Chroma2x1", Source::photo, 100, 75, Maker::cjpeg, {"-sample", "2x2,2x1,2x1", "-progressive"}},
    // Restart intervals: of MCU rows, and of a few MCUs (blocks, in the
    // one-component scans), which cut end-of-band runs.
    {"Colour420RestartEveryRow", Source::photo, 100, 75, Maker::cjpeg, with(k420, {"-restart", "1", "-progressive"})},
    {"GreyRestartEvery2", Source::photo_grey, 100, 75, Maker::cjpeg, {"-restart", "2B", "-progressive"}},
    {"Colour422RestartEvery3", Source::photo, 33, 9, Maker::cjpeg, with(k422, {"-restart", "3B", "-progressive"})},
    // jpegtran -progressive and ImageMagick's progressive files.
    {"JpegtranColour420In100x75", Source::photo, 100, 75, Maker::jpegtran, k420},
    {"JpegtranGrey33x9", Source::photo_grey, 33, 9, Maker::jpegtran, {}},
    {"JpegtranColour440In17x13", Source::photo, 17, 13, Maker::jpegtran, k440},
    {"MagickPlaneColour100x75", Source::photo, 100, 75, Maker::imagemagick, {"-quality", "80", "-interlace", "Plane"}},
    {"MagickJpegColour33x9", Source::photo, 33, 9, Maker::imagemagick, {"-quality", "92", "-interlace", "JPEG"}},
    {"MagickPlaneGrey17x13", Source::photo_grey, 17, 13, Maker::imagemagick, {"-quality", "75", "-interlace", "Plane"}},
    // Scan scripts.
    {"DcRefinedOverFourBits", Source::photo, 100, 75, Maker::cjpeg, k420, kDcRefinedOverFourBits},
    {"BandsSplitOddly", Source::photo, 33, 9, Maker::cjpeg, k422, kBandsSplitOddly},
    {"GreyBandsSplitOddly", Source::photo_grey, 17, 13, Maker::cjpeg, {}, kGreyBandsSplitOddly},
    {"EveryComponentRefined", Source::photo, 100, 75, Maker::cjpeg, k440, kEveryComponentRefined},
    {"EveryComponentRefinedWithRestarts", Source::photo, 100, 75, Maker::cjpeg, with(k420, {"-restart", "3B"}),
     kEveryComponentRefined},
    {"GreyRefined", Source::photo_grey, 100, 75, Maker::cjpeg, {}, kGreyRefined},
    {"DcOfTwoComponents", Source::photo, 17, 13, Maker::cjpeg, k444, kDcOfTwoComponents},
    // Long end-of-band runs over blank blocks.
    {"FlatColour512x512", Source::flat, 512, 512, Maker::cjpeg, with(k420, kProgressive)},
    {"FlatGrey512x512RestartEvery5", Source::flat_grey, 512, 512, Maker::cjpeg, {"-restart", "5B", "-progressive"}},
    {"FlatColourRefined", Source::flat, 512, 512, Maker::cjpeg, k422, kEveryComponentRefined},
    {"FlatGreyRefinedWithRestarts", Source::flat_grey, 512, 512, Maker::cjpeg, {"-restart", "7B"}, kGreyRefined},
};

INSTANTIATE_TEST_SUITE_P(Files, ProgressiveTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
