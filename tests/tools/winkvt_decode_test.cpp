// winkvt-decode end to end: exit codes, the exact texts on standard output
// and standard error, the bitmap file byte for byte, and that nothing is left
// behind when decoding or writing fails. Every case runs the binary in a
// fresh directory, so file names are given as a user would type them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/tools/tool_harness.h"

namespace {

using namespace tools_test;

const std::string kTitle = "WinKVT 1.2 <";

Bytes grey_picture(uint16_t width, uint16_t height) {
    // A grey MCU is one 8 x 8 block and partial blocks count as whole ones: 13 x 7 needs 2 * 1 =
    // 2, and 1101 x 10 needs 138 * 2 = 276.
    const int mcus = ((width + 7) / 8) * ((height + 7) / 8);
    return flat_picture(width, height, grey_frame(), mcus).bytes;
}

// One 8 x 8 grey block with the given coefficients; quantisers are all 1.
Bytes one_block(const Coefficients& block) {
    return picture_start().sof0(8, 8, grey_frame()).sos(grey_scan()).raw(encode_scan(standard_coding({1}), {{block}})).eoi().bytes;
}

// Indices are 8 * row + column, not zigzag positions: 1 is the first horizontal frequency, 8 the
// first vertical one and 63 the highest of both.
Coefficients coefficients(std::initializer_list<std::pair<int, int16_t>> natural) {
    Coefficients c;
    for (const auto& [index, value] : natural) c.natural[index] = value;
    return c;
}

// ---- success ----

struct SuccessCase {
    std::string name;
    Bytes (*make)();
    std::vector<std::string> flags;
    uint8_t grey, half;  // what the flags pass to the decoder
    int width, height;   // output size
    std::string title;   // after "WinKVT 1.2 <pic.jpg "
    bool grey_palette;
};

// Halved sizes round up: 13 becomes 7, 901 becomes 451 and 1101 becomes 551. The automatic size
// keeps 1100 x 900, and one pixel more in either direction halves both sides. The number after a
// colour frame is its MCU count, which must cover the picture: 20 x 13 takes 2 * 2 = 4 MCUs of 16
// x 8 for 422 but 3 * 1 = 3 of 8 x 16 for 440, and 48 x 160 takes 3 * 10 = 30 of 16 x 16.
const SuccessCase kSuccessCases[] = {
    {"GreyFullSize", [] { return grey_picture(13, 7); }, {"--full"}, 0, 0, 13, 7, "13x7  Y >", true},
    {"GreyHalfSize", [] { return grey_picture(13, 13); }, {"--half"}, 0, 1, 7, 7, "7x7  Y > shrinked 2x", true},
    {"AutoKeeps1100x900", [] { return grey_picture(1100, 900); }, {"--auto"}, 0, 255, 1100, 900, "1100x900  Y >",
     true},
    {"AutoByDefaultHalvesWiderThan1100", [] { return grey_picture(1101, 10); }, {}, 0, 255, 551, 5,
     "551x5  Y > shrinked 2x", true},
    {"AutoHalvesHigherThan900", [] { return grey_picture(10, 901); }, {"--auto"}, 0, 255, 5, 451,
     "5x451  Y > shrinked 2x", true},
    {"Colour422", [] { return flat_picture(20, 13, colour_frame(2, 1), 4).bytes; }, {"--full"}, 0, 0, 20, 13,
     "20x13 422>", false},
    {"Colour440Halved", [] { return flat_picture(20, 13, colour_frame(1, 2), 3).bytes; }, {"--half"}, 0, 1, 10, 7,
     "10x7 440> shrinked 2x", false},
    {"Colour444Halved", [] { return flat_picture(13, 13, colour_frame(1, 1), 4).bytes; }, {"--half"}, 0, 1, 7, 7,
     "7x7 444> shrinked 2x", false},
    {"GreyOptionOnColour411", [] { return flat_picture(20, 20, colour_frame(2, 2), 4).bytes; },
     {"--grey", "--full"}, 1, 0, 20, 20, "20x20 411>", true},
    // Ten MCU rows, written to the file row by row as they are decoded.
    {"Colour411TenRows", [] { return flat_picture(48, 160, colour_frame(2, 2), 30, 0, {0, 90, -60}).bytes; },
     {"--full"}, 0, 0, 48, 160, "48x160 411>", false},
};

class ToolSuccessTest : public ::testing::TestWithParam<SuccessCase> {};

// Checks the file from the outside in: the header fields at their offsets, then the palette, and
// last the whole block against a decode made in this process with the same options. The last step
// covers the pixels, for which the case table holds no values.
TEST_P(ToolSuccessTest, WritesTheBitmapAndPrintsTheTitle) {
    const SuccessCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("pic.jpg"), c.make());
    std::vector<std::string> args = c.flags;
    // The options come first and the two names last; with no flags the tool has to choose the size
    // itself.
    args.insert(args.end(), {"pic.jpg", "out.bmp"});
    const RunResult r = run_decoder(args, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTitle + "pic.jpg " + c.title + "\n");

    const Bytes file = read_file(dir.file("out.bmp"));
    // For 13 x 7 the stride is 16 and the pixels take 112 bytes, so the file has 1078 + 112 =
    // 1190.
    const uint32_t stride = (c.width + 3) / 4 * 4;
    const uint32_t pixels = stride * c.height;
    // An assertion, because the reads below index the file directly and need the headers to be
    // there.
    ASSERT_EQ(file.size(), 14 + 40 + 1024 + pixels);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32_at(file, 2), file.size());
    EXPECT_EQ(u16_at(file, 6), 0);
    EXPECT_EQ(u16_at(file, 8), 0);
    EXPECT_EQ(u32_at(file, 10), 14u + 40 + 1024);
    // The header's own size, the width and the height, at offsets 14, 18 and 22. A positive height
    // means that the lines are stored bottom-up.
    const std::vector<uint32_t> info = {40, uint32_t(c.width), uint32_t(c.height)};
    for (size_t i = 0; i < info.size(); ++i) EXPECT_EQ(u32_at(file, 14 + 4 * i), info[i]) << "header word " << i;
    EXPECT_EQ(u16_at(file, 26), 1);   // planes
    EXPECT_EQ(u16_at(file, 28), 8);   // bits per pixel
    EXPECT_EQ(u32_at(file, 30), 0u);  // no compression
    EXPECT_EQ(u32_at(file, 34), pixels);
    EXPECT_EQ(u32_at(file, 46), 256u);  // colours used
    const BmpPicture bmp = parse_bmp(file);
    if (c.grey_palette) {
        for (int i = 0; i < 255; ++i) {
            // The cast wraps at 256, so the second half repeats the first: entry 127 is 254, entry
            // 128 is 0 again and entry 200 is 144. The loop leaves entry 255 out.
            const uint8_t level = static_cast<uint8_t>(2 * i);
            EXPECT_EQ(bmp.palette[i].red, level) << "entry " << i;
            EXPECT_EQ(bmp.palette[i].green, level) << "entry " << i;
            EXPECT_EQ(bmp.palette[i].blue, level) << "entry " << i;
        }
    } else {
        // Three samples that a grey palette would fail: by the rule above entries 0, 239 and 96
        // would be 0, 222 and 192.
        EXPECT_EQ(bmp.palette[0].red, 21);
        EXPECT_EQ(bmp.palette[239].green, 240);
        EXPECT_EQ(bmp.palette[96].blue, 77);
    }

    // The rest of the file is the decoder's bitmap block as it stands.
    const HGLOBAL image = decode_jpeg_file(dir.file("pic.jpg").c_str(), decode_options(c.grey, c.half));
    // Ends the test on a null handle, with the decoder's own reason, before the handle is locked.
    ASSERT_NE(image, 0u) << decoder_error_text();
    const auto* block = static_cast<const uint8_t*>(GlobalLock(image));
    // The block is the file without its 14-byte file header. The sizes must agree before
    // std::equal() runs, since it is given no end for the block and would read past it.
    ASSERT_EQ(GlobalSize(image), file.size() - 14);
    EXPECT_TRUE(std::equal(file.begin() + 14, file.end(), block)) << "bitmap block differs from the decoder's";
    GlobalUnlock(image);
    GlobalFree(image);
}

// The case name becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits or underscores. The same goes for the other tables here.
INSTANTIATE_TEST_SUITE_P(Cases, ToolSuccessTest, ::testing::ValuesIn(kSuccessCases),
                         [](const auto& info) { return info.param.name; });

// ---- pixels worked by hand ----

struct HandCase {
    std::string name;
    Coefficients block;
    bool half;
    std::vector<int> samples;  // minus 128, line by line from the top
};

// With quantisers of 1 a DC value of 320 alone gives 320 / 8 = 40 in all 64 samples. In the second
// case the lines differ from each other although the block has no vertical frequency, which an
// ideal inverse transform would not give. The numbers therefore pin the decoder's exact
// arithmetic, and a change in its rounding can show here. The half-size cases list 4 x 4 = 16
// samples and use frequencies from the lowest 4 x 4 only, of which index 27 (row 3, column 3) is
// the highest.
const HandCase kHandCases[] = {
    {"DcOnlyBlockIsFlat", coefficients({{0, 320}}), false, std::vector<int>(64, 40)},
    {"DcAndFirstHorizontal",
     coefficients({{0, 80}, {1, 40}}),
     false,
     {15, 18, 13, 10, 9, 6, 4, 2, 19, 12, 15, 11, 8, 6, 3, 3, 17, 16, 13, 11, 8, 5,
      4,  3,  15, 15, 13, 14, 7, 6, 4, 2, 17, 15, 13, 9, 9, 6, 4, 3, 17, 15, 13, 11,
      8,  6,  4,  3,  17, 15, 14, 11, 8, 6, 4, 3, 16, 16, 13, 11, 9, 6, 4, 3}},
    {"NegativeDcWithHighestFrequency",
     coefficients({{0, -200}, {8, -30}, {9, 12}, {63, 5}}),
     false,
     {-29, -26, -29, -31, -30, -32, -32, -34, -25, -30, -29, -27, -32, -30, -34, -31,
      -27, -27, -26, -30, -27, -31, -28, -30, -28, -23, -27, -22, -30, -24, -29, -27,
      -24, -28, -23, -27, -22, -26, -22, -23, -24, -23, -25, -21, -24, -20, -23, -21,
      -23, -25, -21, -24, -18, -21, -18, -19, -24, -22, -22, -21, -20, -18, -18, -17}},
    {"HalfDcAndFirstHorizontal",
     coefficients({{0, 80}, {1, 32}}),
     true,
     {11, 16, 8, 5, 17, 6, 10, 7, 13, 12, 8, 7, 13, 12, 8, 7}},
    {"HalfNegativeDcWithHighestKeptFrequency",
     coefficients({{0, -160}, {8, 48}, {9, -16}, {27, 24}}),
     true,
     {-18, -14, -12, -14, -16, -19, -21, -14, -20, -25, -19, -26, -26, -22, -28, -26}},
};

class ToolHandWorkedTest : public ::testing::TestWithParam<HandCase> {};

// A sample is compared through its palette index, (sample + 128) >> 1: 40 gives 168 >> 1 = 84 and
// -29 gives 99 >> 1 = 49. Neighbouring samples can share an index, as 40 and 41 do, so a
// difference of one does not always show.
TEST_P(ToolHandWorkedTest, PixelsAreTheGreyIndicesOfTheWorkedSamples) {
    const HandCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("block.jpg"), one_block(c.block));
    const RunResult r = run_decoder({c.half ? "--half" : "--full", "block.jpg", "out.bmp"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const BmpPicture bmp = parse_bmp(read_file(dir.file("out.bmp")));
    const int size = c.half ? 4 : 8;
    // The loops index the bitmap and the sample table by this size, so a wrong one must end the
    // test here.
    ASSERT_EQ(bmp.width, size);
    ASSERT_EQ(bmp.height, size);
    for (int line = 0; line < size; ++line)
        for (int column = 0; column < size; ++column)
            EXPECT_EQ(bmp.index(column, line), (c.samples[size * line + column] + 128) >> 1)
                << "line " << line << ", column " << column;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ToolHandWorkedTest, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return info.param.name; });

// ---- failures ----

// A 64 x 64 grey picture whose scan data stop after `data_bytes` bytes and
// are followed by `tail`.
Bytes truncated_scan(size_t data_bytes, const Bytes& tail) {
    // 64 x 64 pixels are 8 * 8 = 64 grey blocks, one per MCU.
    const Bytes data = encode_scan(standard_coding({1}), flat_mcus(64, 1, {0, 40, -25, 7}));
    JpegBuilder jpeg = picture_start().sof0(64, 64, grey_frame()).sos(grey_scan());
    // data_bytes must not exceed the length of the encoded data, or the range runs past its end.
    // No end-of-image marker is added, so the file stops where the tail does.
    jpeg.raw(Bytes(data.begin(), data.begin() + data_bytes)).raw(tail);
    return jpeg.bytes;
}

// A marker inside the data, then enough zero bytes for the MCU it stops to
// read on to its end.
Bytes misplaced_marker() {
    // FF D3 is a restart marker, and truncated_scan() sets no restart interval that would call for
    // one.
    Bytes tail = {0xFF, 0xD3};
    // The count includes the two marker bytes already there, so 64 zeros follow them.
    tail.resize(2 + 64, 0);
    tail.insert(tail.end(), {0xFF, kEOI});
    return truncated_scan(10, tail);
}

// Cut in the last MCU row, after the rows above it went to the file.
Bytes cut_after_rows_were_written() {
    // Encodes the same blocks again only to learn their length. The arguments must match those in
    // truncated_scan(), or the cut no longer falls 4 bytes before the end of the data.
    const size_t all = encode_scan(standard_coding({1}), flat_mcus(64, 1, {0, 40, -25, 7})).size();
    return truncated_scan(all - 4, {});
}

Bytes wrong_restart_marker() {
    // Two MCUs with a restart interval of 1 have a single marker between them, the first in the
    // sequence, D0. The dri(1) below must state the same interval.
    Bytes data = encode_scan(standard_coding({1}), flat_mcus(2, 1), 1);
    // Within entropy-coded data a plain FF byte is followed by a stuffed 00, so FF D0 can only be
    // the marker. Raising it by one gives the "Got d1" that the case expects.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == kRST0) data[i + 1] = kRST0 + 1;
    return picture_start().sof0(16, 8, grey_frame()).dri(1).sos(grey_scan()).raw(data).eoi().bytes;
}

struct FailureCase {
    std::string name;
    Bytes (*make)();  // nullptr: the file does not exist
    // Serves both as the name the file is written under and as the INPUT argument.
    std::string input;
    // The whole of standard error, compared exactly, line feed included.
    std::string error;
    // What the title shows for input, after the path is dropped, the name is cut and control
    // characters are escaped.
    std::string title_name;
};

// The 4 characters of the extension include its dot, so ".jpeg" becomes ".jpe". Both limits count
// the raw name, not the escaped one: "new", a line feed and "line" make 8 characters and stay
// whole, though the title then shows 9. The character U+009B is the two bytes C2 9B in UTF-8,
// which come out as the octal escapes 302 and 233.
const FailureCase kFailureCases[] = {
    {"MissingFile", nullptr, "missing.jpg", "Can't open missing.jpg...\n", "missing.jpg"},
    {"NotAJpeg", [] { return Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}; }, "notes.txt",
     "notes.txt doesn't look like a JPEG...\n", "notes.txt"},
    {"CutInsideTheScan", [] { return truncated_scan(10, {}); }, "cut.jpg", "Unexpected EOF cut.jpg...\n",
     "cut.jpg"},
    {"CutAfterRowsWereWritten", cut_after_rows_were_written, "late.jpg", "Unexpected EOF late.jpg...\n", "late.jpg"},
    {"MisplacedMarkerInsideTheScan", misplaced_marker, "marker.jpg", "marker.jpg: Marker d3 shouldn't be here!\n",
     "marker.jpg"},
    // EOI is met and reported inside the data, but the MCU it stops reads on
    // past the end of the file, and that message is the last one written.
    {"EndOfImageInsideTheScan", [] { return truncated_scan(10, {0xFF, kEOI}); }, "early.jpg",
     "Unexpected EOF early.jpg...\n", "early.jpg"},
    {"WrongRestartMarker", wrong_restart_marker, "rst.jpg", "rst.jpg: RST d0 expected. Got d1 instead!\n",
     "rst.jpg"},
    {"Progressive", [] { return picture_start().sof(0xC2, 8, 8, grey_frame()).eoi().bytes; }, "prog.jpg",
     "prog.jpg: Marker c2 shouldn't be here!\n", "prog.jpg"},
    {"ComponentWithoutData",
     [] {
         // The frame has colour components but the only scan carries component 1, so the others
         // end without data although the scan itself is complete.
         return picture_start().sof0(8, 8, colour_frame(1, 1)).sos({{1, 0, 0}})
             .raw(encode_scan(standard_coding({1}), flat_mcus(1, 1))).eoi().bytes;
     },
     "planes.jpg", "planes.jpg has a component without data...\n", "planes.jpg"},
    {"CorruptEntropyData",
     [] {
         // Four stuffed FF bytes give 32 one bits in a row. JPEG reserves the code of all ones, so
         // no Huffman code matches them.
         return picture_start().sof0(8, 8, grey_frame()).sos(grey_scan())
             .raw({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}).eoi().bytes;
     },
     "bad.jpg", "bad.jpg has corrupt data...\n", "bad.jpg"},
    // The title shows the last path component, name cut to 8 and extension to
    // 4 characters; the message names the file as typed.
    {"TitleTakesLastComponent", nullptr, "sub/dir/photo.jpg", "Can't open sub/dir/photo.jpg...\n", "photo.jpg"},
    // A backslash is part of a name, as the viewer shows it.
    {"TitleKeepsABackslashInTheName", nullptr, "a\\b\\pic.jpg", "Can't open a\\b\\pic.jpg...\n", "a\\b\\pic.jpg"},
    {"TitleCutsLongNames", nullptr, "longfilename.jpeg", "Can't open longfilename.jpeg...\n", "longfile.jpe"},
    {"TitleWithoutExtension", nullptr, "noext", "Can't open noext...\n", "noext"},
    // A word that starts with '-' but is not an option names a file.
    {"DashWordIsAFileName", nullptr, "-pic.jpg", "Can't open -pic.jpg...\n", "-pic.jpg"},
    // Control characters reach the terminal escaped, in the message and the title.
    {"EscapeSequenceInTheName", nullptr, "a\033[2Jb.jpg", "Can't open a\\033[2Jb.jpg...\n", "a\\033[2Jb.jpg"},
    {"LineFeedInTheName", nullptr, "new\nline.jpg", "Can't open new\\nline.jpg...\n", "new\\nline.jpg"},
    {"C1ControlInTheName", [] { return Bytes{'x'}; }, "x\u009b31m.jpg", "x\\302\\23331m.jpg doesn't look like a JPEG...\n",
     "x\\302\\23331m.jpg"},
};

class ToolFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Runs without a size option, so failures are met in the automatic size. The title still goes to
// standard output, with "failed" in place of the picture's size.
TEST_P(ToolFailureTest, PrintsTheMessageAndWritesNothing) {
    const FailureCase& c = GetParam();
    TempDir dir;
    // Without a maker the input is left absent, which is the failure that such a case wants.
    if (c.make) write_file(dir.file(c.input), c.make());
    // Taken after the input is written and before the tool runs, so a leftover of any name shows
    // up in the comparison at the end, not just out.bmp.
    const std::vector<std::string> before = dir.entries();
    const RunResult r = run_decoder({c.input, "out.bmp"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, kTitle + c.title_name + " failed>\n");
    EXPECT_EQ(dir.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

// The failure cases above start without an output file; here one exists, and a failed decode must
// neither empty nor remove it.
TEST(ToolFailure, LeavesAnExistingOutputFileAlone) {
    TempDir dir;
    write_file(dir.file("cut.jpg"), truncated_scan(10, {}));
    const Bytes old = {'o', 'l', 'd'};
    write_file(dir.file("out.bmp"), old);
    EXPECT_EQ(run_decoder({"cut.jpg", "out.bmp"}, dir.path()).exit_code, 1);
    EXPECT_EQ(read_file(dir.file("out.bmp")), old);
}

// ---- arguments and output ----

struct ArgumentsCase {
    std::string name;
    // The complete command line after the program's name, with INPUT and OUTPUT where a case has
    // them.
    std::vector<std::string> args;
    std::string what;  // the line before the usage text
};
// GoogleTest calls this to print a parameter; without it a struct it does not know is shown as raw
// bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

// For --threads the cases lie just outside the range, at 0 and 1025, and far beyond it: the
// 20-digit number does not fit in 64 bits, so it must be refused rather than wrapped into the
// range. The message repeats the word as typed, except that control characters are escaped.
const ArgumentsCase kArgumentsCases[] = {
    {"NoWords", {}, "INPUT and OUTPUT are missing"},
    {"NoOutput", {"in.jpg"}, "OUTPUT is missing"},
    {"UnknownOption", {"--bogus", "in.jpg", "out.bmp"}, "unknown option --bogus"},
    {"UnknownOptionWithAnEscape", {"--\033[2Jbogus", "in.jpg", "out.bmp"}, "unknown option --\\033[2Jbogus"},
    {"OneWordTooMany", {"in.jpg", "out.bmp", "extra.bmp"}, "one word too many: extra.bmp (after INPUT and OUTPUT)"},
    {"ThreadsWithoutANumber", {"in.jpg", "out.bmp", "--threads"}, "--threads wants a number after it"},
    {"ThreadsNotANumber", {"--threads", "abc", "in.jpg", "out.bmp"},
     "--threads takes a whole number from 1 to 1024, not \"abc\""},
    {"ThreadsZero", {"--threads", "0", "in.jpg", "out.bmp"}, "--threads takes a whole number from 1 to 1024, not \"0\""},
    {"ThreadsOverTheLimit", {"--threads", "1025", "in.jpg", "out.bmp"},
     "--threads takes a whole number from 1 to 1024, not \"1025\""},
    {"ThreadsFarOverTheLimit", {"--threads", "99999999999999999999", "in.jpg", "out.bmp"},
     "--threads takes a whole number from 1 to 1024, not \"99999999999999999999\""},
};

class ToolArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// One line says what was wrong, the usage text follows; nothing is made.
TEST_P(ToolArgumentsTest, SayWhatIsWrongThenTheUsageAndExit2) {
    const ArgumentsCase& c = GetParam();
    TempDir dir;
    // A picture that decodes, so that only the arguments can be at fault.
    write_file(dir.file("in.jpg"), grey_picture(8, 8));
    const RunResult r = run_decoder(c.args, dir.path());
    EXPECT_EQ(r.exit_code, 2);
    // Takes the first line with its line feed. If there is none, npos + 1 wraps to 0, the line
    // comes out empty and the comparison fails.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "winkvt-decode: " + c.what + "\n");
    // 21 is the length of the expected text, so the rest of the usage text may change freely.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1, 21), "usage: winkvt-decode ");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolArgumentsTest, ::testing::ValuesIn(kArgumentsCases),
                         [](const auto& info) { return info.param.name; });

// The accepted side of the limit whose refused side is the 1025 case above.
TEST(ToolArguments, TakesUpTo1024Threads) {
    TempDir dir;
    write_file(dir.file("in.jpg"), grey_picture(8, 8));
    const RunResult r = run_decoder({"--threads", "1024", "in.jpg", "out.bmp"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

struct OutputCase {
    std::string name;
    std::string output;
    // What follows "can't write ": the name with control characters escaped, a colon and the
    // system's reason.
    std::string message;
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ToolOutputTest : public ::testing::TestWithParam<OutputCase> {};

// The tool's own failures name OUTPUT, escaped, and give the reason.
TEST_P(ToolOutputTest, FailsClearlyAndLeavesNoFile) {
    const OutputCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.jpg"), grey_picture(8, 8));
    // The target of the case whose OUTPUT is a folder. It exists in every case, so the list of
    // entries checked below includes it.
    std::filesystem::create_directory(dir.file("adir"));
    const RunResult r = run_decoder({"in.jpg", c.output}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "winkvt-decode: can't write " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    // Neither the folder itself nor "adir" may keep a partly written file, whatever name it had.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"adir", "in.jpg"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("adir")));
}

// The five reasons are the system's own error texts. "in.jpg/out.bmp" fails differently from a
// missing folder because in.jpg exists but is a regular file. The empty name leaves nothing before
// the colon, so its message starts with ": ".
INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputTest,
                         ::testing::Values(OutputCase{"NoSuchFolder", "no-such-dir/out.bmp",
                                                      "no-such-dir/out.bmp: No such file or directory"},
                                           OutputCase{"AFolder", "adir", "adir: Is a directory"},
                                           OutputCase{"AnEmptyName", "", ": No such file or directory"},
                                           OutputCase{"NotAFolder", "in.jpg/out.bmp", "in.jpg/out.bmp: Not a directory"},
                                           OutputCase{"AnEscapeInTheName", "no-such-dir/\033[2J.bmp",
                                                      "no-such-dir/\\033[2J.bmp: No such file or directory"}),
                         [](const auto& info) { return info.param.name; });

// Input that never ends is given up, with the decoder's message.
TEST(ToolInput, EndlessInputFailsAtOnce) {
    // /dev/zero never reports an end of file, so a tool that first read its input whole would not
    // finish; the time limit in run_program() would then kill it and fail the test.
    TempDir dir;
    const RunResult r = run_decoder({"/dev/zero", "out.bmp"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "/dev/zero doesn't look like a JPEG...\n");
    EXPECT_EQ(r.out, kTitle + "zero failed>\n");
    EXPECT_TRUE(dir.entries().empty());
}

// ---- standard input and output ----

// Names beginning with '-' are files, "./" in front or not.
TEST(ToolDashNames, NameFiles) {
    // The title is the same for both spellings because it shows just the last path component.
    for (const std::string prefix : {"", "./"}) {
        TempDir dir;
        write_file(dir.file("-pic.jpg"), grey_picture(8, 8));
        const RunResult r = run_decoder({prefix + "-pic.jpg", prefix + "-out.bmp"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, kTitle + "-pic.jpg 8x8  Y >\n");
        EXPECT_TRUE(file_exists(dir.file("-out.bmp"))) << prefix;
    }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. from must not be empty, as an empty text is found everywhere and
    // the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct StreamCase {
    std::string name;
    Bytes (*make)();
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Larger than a pipe holds, so that the decoder's refills meet a pipe that
// the writer has not filled yet.
Bytes large_sample() { return read_file("samples/large-411.jpg"); }

// Two pictures that decode and three inputs that fail, the empty one included. The large sample's
// path is relative and read_file() returns no bytes for a file it cannot open, so the tests must
// start in the directory that holds samples/, or that case turns into the empty one.
const StreamCase kStreamCases[] = {
    {"GreyPicture", [] { return grey_picture(13, 7); }},
    {"LargerThanAPipe", large_sample},
    {"CutInsideTheScan", [] { return truncated_scan(10, {}); }},
    {"NotAJpeg", [] { return Bytes{'t', 'e', 'x', 't'}; }},
    {"Empty", [] { return Bytes{}; }},
};

// A regular file lets the reader seek and ask for its size, a pipe allows neither, so both kinds
// of standard input are tried.
enum class InputKind { file, pipe };

class ToolStdinTest : public ::testing::TestWithParam<std::tuple<StreamCase, InputKind>> {};

// "-" reads standard input exactly as the file would be read: the same
// bitmap, and the same messages with the input named /dev/stdin and the
// title showing "stdin".
TEST_P(ToolStdinTest, DecodesAsTheFileWouldBe) {
    const auto& [c, kind] = GetParam();
    const Bytes picture = c.make();
    TempDir dir;
    write_file(dir.file("pic.jpg"), picture);
    // This run sets what is expected, so the table needs no messages or exit codes of its own, and
    // failing inputs go through the same checks as good ones.
    const RunResult from_file = run_decoder({"--full", "pic.jpg", "file.bmp"}, dir.path());
    RunOptions options;
    // The options hold only a pointer for the pipe, so picture has to outlive the run.
    if (kind == InputKind::file) options.input_file = dir.file("pic.jpg");
    else options.input_pipe = &picture;
    const RunResult r = run_decoder({"--full", "-", "stdin.bmp"}, dir.path(), options);
    EXPECT_EQ(r.exit_code, from_file.exit_code);
    EXPECT_EQ(r.err, replaced(from_file.err, "pic.jpg", "/dev/stdin"));
    // Searching with the bracket in front limits the change to the name in the title. Messages
    // name the input as /dev/stdin while the title shows its last component, hence two different
    // replacements.
    EXPECT_EQ(r.out, replaced(from_file.out, "<pic.jpg", "<stdin"));
    // Together with the exit code this says that a bitmap appears exactly when the decode from the
    // file succeeded.
    EXPECT_EQ(file_exists(dir.file("stdin.bmp")), from_file.exit_code == 0);
    if (from_file.exit_code == 0) {
        EXPECT_EQ(read_file(dir.file("stdin.bmp")), read_file(dir.file("file.bmp")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolStdinTest,
                         ::testing::Combine(::testing::ValuesIn(kStreamCases),
                                            ::testing::Values(InputKind::file, InputKind::pipe)),
                         [](const auto& info) {
                             // The suffix keeps the names of the ten combinations apart, as in
                             // "EmptyFromFile" and "EmptyFromPipe".
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == InputKind::file ? "FromFile" : "FromPipe");
                         });

class ToolStdoutTest : public ::testing::TestWithParam<StreamCase> {};

// "-" as OUTPUT: the bitmap alone on standard output, the title after it on
// standard error; on failure standard output stays empty. No file is made.
TEST_P(ToolStdoutTest, WritesTheBitmapAndTitleApart) {
    const StreamCase& c = GetParam();
    const Bytes picture = c.make();
    // The tool runs in work while the input and the expected bitmap live in dir, named by full
    // paths. Anything left in work was therefore made by a run that should make no file.
    TempDir dir, work;
    write_file(dir.file("pic.jpg"), picture);
    const RunResult to_file = run_decoder({dir.file("pic.jpg"), dir.file("file.bmp")}, work.path());
    for (const bool input_piped : {false, true}) {
        RunOptions options;
        // Used by the piped run only; the other run gets default options and an empty standard
        // input.
        options.input_pipe = &picture;
        const RunResult r = input_piped ? run_decoder({"-", "-"}, work.path(), options)
                                        : run_decoder({dir.file("pic.jpg"), "-"}, work.path());
        const std::string name = input_piped ? "/dev/stdin" : dir.file("pic.jpg");
        const std::string title = input_piped ? "stdin" : "pic.jpg";
        EXPECT_EQ(r.exit_code, to_file.exit_code) << input_piped;
        // After a failure the expected output is empty, so not even a header may have been
        // written.
        const Bytes bitmap = to_file.exit_code == 0 ? read_file(dir.file("file.bmp")) : Bytes{};
        EXPECT_EQ(r.out, std::string(bitmap.begin(), bitmap.end())) << input_piped;
        // The message, if there is one, comes before the title, and both share standard error. The
        // message names the input as typed, here a full path, so the two parts need different
        // replacements. When the input is a file they replace a name with itself and change
        // nothing.
        EXPECT_EQ(r.err, replaced(to_file.err, dir.file("pic.jpg"), name) +
                             replaced(to_file.out, "<pic.jpg", "<" + title))
            << input_piped;
        EXPECT_TRUE(work.entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolStdoutTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return info.param.name; });

// --extended: a progressive or arithmetic-coded file gives the bitmap and
// the title of the default decode of its baseline rewrite (jpegtran -copy
// none keeps the coefficients), under each size and the grey option;
// without it the file is refused as it always was.
TEST(ToolExtended, ShowsAFileAsTheDefaultModeShowsItsBaselineRewrite) {
    struct Case {
        const char* name;
        std::vector<std::string> jpegtran;
        uint8_t frame_marker;
    };
    // The markers are those of progressive Huffman, sequential arithmetic and progressive
    // arithmetic frames. The refusal message at the end of the loop must name the same one.
    const Case cases[] = {
        {"progressive", {"-progressive"}, 0xC2},
        {"arithmetic", {"-arithmetic"}, 0xC9},
        {"arithmetic progressive", {"-arithmetic", "-progressive"}, 0xCA},
    };
    // Made absolute because jpegtran runs in the temporary directory, where the relative path
    // would lead nowhere.
    const std::string sample = std::filesystem::absolute("samples/colour-422.jpg").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Both files are called pic.jpg in folders of their own, so the two titles can be compared
        // as they are.
        std::filesystem::create_directories(dir.file("extended"));
        std::filesystem::create_directories(dir.file("rewrite"));
        std::vector<std::string> recode = {"/usr/bin/jpegtran"};
        recode.insert(recode.end(), c.jpegtran.begin(), c.jpegtran.end());
        recode.insert(recode.end(), {"-outfile", "extended/pic.jpg", sample});
        ASSERT_EQ(run_program(recode, dir.path()).exit_code, 0);
        // The rewrite is made from the extended file and not from the sample, so both hold the
        // same coefficients. With no coding option jpegtran writes a baseline file.
        ASSERT_EQ(run_program({"/usr/bin/jpegtran", "-copy", "none", "-outfile", "rewrite/pic.jpg", "extended/pic.jpg"},
                              dir.path()).exit_code, 0);
        for (const std::vector<std::string>& flags :
             {std::vector<std::string>{"--full"}, {"--half"}, {"--grey", "--full"}, {"--grey", "--half"}}) {
            // The size is the last flag in each set, so it starts the label and --grey is added
            // when there are two.
            SCOPED_TRACE(flags.back() + (flags.size() > 1 ? " --grey" : ""));
            std::vector<std::string> plain = flags;
            plain.insert(plain.end(), {"pic.jpg", "out.bmp"});
            std::vector<std::string> extended = plain;
            extended.insert(extended.begin(), "--extended");
            const RunResult a = run_decoder(extended, dir.file("extended"));
            const RunResult b = run_decoder(plain, dir.file("rewrite"));
            ASSERT_EQ(a.exit_code, 0) << a.err;
            ASSERT_EQ(b.exit_code, 0) << b.err;
            EXPECT_EQ(a.out, b.out);
            // Compared inside EXPECT_TRUE so that a mismatch does not print two whole bitmaps.
            EXPECT_TRUE(read_file(dir.file("extended/out.bmp")) == read_file(dir.file("rewrite/out.bmp")));
        }
        // The same file without --extended. The out.bmp of the earlier runs is still in the
        // folder, so only the exit code and the texts are checked.
        const RunResult refused = run_decoder({"pic.jpg", "out.bmp"}, dir.file("extended"));
        EXPECT_EQ(refused.exit_code, 1);
        char message[64];
        // The marker is printed as two lower-case hex digits, so 0xC2 reads "c2" as in the tool's
        // message.
        std::snprintf(message, sizeof message, "pic.jpg: Marker %2x shouldn't be here!\n", c.frame_marker);
        EXPECT_EQ(refused.err, message);
        EXPECT_EQ(refused.out, kTitle + "pic.jpg failed>\n");
    }
}

// A reader that stops early (as head -c does) gets what it read; the
// decoder says so and fails instead of being killed by SIGPIPE.
TEST(ToolStdout, ReaderThatClosesEarlyGivesAWriteError) {
    TempDir dir;
    // 640 * 480 pixels and 1078 header bytes make 308278, so the tool is still writing when the
    // reader goes.
    write_file(dir.file("pic.jpg"), grey_picture(640, 480));  // a bitmap larger than a pipe holds
    RunOptions options;
    // pump() closes its end after 100 bytes and a later write fails. run_program() gives the child
    // the default SIGPIPE action, so an exit code of 1 shows that the tool deals with the signal
    // itself.
    options.output_limit = 100;
    const RunResult r = run_decoder({"--full", "pic.jpg", "-"}, dir.path(), options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "winkvt-decode: can't write standard output: Broken pipe\n");
    ASSERT_EQ(r.out.size(), 100u);
    EXPECT_EQ(r.out.substr(0, 2), "BM");
}

TEST(ToolStdout, RefusesATerminal) {
    TempDir dir;
    write_file(dir.file("pic.jpg"), grey_picture(8, 8));
    RunOptions options;
    options.output_terminal = true;
    const RunResult r = run_decoder({"pic.jpg", "-"}, dir.path(), options);
    // The same code as for wrong arguments, not the 1 of a failed decode. Only one word of the
    // message is looked for, so its wording may change.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
}

}  // namespace
