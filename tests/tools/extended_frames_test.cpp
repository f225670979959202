// Extended 8-bit frames (SOF1) in the extended mode, against files of the
// same coefficients that the baseline decoder has always shown.
//
// cjpeg writes SOF1 itself when its quality is so low that the quantisation
// tables need 16-bit entries; such a file with its frame marker turned SOF0
// is the reference (the baseline decoder takes 16-bit tables). Frames that
// use the third and fourth tables are made from a baseline file by copying
// its tables under the numbers 2 and 3 and pointing components at the
// copies: the entropy-coded data stays valid, so the original file is the
// reference, and so is jpegtran's baseline rewrite of the new one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/tools/rewrites.h"
#include "tests/tools/tool_harness.h"

namespace {

using tools_test::read_file;
using tools_test::RunResult;
using tools_test::TempDir;
using tools_test::write_file;

struct Segment {
    uint8_t code;
    Bytes payload;  // empty for SOI, EOI and the entropy-coded data's bytes
    Bytes data;     // after a SOS: the entropy-coded data up to the next marker
};

// The file's segments, each SOS with the data after it (RSTn kept inside).
std::vector<Segment> segments_of(const Bytes& jpeg) {
    std::vector<Segment> out;
    size_t i = 0;
    while (i + 1 < jpeg.size()) {
        const uint8_t code = jpeg[i + 1];
        i += 2;
        Segment s{code, {}, {}};
        if (code != 0xD8 && code != 0xD9) {
            const size_t length = static_cast<size_t>(jpeg[i] << 8 | jpeg[i + 1]);
            s.payload.assign(jpeg.begin() + static_cast<long>(i) + 2, jpeg.begin() + static_cast<long>(i + length));
            i += length;
        }
        if (code == 0xDA) {
            const size_t start = i;
            while (i + 1 < jpeg.size() &&
                   !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
                ++i;
            s.data.assign(jpeg.begin() + static_cast<long>(start), jpeg.begin() + static_cast<long>(i));
        }
        out.push_back(std::move(s));
    }
    return out;
}

Bytes bytes_of(const std::vector<Segment>& segments) {
    JpegBuilder jpeg;
    for (const Segment& s : segments) {
        if (s.code == 0xD8 || s.code == 0xD9) jpeg.marker(s.code);
        else jpeg.segment(s.code, s.payload);
        jpeg.raw(s.data);
    }
    return jpeg.bytes;
}

// Each component's tables in the new frame: {quantisation, DC, AC} by the
// component's place in the frame.
struct Tables {
    uint8_t quant, dc, ac;
};
const Tables kMoved[] = {{2, 2, 3}, {1, 1, 1}, {3, 3, 2}};
// Where each number's copy comes from: the luma's tables for 2, the
// chroma's for 3 (quantisation and DC), and the other way round for AC.
const std::map<uint8_t, uint8_t> kQuantFrom = {{2, 0}, {3, 1}};
const std::map<uint8_t, uint8_t> kDcFrom = {{2, 0}, {3, 1}};
const std::map<uint8_t, uint8_t> kAcFrom = {{3, 0}, {2, 1}};

// A baseline file made to use all four tables of each kind, as SOF1.
Bytes with_four_tables(const Bytes& baseline) {
    std::vector<Segment> segments = segments_of(baseline);
    std::map<uint8_t, Bytes> quant, huffman;  // by number; huffman by class x 16 + number
    for (const Segment& s : segments) {
        for (size_t i = 0; s.code == 0xDB && i < s.payload.size();) {
            const size_t size = 1 + (s.payload[i] >> 4 ? 128 : 64);
            quant[s.payload[i] & 15].assign(s.payload.begin() + static_cast<long>(i),
                                            s.payload.begin() + static_cast<long>(i + size));
            i += size;
        }
        for (size_t i = 0; s.code == 0xC4 && i < s.payload.size();) {
            size_t size = 17;
            for (int k = 1; k <= 16; ++k) size += s.payload[i + static_cast<size_t>(k)];
            huffman[s.payload[i]].assign(s.payload.begin() + static_cast<long>(i),
                                         s.payload.begin() + static_cast<long>(i + size));
            i += size;
        }
    }
    Segment copies_q{0xDB, {}, {}}, copies_h{0xC4, {}, {}};
    // A grey file has no chroma tables to copy.
    for (const auto& [to, from] : kQuantFrom) {
        if (!quant.count(from)) continue;
        Bytes t = quant.at(from);
        t[0] = static_cast<uint8_t>((t[0] & 0xF0) | to);
        copies_q.payload.insert(copies_q.payload.end(), t.begin(), t.end());
    }
    for (const auto& [table_class, sources] : {std::pair{0, kDcFrom}, std::pair{1, kAcFrom}})
        for (const auto& [to, from] : sources) {
            if (!huffman.count(static_cast<uint8_t>(table_class << 4 | from))) continue;
            Bytes t = huffman.at(static_cast<uint8_t>(table_class << 4 | from));
            t[0] = static_cast<uint8_t>(table_class << 4 | to);
            copies_h.payload.insert(copies_h.payload.end(), t.begin(), t.end());
        }
    std::vector<Segment> out;
    for (Segment& s : segments) {
        if (s.code == 0xC0) {
            out.push_back(copies_q);
            out.push_back(copies_h);
            s.code = 0xC1;
            for (size_t c = 0; c < s.payload[5]; ++c) s.payload[6 + 3 * c + 2] = kMoved[c].quant;
        }
        if (s.code == 0xDA)
            for (size_t c = 0; c < s.payload[0]; ++c)
                s.payload[1 + 2 * c + 1] = static_cast<uint8_t>(kMoved[c].dc << 4 | kMoved[c].ac);
        out.push_back(std::move(s));
    }
    return bytes_of(out);
}

uint8_t frame_marker_of(const Bytes& jpeg) {
    for (const Segment& s : segments_of(jpeg))
        if (s.code >= 0xC0 && s.code <= 0xCF && s.code != 0xC4 && s.code != 0xC8 && s.code != 0xCC) return s.code;
    return 0;
}

enum class Kind {
    coarse_tables,  // cjpeg's own SOF1, against the same file marked SOF0
    four_tables,    // against the baseline file it was made from, and jpegtran's rewrite
};

struct FrameCase {
    std::string name;
    Kind kind;
    std::vector<std::string> cjpeg;  // the layout and restart options
    int width, height;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class ExtendedFrameTest : public ::testing::TestWithParam<FrameCase> {
protected:
    void run(std::vector<std::string> argv) {
        const RunResult r = tools_test::run_program(argv, dir_.path());
        ASSERT_EQ(r.exit_code, 0) << argv[0] << " failed: " << r.err;
    }

    TempDir dir_;
};

TEST_P(ExtendedFrameTest, ShowsWhatTheSameCoefficientsShowAsABaselineFile) {
    const FrameCase& c = GetParam();
    const bool colour = c.cjpeg[0] != "-grayscale";
    write_file(dir_.file("source.pnm"), source_picture(c.width, c.height, colour));
    const bool coarse = c.kind == Kind::coarse_tables;
    std::vector<std::string> cjpeg = {"/usr/bin/cjpeg", "-quality", coarse ? "8" : "85"};
    cjpeg.insert(cjpeg.end(), c.cjpeg.begin(), c.cjpeg.end());
    cjpeg.insert(cjpeg.end(), {"-outfile", "made.jpg", "source.pnm"});
    ASSERT_NO_FATAL_FAILURE(run(cjpeg));
    const Bytes made = read_file(dir_.file("made.jpg"));

    if (coarse) {
        ASSERT_EQ(frame_marker_of(made), 0xC1) << "cjpeg wrote no SOF1";
        std::vector<Segment> segments = segments_of(made);
        for (Segment& s : segments)
            if (s.code == 0xC1) s.code = 0xC0;
        write_file(dir_.file("marked-sof0.jpg"), bytes_of(segments));
        expect_same_pictures(dir_.file("made.jpg"), dir_.file("marked-sof0.jpg"));
        return;
    }
    ASSERT_EQ(frame_marker_of(made), 0xC0);
    write_file(dir_.file("four.jpg"), with_four_tables(made));
    expect_same_pictures(dir_.file("four.jpg"), dir_.file("made.jpg"));
    ASSERT_NO_FATAL_FAILURE(run({"/usr/bin/jpegtran", "-copy", "none", "-outfile", "rewrite.jpg", "four.jpg"}));
    ASSERT_EQ(frame_marker_of(read_file(dir_.file("rewrite.jpg"))), 0xC0);
    expect_same_pictures(dir_.file("four.jpg"), dir_.file("rewrite.jpg"));
}

std::vector<FrameCase> frame_cases() {
    std::vector<FrameCase> cases;
    for (const CjpegLayout& l : kCjpegLayouts)
        for (const auto& [kind, kind_name] : {std::pair{Kind::coarse_tables, "CoarseTables"},
                                               std::pair{Kind::four_tables, "FourTables"}}) {
            std::vector<std::string> restarts = l.sampling;
            restarts.insert(restarts.end(), {"-restart", "1"});
            cases.push_back({std::string(kind_name) + l.name + "In33x9", kind, l.sampling, 33, 9});
            cases.push_back({std::string(kind_name) + l.name + "In100x75WithRestarts", kind, restarts, 100, 75});
        }
    // Wide enough for the automatic size to halve it.
    cases.push_back({"FourTables411Wide", Kind::four_tables, {"-sample", "2x2,1x1,1x1"}, 1201, 9});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ExtendedFrameTest, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
