/*
 * Decodes two files under six pairs of colour and size options and expects equal results, and
 * holds the test inputs around that check. options_for() turns a table row into decoder options,
 * in which only the extended switch differs between the two sides. The pictures are computed, not
 * stored, so the same arguments give the same bytes in every run.
 */
#include "tests/tools/rewrites.h"

#include <gtest/gtest.h>

#include "tests/support/decode_helpers.h"

namespace {

struct OptionSet {
    const char* name;
    bool grey;
    SizeMode size;
};
const OptionSet kOptionSets[] = {
    {"full", false, SizeMode::full},     {"half", false, SizeMode::half},     {"auto", false, SizeMode::automatic},
    {"grey-full", true, SizeMode::full}, {"grey-half", true, SizeMode::half}, {"grey-auto", true, SizeMode::automatic},
};

DecodeOptions options_for(const OptionSet& o, bool extended) {
    DecodeOptions options = decode_options();
    options.grey = o.grey;
    options.size = o.size;
    options.extended = extended;
    return options;
}

}  // namespace

const std::vector<CjpegLayout> kCjpegLayouts = {
    {"Grey", {"-grayscale"}},
    {"411", {"-sample", "2x2,1x1,1x1"}},
    {"422", {"-sample", "2x1,1x1,1x1"}},
    {"444", {"-sample", "1x1,1x1,1x1"}},
    {"440", {"-sample", "1x2,1x1,1x1"}},
};

void expect_same_pictures(const std::string& extended, const std::string& baseline) {
    for (const OptionSet& o : kOptionSets) {
        SCOPED_TRACE(o.name);
        const Shown expected = shown_by(baseline, options_for(o, false));
        // Without a decoded baseline there is nothing to compare with, so this leaves the function
        // and skips the remaining option sets.
        ASSERT_TRUE(expected.decoded) << expected.message;
        EXPECT_EQ(shown_by(extended, options_for(o, true)), expected);
    }
}

Bytes source_picture(int width, int height, bool colour) {
    const int channels = colour ? 3 : 1;
    std::string head = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < channels; ++ch) {
                noise = noise * 1103515245u + 12345u;
                // The gradient gives 83 to 172 and the top five bits of noise add -16 to 15, so v
                // lies between 67 and 187 here.
                int v = 128 + (((x * (3 + ch) + y * (5 - ch)) / 3) % 90) - 45 + static_cast<int>(noise >> 27) - 16;
                if ((x / 7 + y / 5 + ch) % 4 == 0) v = 255 - v;
                out.push_back(static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
    return out;
}

