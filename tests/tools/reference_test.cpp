// winkvt-decode against Debian's djpeg on pictures made here with ImageMagick
// and cjpeg. Grey output is 128 levels, so it must stay close to the
// reference (PSNR). Colour output is dithered onto a 240-colour cube, so it
// is compared through its colour table: per channel the mean error must stay
// within a fraction of a cube band, there must be no offset, and after a
// blur that removes the dither pattern the picture must line up with the
// reference better than it does shifted by one pixel (which a swapped
// channel or a misplaced block or chroma sample would break). Half size is
// compared with the reference box-filtered 2 x 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/planes.h"
#include "tests/tools/tool_harness.h"

namespace {

using namespace tools_test;

// Smooth but textured patterns, a different one per channel so that a
// swapped channel shows.
const char kGreyPattern[] = "0.5+0.3*sin(i/11+j/17)+0.15*cos(j/7)";
const char kRedPattern[] = "0.5+0.4*sin(i/13+j/29)";
const char kGreenPattern[] = "0.5+0.4*cos(j/11-i/31)";
const char kBluePattern[] = "0.5+0.4*sin(i/9)*cos(j/15)";

enum class Source { kGrey, kColour };

struct ReferenceCase {
    std::string name;
    Source source;
    std::vector<std::string> cjpeg_options;  // sampling, restart interval
    int width, height;
    bool half;
    bool grey_output;  // --grey, compared with djpeg -grayscale
    // jpegtran's rewrite of cjpeg's file, when given (the size may turn).
    std::vector<std::string> jpegtran_options = {};
    std::string scan_script = {};  // written to scans.txt, for -scans
};

// Bands of the colour cube per channel: 256 / levels.
const double kBand[3] = {256.0 / 6, 256.0 / 8, 256.0 / 5};

class ReferenceTest : public ::testing::TestWithParam<ReferenceCase> {
protected:
    void make_jpeg(const ReferenceCase& c) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<std::string> convert = {"/usr/bin/convert", "-size", size, "xc:"};
        std::string source;
        if (c.source == Source::kGrey) {
            convert.insert(convert.end(), {"-fx", kGreyPattern, "-depth", "8", "pgm:source.pgm"});
            source = "source.pgm";
        } else {
            convert.insert(convert.end(), {"-channel", "R", "-fx", kRedPattern, "-channel", "G", "-fx", kGreenPattern,
                                           "-channel", "B", "-fx", kBluePattern, "+channel", "-depth", "8",
                                           "ppm:source.ppm"});
            source = "source.ppm";
        }
        ASSERT_EQ(run_program(convert, dir_.path()).exit_code, 0) << "convert failed";
        std::vector<std::string> cjpeg = {"/usr/bin/cjpeg", "-quality", "90", "-baseline"};
        cjpeg.insert(cjpeg.end(), c.cjpeg_options.begin(), c.cjpeg_options.end());
        if (!c.scan_script.empty()) cjpeg.insert(cjpeg.end(), {"-scans", "scans.txt"});
        if (!c.scan_script.empty())
            write_file(dir_.file("scans.txt"), Bytes(c.scan_script.begin(), c.scan_script.end()));
        const bool rewrite = !c.jpegtran_options.empty();
        cjpeg.insert(cjpeg.end(), {"-outfile", rewrite ? "coded.jpg" : "picture.jpg", source});
        const RunResult r = run_program(cjpeg, dir_.path());
        ASSERT_EQ(r.exit_code, 0) << "cjpeg failed: " << r.err;
        if (!rewrite) return;
        std::vector<std::string> jpegtran = {"/usr/bin/jpegtran"};
        jpegtran.insert(jpegtran.end(), c.jpegtran_options.begin(), c.jpegtran_options.end());
        jpegtran.insert(jpegtran.end(), {"-outfile", "picture.jpg", "coded.jpg"});
        const RunResult t = run_program(jpegtran, dir_.path());
        ASSERT_EQ(t.exit_code, 0) << "jpegtran failed: " << t.err;
    }

    std::vector<Plane> reference(bool grey) {
        std::vector<std::string> djpeg = {"/usr/bin/djpeg", "-pnm", "-nosmooth"};
        if (grey) djpeg.push_back("-grayscale");
        djpeg.insert(djpeg.end(), {"-outfile", "reference.pnm", "picture.jpg"});
        const RunResult r = run_program(djpeg, dir_.path());
        EXPECT_EQ(r.exit_code, 0) << "djpeg failed: " << r.err;
        return planes_of(read_pnm(dir_.file("reference.pnm")));
    }

    BmpPicture decoded(const ReferenceCase& c) {
        std::vector<std::string> args = {c.half ? "--half" : "--full"};
        if (c.grey_output) args.push_back("--grey");
        args.insert(args.end(), {"picture.jpg", "out.bmp"});
        const RunResult r = run_decoder(args, dir_.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return parse_bmp(read_file(dir_.file("out.bmp")));
    }

    TempDir dir_;
};

TEST_P(ReferenceTest, MatchesDjpeg) {
    const ReferenceCase& c = GetParam();
    make_jpeg(c);
    if (HasFatalFailure()) return;
    const bool grey = c.source == Source::kGrey || c.grey_output;
    std::vector<Plane> ref = reference(grey);
    const BmpPicture bmp = decoded(c);
    const int width = c.half ? (ref[0].width + 1) / 2 : ref[0].width;
    const int height = c.half ? (ref[0].height + 1) / 2 : ref[0].height;
    ASSERT_EQ(bmp.width, width);
    ASSERT_EQ(bmp.height, height);
    if (c.half)
        for (Plane& p : ref) p = box_half(p);
    const std::vector<Plane> ours = planes_of(bmp, grey ? 1 : 3);

    if (grey) {
        const double db = psnr(ours[0], ref[0]);
        RecordProperty("psnr", std::to_string(db));
        EXPECT_GT(db, c.half ? 30.0 : 35.0);
        return;
    }
    const char* names[3] = {"red", "green", "blue"};
    for (int ch = 0; ch < 3; ++ch) {
        const std::string name = names[ch];
        if (width * height < 1000) {
            // Too few pixels for means: dithering moves a pixel by up to a
            // band, and a little more is the codec's.
            EXPECT_LE(max_absolute_difference(ours[ch], ref[ch]), kBand[ch] + 16) << name;
            continue;
        }
        const double bias = mean_difference(ours[ch], ref[ch]);
        const double mad = mean_absolute_difference(ours[ch], ref[ch]);
        RecordProperty(name + "_bias", std::to_string(bias));
        RecordProperty(name + "_mad", std::to_string(mad));
        EXPECT_LT(std::abs(bias), 4.0) << name;
        // Ordered dithering alone gives a third of a band on average; half
        // size softens detail, which adds more.
        EXPECT_LT(mad, kBand[ch] / 3 + (c.half ? 6 : 3)) << name;
        if (width < 32 || height < 32) continue;
        const int margin = 3;
        const Plane a = blur(ours[ch]), b = blur(ref[ch]);
        const double aligned = shifted_difference(a, b, 0, 0, margin);
        RecordProperty(name + "_blurred", std::to_string(aligned));
        EXPECT_LT(aligned, c.half ? 8.0 : 4.0) << name;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            EXPECT_LT(aligned, shifted_difference(a, b, dx, dy, margin))
                << name << " lines up better moved by (" << dx << ", " << dy << ")";
        }
    }
}

const std::vector<std::string> k411 = {"-sample", "2x2,1x1,1x1"};
const std::vector<std::string> k422 = {"-sample", "2x1,1x1,1x1"};
const std::vector<std::string> k444 = {"-sample", "1x1,1x1,1x1"};
const std::vector<std::string> k440 = {"-sample", "1x2,1x1,1x1"};

const ReferenceCase kReferenceCases[] = {
    {"Grey640x480", Source::kGrey, {}, 640, 480, false, false},
    {"Grey1x1", Source::kGrey, {}, 1, 1, false, false},
    {"Grey13x13", Source::kGrey, {}, 13, 13, false, false},
    {"Grey13x7", Source::kGrey, {}, 13, 7, false, false},
    {"Grey100x75", Source::kGrey, {}, 100, 75, false, false},
    {"GreyWithRestarts", Source::kGrey, {"-restart", "3B"}, 203, 117, false, false},
    {"GreyHalf640x480", Source::kGrey, {}, 640, 480, true, false},
    {"GreyHalf13x7", Source::kGrey, {}, 13, 7, true, false},
    {"GreyHalf101x77", Source::kGrey, {}, 101, 77, true, false},
    {"Colour411In640x480", Source::kColour, k411, 640, 480, false, false},
    {"Colour422In640x480", Source::kColour, k422, 640, 480, false, false},
    {"Colour444In640x480", Source::kColour, k444, 640, 480, false, false},
    {"Colour411In100x75", Source::kColour, k411, 100, 75, false, false},
    {"Colour422In33x17", Source::kColour, k422, 33, 17, false, false},
    {"Colour444In13x13", Source::kColour, k444, 13, 13, false, false},
    {"Colour411In13x7", Source::kColour, k411, 13, 7, false, false},
    {"Colour422In1x1", Source::kColour, k422, 1, 1, false, false},
    {"Colour411WithRestarts", Source::kColour, {"-sample", "2x2,1x1,1x1", "-restart", "1"}, 203, 117, false, false},
    {"Colour411Half640x480", Source::kColour, k411, 640, 480, true, false},
    {"Colour422Half640x480", Source::kColour, k422, 640, 480, true, false},
    {"Colour444Half640x480", Source::kColour, k444, 640, 480, true, false},
    {"Colour411Half101x77", Source::kColour, k411, 101, 77, true, false},
    {"Colour422Half13x13", Source::kColour, k422, 13, 13, true, false},
    {"GreyOptionOn411", Source::kColour, k411, 640, 480, false, true},
    {"GreyOptionOn422Half", Source::kColour, k422, 100, 75, true, true},
    // Luma sampled twice vertically, from cjpeg and from turning a 422 file.
    {"Colour440In640x480", Source::kColour, k440, 640, 480, false, false},
    {"Colour440In101x77", Source::kColour, k440, 101, 77, false, false},
    {"Colour440Half640x480", Source::kColour, k440, 640, 480, true, false},
    {"Colour440Half13x13", Source::kColour, k440, 13, 13, true, false},
    {"GreyOptionOn440", Source::kColour, k440, 100, 75, false, true},
    {"Colour422Turned", Source::kColour, k422, 480, 320, false, false, {"-rotate", "90"}},
    {"Colour422TurnedHalf", Source::kColour, k422, 203, 117, true, false, {"-rotate", "90", "-trim"}},
    {"Colour411Transposed", Source::kColour, k411, 203, 117, false, false, {"-transpose"}},
    // Grey with factors: every block of an odd number of rows and columns.
    {"GreySampled2x2In100x75", Source::kGrey, {"-sample", "2x2"}, 100, 75, false, false},
    {"GreySampled2x2In33x17", Source::kGrey, {"-sample", "2x2"}, 33, 17, false, false},
    {"GreySampled2x2Half", Source::kGrey, {"-sample", "2x2"}, 203, 117, true, false},
    // RGB-coded.
    {"ColourRgbIn640x480", Source::kColour, {"-rgb"}, 640, 480, false, false},
    {"ColourRgbIn13x7", Source::kColour, {"-rgb"}, 13, 7, false, false},
    {"ColourRgbHalf", Source::kColour, {"-rgb"}, 203, 117, true, false},
    {"GreyOptionOnRgb", Source::kColour, {"-rgb"}, 203, 117, false, true},
    // Several scans, and interleaved MCUs of factors that are multiples of the smallest.
    {"Colour411ScanPerComponent", Source::kColour, k411, 203, 117, false, false, {}, "0;\n1;\n2;\n"},
    {"Colour422LumaAndCbThenCr", Source::kColour, k422, 203, 117, true, false, {}, "0 1;\n2;\n"},
    {"Colour440ScanPerComponentWithRestarts", Source::kColour, {"-sample", "1x2,1x1,1x1", "-restart", "1"}, 203,
     117, false, false, {}, "2;\n0;\n1;\n"},
    {"Colour444All2x1", Source::kColour, {"-sample", "2x1,2x1,2x1"}, 203, 117, false, false},
    {"Colour444All1x2Half", Source::kColour, {"-sample", "1x2,1x2,1x2"}, 203, 117, true, false},
    {"Colour440FromY2x2Chroma2x1", Source::kColour, {"-sample", "2x2,2x1,2x1"}, 203, 117, false, false},
};

INSTANTIATE_TEST_SUITE_P(Pictures, ReferenceTest, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
