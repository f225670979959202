// The Exif orientation in the extended mode: the APP1 segment's parser on
// its own (every way a segment can be malformed gives no orientation, never
// an error), then whole decodes, each compared pixel by pixel with the
// baseline decoder's picture of the same file turned as the tag says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "stream/exif.h"
#include "tests/extended/pictures.h"
#include "tests/tools/tool_harness.h"

namespace {

int orientation_of(const Bytes& segment) { return exif_orientation(segment.data(), static_cast<uint32_t>(segment.size())); }

Bytes with_byte(Bytes b, size_t at, uint8_t value) {
    b.at(at) = value;
    return b;
}

// An XMP segment's contents: its namespace, NUL-terminated.
Bytes xmp_contents() {
    const char name[] = "http://ns.adobe.com/xap/1.0/";
    return Bytes(name, name + sizeof name);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

TEST(ExifOrientation, TheTagOfIfd0InEitherByteOrder) {
    for (bool big_endian : {false, true})
        for (uint16_t value = 1; value <= 8; ++value) {
            SCOPED_TRACE(testing::Message() << (big_endian ? "MM " : "II ") << value);
            // Among other tags, as cameras write them.
            const Bytes segment = exif_segment(big_endian, {{0x010F, 2, 6, 0x100}, orientation_entry(value),
                                                           {0x011A, 5, 1, 0x200}});
            EXPECT_EQ(orientation_of(segment), value);
        }
}

TEST(ExifOrientation, AMalformedSegmentGivesNone) {
    const Bytes good = exif_segment(false, {orientation_entry(6)});  // 6 + 8 + 2 + 12 + 4 bytes
    Bytes looped = exif_segment(false, {{0x010F, 2, 6, 0x100}}, 8);  // IFD0 links to itself
    Bytes in_ifd1 = exif_segment(false, {{0x010F, 2, 6, 0x100}}, 26);  // the tag only in IFD1
    const Bytes ifd1 = {1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    in_ifd1.insert(in_ifd1.end(), ifd1.begin(), ifd1.end());
    struct Case {
        const char* name;
        Bytes segment;
    };
    const Case cases[] = {
        {"value 0", exif_segment(true, {orientation_entry(0)})},
        {"value 9", exif_segment(false, {orientation_entry(9)})},
        {"value 0x0600 (6 in the wrong byte order)", exif_segment(false, {orientation_entry(0x0600)})},
        {"a LONG", exif_segment(false, {{0x0112, kLong, 1, 6}})},
        {"count 2", exif_segment(false, {{0x0112, kShort, 2, 6}})},
        {"count 0", exif_segment(true, {{0x0112, kShort, 0, 6}})},
        {"no orientation tag", exif_segment(false, {{0x010F, 2, 6, 0x100}})},
        {"no entries", exif_segment(false, {})},
        {"only in IFD1", in_ifd1},
        {"IFD0 linked to itself", looped},
        {"cut in the TIFF header", cut(good, 11)},
        {"cut in the entry count", cut(good, 15)},
        {"cut in the entry", cut(good, 27)},
        {"\"Exif\" and nothing more", cut(good, 5)},
        {"byte order IM", with_byte(good, 7, 'M')},
        {"byte order mm", with_byte(with_byte(good, 6, 'm'), 7, 'm')},
        {"magic 43", with_byte(good, 8, 43)},
        {"IFD0 past the end", with_byte(good, 10, 200)},
        {"IFD0 at 2^32 - 8", with_byte(with_byte(with_byte(with_byte(good, 10, 0xF8), 11, 0xFF), 12, 0xFF), 13, 0xFF)},
        {"more entries than fit", with_byte(good, 14, 2)},
        {"65535 entries", with_byte(with_byte(good, 14, 0xFF), 15, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orientation_of(c.segment), 0);
    }
    // The IFD's entries fit even without the next-IFD link, which is not read.
    EXPECT_EQ(orientation_of(cut(good, good.size() - 4)), 6);
    // The first tag decides.
    EXPECT_EQ(orientation_of(exif_segment(false, {orientation_entry(3), orientation_entry(6)})), 3);
    EXPECT_EQ(orientation_of(exif_segment(false, {orientation_entry(0), orientation_entry(6)})), 0);
}

TEST(ExifOrientation, OtherApp1SegmentsAreNotExif) {
    EXPECT_EQ(orientation_of(xmp_contents()), kNotExif);
    EXPECT_EQ(orientation_of({}), kNotExif);
    EXPECT_EQ(orientation_of({'E', 'x', 'i', 'f'}), kNotExif);
    EXPECT_EQ(orientation_of({'E', 'x', 'i', 'F', 0, 0}), kNotExif);
}

// A copy of a picture, line by line from the top, with its colour table.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // line 0 first
    std::array<PaletteEntry, 256> colours{};
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

Picture picture_of(HGLOBAL image) {
    const ImageCopy copy = read_output_image(image);
    Picture p{copy.header.width, copy.header.height, {}, copy.colours};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.pixels.push_back(copy.at_line(x, y));
    return p;
}

// As TIFF and Exif define the values: where the stored picture's first row
// and first column are to be seen.
enum Side { kTop, kBottom, kLeft, kRight };
struct Placement {
    Side first_row, first_column;
};
const Placement kPlacements[9] = {
    {kTop, kLeft},  // (no value 0)
    {kTop, kLeft}, {kTop, kRight}, {kBottom, kRight}, {kBottom, kLeft},
    {kLeft, kTop}, {kRight, kTop}, {kRight, kBottom}, {kLeft, kBottom},
};

// The stored picture as it is to be seen.
Picture oriented(const Picture& s, int orientation) {
    const Placement p = kPlacements[orientation];
    const bool exchanged = p.first_row == kLeft || p.first_row == kRight;
    Picture d{exchanged ? s.height : s.width, exchanged ? s.width : s.height, {}, s.colours};
    d.pixels.resize(s.pixels.size());
    for (int row = 0; row < s.height; ++row)
        for (int column = 0; column < s.width; ++column) {
            int x, y;
            if (exchanged) {
                x = p.first_row == kLeft ? row : s.height - 1 - row;
                y = p.first_column == kTop ? column : s.width - 1 - column;
            } else {
                y = p.first_row == kTop ? row : s.height - 1 - row;
                x = p.first_column == kLeft ? column : s.width - 1 - column;
            }
            d.pixels[static_cast<size_t>(y) * d.width + x] = s.at(column, row);
        }
    return d;
}

struct Decoded {
    Picture picture;
    int width, height;  // as the title shows them
};

testing::AssertionResult decoded(const DecodeOutcome& out, Decoded* result) {
    if (!out.image) return testing::AssertionFailure() << out.message;
    result->picture = picture_of(out.image);
    result->width = decoded_width();
    result->height = decoded_height();
    free_output_image(out.image);
    return testing::AssertionSuccess();
}

// Every value, at both sizes and in colour and in grey, against the
// picture of the file tagged 1 (as stored), which the baseline decoder
// (passing over APP1) shows alike for every value where it shows the file
// at all.
void expect_oriented_as_tagged(const std::vector<Bytes>& files_by_orientation, bool baseline_shows = true) {
    for (uint8_t half : {0, 1})
        for (uint8_t grey : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (half ? "half size" : "full size") << (grey ? ", grey" : ""));
            Decoded stored;
            ASSERT_TRUE(decoded(decode_extended(files_by_orientation[1], grey, half), &stored));
            for (int o = 1; o <= 8; ++o) {
                SCOPED_TRACE(testing::Message() << "orientation " << o);
                if (baseline_shows) {
                    Decoded baseline;
                    ASSERT_TRUE(decoded(decode_bytes(files_by_orientation[o], grey, half), &baseline));
                    EXPECT_TRUE(baseline.picture == stored.picture);
                }
                Decoded shown;
                ASSERT_TRUE(decoded(decode_extended(files_by_orientation[o], grey, half), &shown));
                const Picture expected = oriented(stored.picture, o);
                EXPECT_EQ(shown.width, expected.width);
                EXPECT_EQ(shown.height, expected.height);
                EXPECT_TRUE(shown.picture == expected);
            }
        }
}

TEST(ExifOrientation, EachValueTurnsThePictureAsTheTagSays) {
    const Bytes ycck = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};
    struct Case {
        const char* name;
        std::vector<FrameComponent> frame;
        uint16_t width, height;
        Bytes other_segments;
    };
    const Case cases[] = {
        {"grey 13x7", grey_frame(), 13, 7, {}},
        {"411 37x21", colour_frame(2, 2), 37, 21, {}},
        {"422 1x1", colour_frame(2, 1), 1, 1, {}},
        {"444 9x17", colour_frame(1, 1), 9, 17, {}},
        {"440 20x33", colour_frame(1, 2), 20, 33, {}},
        {"YCCK 23x19", {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 0}}, 23, 19, ycck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> files(9);
        for (uint16_t o = 1; o <= 8; ++o) {
            JpegBuilder exif;
            exif.app(1, exif_segment(o % 2 == 0, {orientation_entry(o)})).raw(c.other_segments);
            JpegBuilder jpeg = textured_start(exif.bytes);
            files[o] = textured_frame(jpeg, c.width, c.height, c.frame, 7).eoi().bytes;
        }
        expect_oriented_as_tagged(files, c.frame.size() != 4);
    }
}

// Whatever the bytes of the Exif segment, the picture is shown: as stored,
// or turned as a tag that the changed bytes happen to make says.
TEST(ExifOrientation, AChangedExifSegmentIsNeverAnError) {
    JpegBuilder exif;
    exif.app(1, exif_segment(false, {{0x010F, 2, 6, 0x100}, orientation_entry(6)}, 8));
    JpegBuilder jpeg = textured_start(exif.bytes);
    const Bytes file = textured_frame(jpeg, 13, 7, colour_frame(2, 1), 2).eoi().bytes;
    Decoded stored;
    ASSERT_TRUE(decoded(decode_bytes(file), &stored));
    // The segment's contents lie behind SOI, its marker and its length.
    for (size_t at = 6; at < 2 + exif.bytes.size(); ++at)
        for (uint8_t value : {0x00, 0x01, 0x06, 0x08, 0x2A, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
            Bytes changed = file;
            changed[at] = value;
            Decoded shown;
            ASSERT_TRUE(decoded(decode_extended(changed), &shown));
            bool some_orientation = false;
            for (int o = 1; o <= 8; ++o) some_orientation = some_orientation || shown.picture == oriented(stored.picture, o);
            EXPECT_TRUE(some_orientation);
        }
}

// The turned picture is a new bitmap: big enough for a few tiles of its
// copy, on the workers, and with a size whose rows are padded differently
// once turned.
TEST(ExifOrientation, ALargerPictureTurnsOnTheWorkersToo) {
    const DecodeTuning saved = test_tuning;
    test_tuning.min_parallel_blocks = 1;
    test_tuning.chunk_bytes = 1024;
    std::vector<Bytes> files(9);
    for (uint16_t o = 1; o <= 8; ++o) {
        JpegBuilder exif;
        exif.app(1, exif_segment(true, {orientation_entry(o)}));
        JpegBuilder jpeg = textured_start(exif.bytes);
        files[o] = textured_frame(jpeg, 602, 299, colour_frame(2, 2), 3).eoi().bytes;
    }
    for (int o : {1, 5, 6, 7, 8}) {
        SCOPED_TRACE(o);
        Decoded stored, shown;
        ASSERT_TRUE(decoded(decode_bytes(files[1]), &stored));
        ASSERT_TRUE(decoded(decode_extended(files[o]), &shown));
        EXPECT_TRUE(shown.picture == oriented(stored.picture, o));
    }
    test_tuning = saved;
}

TEST(ExifOrientation, OnlyTheFirstExifSegmentInFrontOfTheFrameCounts) {
    auto app1 = [](const Bytes& payload) {
        JpegBuilder b;
        b.app(1, payload);
        return b.bytes;
    };
    const Bytes xmp_segment = app1(xmp_contents());
    const Bytes six = app1(exif_segment(false, {orientation_entry(6)}));
    const Bytes three = app1(exif_segment(true, {orientation_entry(3)}));
    const Bytes broken = app1(exif_segment(false, {orientation_entry(9)}));
    struct Case {
        const char* name;
        Bytes before_tables;
        Bytes after_frame;  // between SOF0 and SOS
        int expected;
    };
    const Case cases[] = {
        {"XMP, then Exif", join({xmp_segment, six}), {}, 6},
        {"two Exif segments", join({six, three}), {}, 6},
        {"a broken one first", join({broken, six}), {}, 1},
        {"after the frame header", {}, six, 1},
        {"none", xmp_segment, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegBuilder jpeg = textured_start(c.before_tables);
        jpeg.sof0(13, 7, grey_frame()).raw(c.after_frame).sos(grey_scan()).raw(textured_scan(13, 7, grey_frame(), 1));
        jpeg.eoi();
        Decoded stored, shown;
        ASSERT_TRUE(decoded(decode_bytes(jpeg.bytes), &stored));
        ASSERT_TRUE(decoded(decode_extended(jpeg.bytes), &shown));
        EXPECT_TRUE(shown.picture == oriented(stored.picture, c.expected));
    }
}

// The baseline decoder passes over APP1 unread, and so does the extended
// mode where the segment is cut by the end of the file: that message.
TEST(ExifOrientation, AnApp1CutByTheEndOfTheFileEndsAsInTheBaselineDecoder) {
    JpegBuilder jpeg;
    jpeg.soi().segment_with_length(0xE1, 200, exif_segment(false, {orientation_entry(6)}));
    const DecodeOutcome baseline = decode_bytes(jpeg.bytes);
    const DecodeOutcome extended = decode_extended(jpeg.bytes);
    EXPECT_EQ(extended.image, 0u);
    EXPECT_EQ(extended.message, "Unexpected EOF " + extended.path + "...\n");
    EXPECT_EQ(baseline.message, "Unexpected EOF " + baseline.path + "...\n");
}

// Rows reported while a picture is decoded are final only where nothing
// turns the picture afterwards (winkvt-decode writes them out early).
TEST(ExifOrientation, NoRowIsFinalBeforeAPictureIsTurned) {
    struct Seen {
        int calls = 0, with_image = 0;
    };
    auto note = [](void* context, int, int) {
        Seen* seen = static_cast<Seen*>(context);
        ++seen->calls;
        if (image_being_decoded()) ++seen->with_image;
        return true;
    };
    for (uint16_t o : {1, 2, 6}) {
        SCOPED_TRACE(o);
        JpegBuilder exif;
        exif.app(1, exif_segment(false, {orientation_entry(o)}));
        JpegBuilder jpeg = textured_start(exif.bytes);
        textured_frame(jpeg, 16, 40, grey_frame(), 5).eoi();
        TempFile file(jpeg.bytes);
        Seen seen;
        DecodeOptions options = decode_options();
        options.extended = true;
        options.rows = note;
        options.progress_context = &seen;
        HGLOBAL image = decode_jpeg_file(file.path.c_str(), options);
        ASSERT_NE(image, 0u) << decoder_error_text();
        free_output_image(image);
        EXPECT_EQ(seen.calls, 4);
        EXPECT_EQ(seen.with_image, o == 1 ? 4 : 0);
    }
}

// A file as Python's imaging library writes an orientation (NOTES: Exif()
// with tag 0x0112, saved with the picture), one per value.
TEST(ExifOrientation, FilesWrittenByPil) {
    tools_test::TempDir dir;
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "r = Image.linear_gradient('L').resize((37, 23))\n"
        "g = Image.effect_noise((37, 23), 50)\n"
        "b = Image.radial_gradient('L').resize((37, 23))\n"
        "im = Image.merge('RGB', (r, g, b))\n"
        "for o in range(1, 9):\n"
        "    ex = Image.Exif()\n"
        "    ex[0x0112] = o\n"
        "    im.save('o%d.jpg' % o, quality=90, exif=ex)\n";
    const tools_test::RunResult r = tools_test::run_program({"/usr/bin/python3", "-c", script}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<Bytes> files(9);
    for (int o = 1; o <= 8; ++o) files[o] = tools_test::read_file(dir.file("o" + std::to_string(o) + ".jpg"));
    expect_oriented_as_tagged(files);
}

}  // namespace
