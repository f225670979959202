// The restart picture cut at every length and with bits flipped: flips in
// the headers that each name their exact outcome, every bit of one restart
// interval (the damage must stay inside it), and a seeded sweep over the
// whole file that holds the decoder to a clean outcome whatever it meets.
#include <random>
#include <sstream>

#include "platform/memory.h"
#include "tests/robustness/robustness.h"

namespace {

DecodeOutcome decode_with(const Bytes& bytes, const OptionSet& o) { return decode_bytes(bytes, o.grey, o.half); }

Bytes flipped(Bytes bytes, size_t offset, uint8_t mask) {
    bytes.at(offset) ^= mask;
    return bytes;
}

TEST(CutShort, EveryLengthEndsWithTheEndOfFileMessage) {
    const Bytes& whole = restart_picture().bytes;
    const int globals = live_global_blocks();
    for (const OptionSet& o : kOptionSets) {
        DecodeOutcome complete = decode_with(whole, o);
        ASSERT_NE(complete.image, 0u) << o.name << ": " << complete.message;
        free_output_image(complete.image);
        for (size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(testing::Message() << o.name << ", the first " << size << " bytes");
            DecodeOutcome out = decode_with(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)), o);
            EXPECT_EQ(out.image, 0u);
            // Up to SOI as the last byte there is no marker to go by.
            const char* expected = size <= 2 ? "%s doesn't look like a JPEG...\n" : "Unexpected EOF %s...\n";
            EXPECT_EQ(out.message, message_for(expected, out.path));
            EXPECT_TRUE(memory_is_settled(globals));
            free_output_image(out.image);
        }
    }
}

struct FlipCase {
    const char* name;
    size_t offset;
    uint8_t mask;
    const char* message;    // nullptr: the picture of the file as it was
    const char* full_size;  // the message at full size where it differs
};

TEST(FlippedBit, HeaderFlipsAndTheirOutcomes) {
    const RestartPicture& p = restart_picture();
    const char* table = "%s has a funny table number...\n";
    const char* video = "%s has a funny video format...\n";
    const FlipCase cases[] = {
        {"SOI turned EOI", 1, 0x01, "%s doesn't look like a JPEG...\n", nullptr},
        {"APP0 turned APP1", p.app + 1, 0x01, nullptr, nullptr},
        {"APP0 length beyond the file", p.app + 2, 0x80, "Unexpected EOF %s...\n", nullptr},
        // FF FF 00: a fill byte and a stuffed pair; the comment is passed over.
        {"COM marker turned fill byte", p.com + 1, 0x01, nullptr, nullptr},
        {"DQT table 4", p.dqt + 4, 0x04, table, nullptr},
        {"DHT slot 8", p.dht + 4, 0x08, table, nullptr},
        {"SOF0 turned SOF1", p.sof + 1, 0x01, "%s: Marker c1 shouldn't be here!\n", nullptr},
        {"SOF0 turned SOF2", p.sof + 1, 0x02, "%s: Marker c2 shouldn't be here!\n", nullptr},
        // 32816 wide: too big at full size; halved, the six MCUs decode and
        // the third interval's marker is missing.
        {"width 32816", p.sof + 7, 0x80, "%s: RST d2 expected. Got d9 instead!\n", "%s is too big to show...\n"},
        {"two components", p.sof + 9, 0x01, video, nullptr},
        {"luma sampled 0 x 2", p.sof + 11, 0x20, video, nullptr},
        {"Cb id 3, which the scan does not name", p.sof + 13, 0x01, "%s has a funny scan component...\n", nullptr},
        {"Cb quantisation table 5", p.sof + 15, 0x04, table, nullptr},
        {"DRI turned DNL", p.dri + 1, 0x01, "%s: Marker dc shouldn't be here!\n", nullptr},
        // The third MCU of the first interval begins at RST0.
        {"restart interval 3", p.dri + 5, 0x01, "%s: Marker d0 shouldn't be here!\n", nullptr},
        {"restart interval 0", p.dri + 5, 0x02, "%s: Marker d0 shouldn't be here!\n", nullptr},
        {"SOS turned SOI", p.sos + 1, 0x02, "%s: Marker d8 shouldn't be here!\n", nullptr},
        // Luma alone, block by block: the intervals count other MCUs.
        {"scan of one component", p.sos + 4, 0x02, "%s: RST d2 expected. Got d9 instead!\n", nullptr},
        {"scan selector 6", p.sos + 7, 0x04, "%s has a funny scan component...\n", nullptr},
        {"Cr DC table 5", p.sos + 10, 0x40, table, nullptr},
        {"RST0 turned RST1", p.rst0 + 1, 0x01, "%s: RST d0 expected. Got d1 instead!\n", nullptr},
        {"RST0 without its FF", p.rst0, 0x80, "%s: RST d0 expected. Got d1 instead!\n", nullptr},
        {"stuffed 00 turned 01", p.stuffed + 1, 0x01, "%s: Marker  1 shouldn't be here!\n", nullptr},
        {"EOI turned SOI as the last byte", p.eoi + 1, 0x01, "Unexpected EOF %s...\n", nullptr},
    };
    const int globals = live_global_blocks();
    for (const OptionSet& o : kOptionSets) {
        DecodeOutcome original = decode_with(p.bytes, o);
        ASSERT_NE(original.image, 0u) << original.message;
        const Bytes expected_pixels = read_output_image(original.image).pixels;
        free_output_image(original.image);
        for (const FlipCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << o.name);
            DecodeOutcome out = decode_with(flipped(p.bytes, c.offset, c.mask), o);
            const char* message = c.full_size && o.half == 0 ? c.full_size : c.message;
            if (message) {
                EXPECT_EQ(out.image, 0u);
                EXPECT_EQ(out.message, message_for(message, out.path));
            } else if (out.image) {
                EXPECT_EQ(read_output_image(out.image).pixels, expected_pixels);
            } else {
                ADD_FAILURE() << out.message;
            }
            free_output_image(out.image);
            EXPECT_TRUE(memory_is_settled(globals));
        }
    }
}

// The MCUs of one pixel grid square of the restart picture, as palette indices.
Bytes mcu_pixels(const ImageCopy& image, int m, int scale) {
    Bytes pixels;
    for (int line = 0; line < 16 / scale; ++line)
        for (int x = 0; x < 16 / scale; ++x)
            pixels.push_back(image.at_line(mcu_column(m, scale) + x, mcu_line(m, scale) + line));
    return pixels;
}

// Restart intervals confine damage: whatever one flipped bit of the second
// interval (MCUs 2 and 3) does, the other intervals decode as before, or the
// file fails with one of the decoder's messages.
TEST(FlippedBit, EveryBitOfOneIntervalLeavesTheOtherIntervalsAlone) {
    const RestartPicture& p = restart_picture();
    const int globals = live_global_blocks();
    for (const OptionSet& o : {kOptionSets[0], kOptionSets[4]}) {
        const int scale = o.half ? 2 : 1;
        DecodeOutcome original = decode_with(p.bytes, o);
        ASSERT_NE(original.image, 0u) << original.message;
        const ImageCopy before = read_output_image(original.image);
        free_output_image(original.image);
        int pictures = 0;
        for (size_t offset = p.rst0 + 2; offset < p.rst1; ++offset) {
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE(testing::Message() << o.name << ", byte " << offset << " bit " << bit);
                DecodeOutcome out = decode_with(flipped(p.bytes, offset, static_cast<uint8_t>(1 << bit)), o);
                ASSERT_TRUE(is_clean_outcome(out));
                if (out.image) {
                    ++pictures;
                    const ImageCopy after = read_output_image(out.image);
                    for (int m : {0, 1, 4, 5})
                        EXPECT_EQ(mcu_pixels(after, m, scale), mcu_pixels(before, m, scale)) << "MCU " << m;
                }
                free_output_image(out.image);
                ASSERT_TRUE(memory_is_settled(globals));
            }
        }
        EXPECT_GT(pictures, 0) << "no flip gave a picture: the interval's data is not what the test needs";
    }
}

// One to three bits anywhere in the file, under each option set in turn.
TEST(FlippedBit, SeededSweepEndsCleanly) {
    const Bytes& whole = restart_picture().bytes;
    const int globals = live_global_blocks();
    std::mt19937 random(7);
    for (int variant = 0; variant < 1500; ++variant) {
        Bytes bytes = whole;
        std::ostringstream flips;
        for (uint32_t n = 1 + random() % 3; n > 0; --n) {
            size_t offset = random() % bytes.size();
            uint8_t mask = static_cast<uint8_t>(1u << random() % 8);
            bytes[offset] ^= mask;
            flips << " byte " << offset << " ^ " << int(mask);
        }
        const OptionSet& o = kOptionSets[variant % 6];
        SCOPED_TRACE(testing::Message() << "variant " << variant << ", " << o.name << ":" << flips.str());
        DecodeOutcome out = decode_with(bytes, o);
        ASSERT_TRUE(is_clean_outcome(out));
        free_output_image(out.image);
        ASSERT_TRUE(memory_is_settled(globals));
    }
}

}  // namespace
