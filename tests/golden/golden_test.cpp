// Golden digests: every fixture under tests/golden/files and every sample,
// decoded under the six option sets, must give exactly the bitmap (or the
// message) it gave when the digests were made. This pins the decoder's whole
// output while its inner loops are made faster.
//
// WINKVT_UPDATE_GOLDEN=1 rewrites tests/golden/digests.txt instead of checking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

const char kDigestFile[] = "tests/golden/digests.txt";

struct Options {
    const char* name;
    uint8_t grey;
    uint8_t half;
};
const Options kOptionSets[] = {
    {"full", 0, 0}, {"half", 0, 1}, {"auto", 0, 255}, {"grey-full", 1, 0}, {"grey-half", 1, 1}, {"grey-auto", 1, 255},
};

uint64_t fnv1a(const unsigned char* p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<std::string> fixture_paths() {
    std::vector<std::string> paths;
    for (const char* dir : {"tests/golden/files", "samples"}) {
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".jpg") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One line per decode: what the viewer's title and error box would show, and
// the digest of the bitmap.
std::string decode_line(const std::string& path, const Options& o) {
    std::ostringstream line;
    line << path << ' ' << o.name << ' ';
    HGLOBAL image = decode_jpeg_file(path.c_str(), decode_options(o.grey, o.half));
    if (!image) {
        std::string text = decoder_error_text();
        uint64_t h = fnv1a(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        line << "failed " << std::hex << h;
    } else {
        const auto* bits = static_cast<const unsigned char*>(GlobalLock(image));
        uint64_t h = fnv1a(bits, GlobalSize(image));
        GlobalUnlock(image);
        GlobalFree(image);
        line << decoded_width() << 'x' << decoded_height() << ' ' << (decoded_half_size() ? "halved " : "")
             << std::hex << h;
    }
    return line.str();
}

std::map<std::string, std::string> read_digests() {
    std::map<std::string, std::string> lines;
    std::ifstream in(kDigestFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string path, options;
        words >> path >> options;
        lines[path + ' ' + options] = line;
    }
    return lines;
}

}  // namespace

TEST(GoldenDigests, EveryFixtureDecodesAsRecorded) {
    std::vector<std::string> lines;
    for (const std::string& path : fixture_paths())
        for (const Options& o : kOptionSets) lines.push_back(decode_line(path, o));
    ASSERT_GT(lines.size(), 100u);

    const char* update = std::getenv("WINKVT_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::ofstream out(kDigestFile);
        for (const std::string& line : lines) out << line << '\n';
        GTEST_SKIP() << "digests rewritten";
    }
    std::map<std::string, std::string> recorded = read_digests();
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string path, options;
        words >> path >> options;
        auto it = recorded.find(path + ' ' + options);
        ASSERT_NE(it, recorded.end()) << "no digest recorded for " << path << ' ' << options;
        EXPECT_EQ(it->second, line);
    }
}

namespace {

// What a decode shows, without the file's name: size and digest, or the
// digest of the message.
std::string outcome(const std::string& path, const Options& o) {
    const std::string line = decode_line(path, o);
    return line.substr(path.size() + 1 + std::string(o.name).size() + 1);
}

std::string fixture(const std::string& name) { return "tests/golden/files/" + name + ".jpg"; }

}  // namespace

// jpegtran's rewrites of one file into several scans, and back into one
// interleaved scan, hold the same coefficients: all three decode to the same
// bitmap under every option set.
TEST(EquivalentFiles, SplitScansDecodeAsTheInterleavedFile) {
    const char* const cases[][2] = {
        {"c2x2_100x75", "c2x2_100x75"},   {"c2x1_13x13", "c2x1_13x13"},
        {"c1x1_20x20", "c1x1_20x20"},     {"c1x2_333x250", "c1x2_333x250"},
        {"c2x2_17x17", "c2x2_17x17"},     {"c2x2_33x9", "c2x2_33x9"},
        {"c2x1_17x17", "c2x1_17x17"},     {"c2x1_33x9", "c2x1_33x9"},
        {"mixed_c2x1_100x75", "c2x1_100x75"}, {"order_c2x2_100x75", "c2x2_100x75"},
        {"restart_c2x2_100x75", "c2x2_100x75"}, {"restart_c1x2_100x75", "c1x2_100x75"},
    };
    for (const auto& [name, original] : cases) {
        for (const Options& o : kOptionSets) {
            SCOPED_TRACE(testing::Message() << name << ", " << o.name);
            const std::string split = outcome(fixture(std::string("split-") + name), o);
            EXPECT_EQ(split.find("failed"), std::string::npos) << decoder_error_text();
            EXPECT_EQ(split, outcome(fixture(std::string("joined-") + name), o));
            EXPECT_EQ(split, outcome(fixture(original), o));
        }
    }
}

// A one-component scan has one block per MCU whatever the factors say, so a
// grey file with other factors written into its frame header decodes as it
// did, restart intervals (which then count blocks) included.
TEST(EquivalentFiles, GreyFactorsChangeNothing) {
    const fs::path copy = scratch_folder() + "/other-factors.jpg";
    for (const char* name : {"g_13x13", "g_20x20", "g_333x250", "rg_640x480"}) {
        std::ifstream in(fixture(name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t sof = bytes.find("\xFF\xC0");
        ASSERT_NE(sof, std::string::npos);
        for (unsigned char factors : {0x22, 0x21, 0x12, 0x44}) {
            SCOPED_TRACE(testing::Message() << name << ", factors " << std::hex << int(factors));
            bytes[sof + 11] = static_cast<char>(factors);
            std::ofstream(copy, std::ios::binary) << bytes;
            for (const Options& o : kOptionSets)
                EXPECT_EQ(outcome(copy.string(), o), outcome(fixture(name), o)) << o.name;
        }
    }
    fs::remove(copy);
}
