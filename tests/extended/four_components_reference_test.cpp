// Four-component files against ImageMagick's conversion of the same file to
// sRGB: YCCK files as ImageMagick writes a CMYK picture (its JPEG writer
// makes YCCK), and CMYK files (Adobe transform 0, and without an Adobe
// segment) made here from ImageMagick's inks, with our own forward DCT, in
// 1 x 1 and subsampled forms on odd sizes. The decoded picture is dithered
// onto the cube, so it is compared through its colour table after a blur
// that removes the dither pattern (PSNR per channel), with no bias, and
// lined up better as it stands than moved by a pixel either way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "decoder/decoder.h"
#include "tests/extended/pictures.h"
#include "tests/tools/planes.h"
#include "tests/tools/tool_harness.h"

namespace {

using namespace tools_test;

// A pattern of its own for each ink, so that inks taken for one another show.
const char kCyan[] = "0.5+0.4*sin(i/13+j/29)";
const char kMagenta[] = "0.5+0.4*cos(j/11-i/31)";
const char kYellow[] = "0.5+0.4*sin(i/9)*cos(j/15)";
// Between 0.05 and 0.55, where the other inks range from 0.1 to 0.9: no pixel is wholly black, so
// the other three still show in the colours.
const char kBlack[] = "0.3+0.25*cos(i/17+j/7)";

// Decides who writes picture.jpg and which layout name the decoder must report: YCCK for the
// first, CMYK for both others.
enum class Maker { kImageMagickYcck, kCmyk, kCmykWithoutAdobe };

// factors holds one horizontal and vertical sampling factor pair for each of the four components,
// in file order. half and grey are the decoder options, and the reference is reduced in the same
// way.
struct Case {
    std::string name;
    Maker maker;
    std::vector<std::pair<int, int>> factors;
    int width, height;
    bool half;
    bool grey;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The forward DCT of T.81 A.3.3, rounded to multiples of a flat quantiser.
constexpr int kQuantiser = 2;

// Takes samples as [row][column] and stores the coefficients in natural order, row frequency
// first. A flat block of 255 gives (255 - 128) x 64 x 1/2 / 4 = 1016 for the DC, stored as 508
// after the quantiser.
Coefficients forward_dct(const double (&samples)[8][8]) {
    Coefficients c;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += (samples[y][x] - 128) * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            const double cu = u == 0 ? M_SQRT1_2 : 1, cv = v == 0 ? M_SQRT1_2 : 1;
            c.natural[8 * v + u] = static_cast<int16_t>(std::lround(cu * cv * sum / 4 / kQuantiser));
        }
    return c;
}

// A four-component JPEG of the stored values (255 - ink) of each pixel,
// each component box-averaged down to its factors and coded interleaved.
Bytes cmyk_jpeg(const std::vector<uint8_t>& inks, int width, int height, const std::vector<std::pair<int, int>>& factors,
                bool adobe) {
    // The largest factors set the MCU size, 8 * hmax by 8 * vmax pixels. With 2 x 2 as the
    // largest, 203 x 117 takes 13 x 8 MCUs, the last ones reaching past the picture.
    int hmax = 1, vmax = 1;
    for (const auto& [h, v] : factors) {
        hmax = std::max(hmax, h);
        vmax = std::max(vmax, v);
    }
    const int mcus_across = (width + 8 * hmax - 1) / (8 * hmax), mcus_down = (height + 8 * vmax - 1) / (8 * vmax);
    // The stored value of component c at its own sample (x, y), the edges
    // repeated past the picture.
    auto sample = [&](int c, int x, int y) {
        // How many pixels one sample covers each way. The division must come out even, so each
        // factor has to divide the largest one, as in all the cases below.
        const int rh = hmax / factors[c].first, rv = vmax / factors[c].second;
        const int cols = (width + rh - 1) / rh, rows = (height + rv - 1) / rv;
        // Blocks that reach past the component's own size repeat its last column and row. This
        // also keeps the box below from being empty, so n is at least 1.
        x = std::min(x, cols - 1);
        y = std::min(y, rows - 1);
        double sum = 0;
        int n = 0;
        // The box is cut at the picture's edge and n counts the pixels really in it. With 3 pixels
        // a sample and width 101, the last of the 34 columns averages only pixels 99 and 100.
        for (int py = y * rv; py < std::min(height, (y + 1) * rv); ++py)
            for (int px = x * rh; px < std::min(width, (x + 1) * rh); ++px, ++n)
                sum += 255 - inks[(static_cast<size_t>(py) * width + px) * 4 + c];
        return sum / n;
    };
    std::vector<Mcu> mcus;
    std::vector<int> blocks;
    // Blocks of each component in one MCU, so that the coder can tell which component a block
    // belongs to. It must agree with the order in which the loops below fill the MCU.
    for (const auto& [h, v] : factors) blocks.push_back(h * v);
    for (int my = 0; my < mcus_down; ++my)
        for (int mx = 0; mx < mcus_across; ++mx) {
            Mcu mcu;
            // The interleaved order of the standard: all blocks of one component, left to right
            // and top to bottom, before those of the next.
            for (int c = 0; c < 4; ++c)
                for (int by = 0; by < factors[c].second; ++by)
                    for (int bx = 0; bx < factors[c].first; ++bx) {
                        double s[8][8];
                        // bx and by count blocks inside the MCU, so the MCU's place is first
                        // scaled by the component's own factors. A component with factor 1
                        // advances 8 samples an MCU, one with factor 2 advances 16.
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                s[y][x] = sample(c, (mx * factors[c].first + bx) * 8 + x, (my * factors[c].second + by) * 8 + y);
                        mcu.push_back(forward_dct(s));
                    }
            mcus.push_back(mcu);
        }
    std::vector<FrameComponent> frame;
    // The ids are 'C', 'D', 'E' and 'F': distinct, as a frame requires, but not the initials of
    // the inks.
    for (int c = 0; c < 4; ++c)
        frame.push_back({static_cast<uint8_t>('C' + c), static_cast<uint8_t>(factors[c].first),
                         static_cast<uint8_t>(factors[c].second), 0});
    JpegBuilder jpeg;
    jpeg.soi();
    // The last byte is the transform, 0 for components stored without a colour transform. Without
    // this segment the decoder must still report CMYK.
    if (adobe) jpeg.app(14, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
    // The table must hold the same value that forward_dct divided by, or the decoded amplitudes
    // would be scaled.
    jpeg.dqt({flat_quant_table(0, kQuantiser)}).dht(kStandardTables);
    jpeg.sof0(static_cast<uint16_t>(width), static_cast<uint16_t>(height), frame).sos(scan_of(frame));
    return jpeg.raw(encode_scan(standard_coding(blocks), mcus)).eoi().bytes;
}

// ImageMagick's notation for the factors, such as "2x2,1x1,1x1,2x2".
std::string sampling_of(const std::vector<std::pair<int, int>>& factors) {
    std::string s;
    for (const auto& [h, v] : factors) s += (s.empty() ? "" : ",") + std::to_string(h) + "x" + std::to_string(v);
    return s;
}

class FourComponentReference : public ::testing::TestWithParam<Case> {
protected:
    // Leaves picture.jpg in the test's own directory, where reference() and decoded() both read
    // it. The ASSERTs only return from this method, so the caller has to check for a fatal
    // failure.
    void make_jpeg(const Case& c) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // Each -fx acts on the channel selected before it, and +channel ends the selection before
        // the file is written.
        const std::vector<std::string> inks = {"/usr/bin/convert", "-size", size, "xc:", "-colorspace", "CMYK",
                                               "-channel", "C", "-fx", kCyan, "-channel", "M", "-fx", kMagenta,
                                               "-channel", "Y", "-fx", kYellow, "-channel", "K", "-fx", kBlack,
                                               "+channel", "-depth", "8", "source.tif"};
        RunResult r = run_program(inks, dir_.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (c.maker == Maker::kImageMagickYcck) {
            r = run_program({"/usr/bin/convert", "source.tif", "-quality", "95", "-sampling-factor", sampling_of(c.factors),
                             "picture.jpg"},
                            dir_.path());
            ASSERT_EQ(r.exit_code, 0) << r.err;
            return;
        }
        // Raw ink bytes, four to a pixel in the order C, M, Y, K, which is how cmyk_jpeg indexes
        // them. The size check below keeps that indexing inside the data.
        r = run_program({"/usr/bin/convert", "source.tif", "-depth", "8", "cmyk:inks.raw"}, dir_.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Bytes raw = read_file(dir_.file("inks.raw"));
        ASSERT_EQ(raw.size(), static_cast<size_t>(c.width) * c.height * 4);
        write_file(dir_.file("picture.jpg"), cmyk_jpeg(raw, c.width, c.height, c.factors, c.maker == Maker::kCmyk));
    }

    // Converts the very file the decoder reads, so JPEG losses are common to both sides. It uses
    // EXPECT because ASSERT needs a function that returns void.
    std::vector<Plane> reference(const Case& c) {
        const RunResult r = run_program(
            {"/usr/bin/convert", "picture.jpg", "-colorspace", "sRGB", "-depth", "8", "ppm:reference.ppm"}, dir_.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<Plane> planes = planes_of(read_pnm(dir_.file("reference.ppm")));
        if (c.grey) {
            // The decoder's luminance of the colours, 0.299 R + 0.587 G + 0.114 B.
            Plane grey{planes[0].width, planes[0].height, {}};
            for (size_t i = 0; i < planes[0].v.size(); ++i)
                grey.v.push_back(0.299 * planes[0].v[i] + 0.587 * planes[1].v[i] + 0.114 * planes[2].v[i]);
            planes = {grey};
        }
        // Halved last, after the conversion to sRGB and to grey, by averaging at full size.
        if (c.half)
            for (Plane& p : planes) p = box_half(p);
        return planes;
    }

    // Without an image it returns before touching the handle, the failure already recorded.
    // Otherwise the picture is copied out first and the decoder's image freed, so the loops work
    // on the copy alone.
    BmpPicture decoded(const Case& c) {
        const DecodeOutcome out = decode_extended(read_file(dir_.file("picture.jpg")), c.grey, c.half);
        EXPECT_NE(out.image, 0u) << out.message;
        BmpPicture bmp;
        if (!out.image) return bmp;
        EXPECT_STREQ(decoded_layout_name(), c.maker == Maker::kImageMagickYcck ? "YCCK" : "CMYK");
        const ImageCopy image = read_output_image(out.image);
        free_output_image(out.image);
        bmp.width = image.header.width;
        bmp.height = image.header.height;
        for (int i = 0; i < 256; ++i) bmp.palette[i] = {image.colours[i].red, image.colours[i].green, image.colours[i].blue};
        // Filled row by row from the top line, as indices into the palette.
        for (int line = 0; line < bmp.height; ++line)
            for (int x = 0; x < bmp.width; ++x) bmp.indices.push_back(image.at_line(x, line));
        return bmp;
    }

    TempDir dir_;
};

TEST_P(FourComponentReference, MatchesImageMagick) {
    const Case& c = GetParam();
    make_jpeg(c);
    // Without picture.jpg neither side has anything to compare.
    if (HasFatalFailure()) return;
    const std::vector<Plane> ref = reference(c);
    const BmpPicture bmp = decoded(c);
    ASSERT_EQ(bmp.width, ref[0].width);
    ASSERT_EQ(bmp.height, ref[0].height);
    // One plane for grey and three otherwise, matching reference(), since the loop below uses one
    // index for both.
    const std::vector<Plane> ours = planes_of(bmp, c.grey ? 1 : 3);
    const char* names[3] = {"red", "green", "blue"};
    for (size_t ch = 0; ch < ours.size(); ++ch) {
        const std::string name = c.grey ? "grey" : names[ch];
        // Both sides get the same blur, so the softening itself does not count as a difference.
        // The bias is taken from the planes before it.
        const Plane a = blur(ours[ch]), b = blur(ref[ch]);
        const double db = psnr(a, b);
        const double bias = mean_difference(ours[ch], ref[ch]);
        // Written to the test report even when the case passes, so the distance from the limits
        // can be followed.
        RecordProperty(name + "_psnr", std::to_string(db));
        RecordProperty(name + "_bias", std::to_string(bias));
        // With a peak of 255, 33 dB is a root mean square error of about 5.7 levels and 30 dB
        // about 8.1, so half scale is allowed more.
        EXPECT_GT(db, c.half ? 30.0 : 33.0) << name;
        EXPECT_LT(std::abs(bias), 3.0) << name;
        const int margin = 3;
        // All five comparisons use the same margin, so they are measured alike. The unmoved
        // picture must be strictly better than each of the four moves; chroma or ink placed a
        // pixel off would fail in one of them.
        const double aligned = shifted_difference(a, b, 0, 0, margin);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            EXPECT_LT(aligned, shifted_difference(a, b, dx, dy, margin))
                << name << " lines up better moved by (" << dx << ", " << dy << ")";
    }
}

const std::vector<std::pair<int, int>> k1x1 = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
// The first and last components at full resolution, the middle two halved both ways: Y and K in a
// YCCK file, cyan and black in a CMYK one. That makes 4 + 1 + 1 + 4 = 10 blocks, the most an
// interleaved MCU may hold.
const std::vector<std::pair<int, int>> kAdobe = {{2, 2}, {1, 1}, {1, 1}, {2, 2}};

// The sizes are odd, so the last MCUs and the halved pictures end on partial blocks. In
// CmykMixedSamplingHalf three components are reduced in different directions, and CmykThirds has
// MCUs 24 pixels wide, 5 of them across 101 pixels.
const Case kCases[] = {
    {"Ycck1x1In101x77", Maker::kImageMagickYcck, k1x1, 101, 77, false, false},
    {"YcckAdobeSamplingIn203x117", Maker::kImageMagickYcck, kAdobe, 203, 117, false, false},
    {"YcckAdobeSamplingHalf", Maker::kImageMagickYcck, kAdobe, 203, 117, true, false},
    {"Ycck2x1Half", Maker::kImageMagickYcck, {{2, 1}, {1, 1}, {1, 1}, {2, 1}}, 101, 77, true, false},
    {"YcckGrey", Maker::kImageMagickYcck, kAdobe, 101, 77, false, true},
    {"Cmyk1x1In101x77", Maker::kCmyk, k1x1, 101, 77, false, false},
    {"Cmyk1x1Half", Maker::kCmyk, k1x1, 101, 77, true, false},
    {"CmykAdobeSamplingIn203x117", Maker::kCmyk, kAdobe, 203, 117, false, false},
    {"CmykMixedSamplingHalf", Maker::kCmyk, {{1, 2}, {2, 1}, {1, 1}, {2, 2}}, 203, 117, true, false},
    {"CmykThirds", Maker::kCmyk, {{3, 1}, {1, 1}, {3, 1}, {1, 1}}, 101, 77, false, false},
    {"CmykGreyHalf", Maker::kCmyk, kAdobe, 101, 77, true, true},
    {"CmykWithoutAdobeSegment", Maker::kCmykWithoutAdobe, k1x1, 101, 77, false, false},
};

INSTANTIATE_TEST_SUITE_P(Pictures, FourComponentReference, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
