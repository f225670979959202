// The caller's scan_reading callback in the extended mode: while the scans
// of a frame that is output at EOI are read into the coefficient store, it
// hears how far the file is read, after the frame's first row of MCUs and
// then after each row that ends once its interval has passed, and it can
// stop the decode. The default mode never calls it, and a frame decoded
// straight into the bitmap has no such rows. The files are jpegtran's
// rewrites of a sample: progressive, arithmetic-coded, and split into one
// scan per component.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "platform/memory.h"
#include "tests/support/decode_helpers.h"
#include "tests/tools/tool_harness.h"

namespace {

using tools_test::TempDir;

struct Calls {
    std::vector<int64_t> positions;
    int64_t size = -1;
    size_t stop_at = 0;  // the call that answers false; 0: none
    int rows = 0;
};

bool note_scan_reading(void* context, int64_t position, int64_t size) {
    Calls& calls = *static_cast<Calls*>(context);
    calls.positions.push_back(position);
    calls.size = size;
    return calls.positions.size() != calls.stop_at;
}

bool count_rows(void* context, int, int) {
    ++static_cast<Calls*>(context)->rows;
    return true;
}

DecodeOptions options_with(Calls& calls, bool extended, uint32_t interval_ms) {
    DecodeOptions options = decode_options();
    options.extended = extended;
    options.scan_reading = note_scan_reading;
    options.rows = count_rows;
    options.progress_context = &calls;
    options.tuning.scan_reading_ms = interval_ms;
    return options;
}

// samples/colour-411.jpg (480 x 360) rewritten by jpegtran with the options.
std::string rewrite(const TempDir& dir, const std::vector<std::string>& options, const std::string& scans = {}) {
    std::vector<std::string> argv = {"/usr/bin/jpegtran"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!scans.empty()) {
        tools_test::write_file(dir.file("scans.txt"), tools_test::Bytes(scans.begin(), scans.end()));
        argv.insert(argv.end(), {"-scans", "scans.txt"});
    }
    const std::string sample = std::filesystem::absolute("samples/colour-411.jpg").string();
    argv.insert(argv.end(), {"-outfile", "rewrite.jpg", sample});
    const tools_test::RunResult r = tools_test::run_program(argv, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.file("rewrite.jpg");
}

const char kComponentScans[] = "0: 0 63 0 0; 1: 0 63 0 0; 2: 0 63 0 0;";

// The rows of MCUs of every scan of such a rewrite: the luma alone has 45
// rows of blocks, a chroma component alone 23, the interleaved MCUs 23.
size_t rows_of_scans(const tools_test::Bytes& jpeg) {
    size_t rows = 0;
    for (size_t i = 2; i + 5 < jpeg.size() && jpeg[i + 1] != 0xD9;) {
        const size_t length = static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
        const bool scan = jpeg[i + 1] == 0xDA;
        if (scan) rows += jpeg[i + 4] == 1 && jpeg[i + 5] == 1 ? 45 : 23;
        i += 2 + length;
        if (!scan) continue;
        // The entropy-coded data, its stuffed bytes and restart markers.
        auto data = [&](size_t at) { return jpeg[at] != 0xFF || jpeg[at + 1] == 0 || (jpeg[at + 1] & 0xF8) == 0xD0; };
        while (i + 1 < jpeg.size() && data(i)) ++i;
    }
    return rows;
}

struct FileCase {
    const char* name;
    std::vector<std::string> options;
    std::string scans = {};
};

const FileCase kStoredFiles[] = {
    {"progressive", {"-progressive"}},
    {"progressive with restarts", {"-progressive", "-restart", "5B"}},
    {"arithmetic", {"-arithmetic"}},
    {"arithmetic progressive", {"-arithmetic", "-progressive"}},
    {"one scan per component", {}, kComponentScans},
    {"one scan per component with restarts", {"-restart", "7B"}, kComponentScans},
};

TEST(ScanReading, EveryRowReadIntoTheStoreIsReportedWithTheShareOfTheFile) {
    for (const FileCase& c : kStoredFiles) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = rewrite(dir, c.options, c.scans);
        const auto file_size = static_cast<int64_t>(std::filesystem::file_size(path));
        Calls calls;
        const Shown with_calls = shown_by(path, options_with(calls, true, 0));
        ASSERT_TRUE(with_calls.decoded) << with_calls.message;
        ASSERT_FALSE(calls.positions.empty());
        EXPECT_EQ(calls.positions.size(), rows_of_scans(tools_test::read_file(path)));
        EXPECT_EQ(calls.size, file_size);
        EXPECT_GT(calls.positions.front(), 0);
        for (size_t i = 1; i < calls.positions.size(); ++i)
            EXPECT_LE(calls.positions[i - 1], calls.positions[i]) << "call " << i;
        EXPECT_LE(calls.positions.back(), file_size);
        EXPECT_GT(calls.rows, 0);  // the output pass reports its rows as ever

        // The calls change nothing of the picture.
        DecodeOptions quiet = decode_options();
        quiet.extended = true;
        EXPECT_EQ(shown_by(path, quiet), with_calls);
    }
}

TEST(ScanReading, TheIntervalLeavesTheFirstRowAlone) {
    TempDir dir;
    const std::string path = rewrite(dir, {"-progressive"});
    Calls calls;
    EXPECT_TRUE(shown_by(path, options_with(calls, true, 3600 * 1000)).decoded);
    EXPECT_EQ(calls.positions.size(), 1u);
}

TEST(ScanReading, AFalseAnswerStopsTheDecodeWithNoPicture) {
    for (const FileCase& c : kStoredFiles) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = rewrite(dir, c.options, c.scans);
        const int before = live_global_blocks();  // the decoder's local blocks live on
        Calls calls;
        calls.stop_at = 3;
        const Shown shown = shown_by(path, options_with(calls, true, 0));
        EXPECT_FALSE(shown.decoded);
        EXPECT_EQ(shown.message, "%s was not decoded to the end...\n");
        EXPECT_EQ(calls.positions.size(), 3u);  // not asked again
        EXPECT_EQ(calls.rows, 0);
        EXPECT_EQ(live_global_blocks(), before);  // no bitmap, no store
    }
}

// The default mode's calls are those it has always made, the store's
// split scans included; a frame decoded straight into the bitmap reports
// its rows alone in either mode.
TEST(ScanReading, NeverCalledInTheDefaultModeNorOnTheStraightRoad) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        bool extended;
    };
    const Case cases[] = {
        {"split scans, default mode", rewrite(dir, {}, kComponentScans), false},
        {"baseline, extended mode", std::filesystem::absolute("samples/colour-411.jpg").string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        EXPECT_TRUE(shown_by(c.path, options_with(calls, c.extended, 0)).decoded);
        EXPECT_TRUE(calls.positions.empty());
        EXPECT_GT(calls.rows, 0);
    }
}

}  // namespace
