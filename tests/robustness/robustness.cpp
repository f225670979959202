/*
 * Judges the outcome of one decode and builds the picture that hostile variants start from.
 * Without an image, the text is matched against the decoder's message templates; with one, the
 * bitmap is checked from its header down to the padding bytes. That second path also reads the
 * decoder's own size and grey setting, which the outcome does not carry, so it has to run before
 * another decode replaces them. The picture records where its pieces start, so that a test can
 * damage a chosen one.
 */
#include "tests/robustness/robustness.h"

#include <algorithm>
#include <stdexcept>

#include "platform/memory.h"
#include "decoder/decoder.h"
#include "tests/support/entropy_encoder.h"

const OptionSet kOptionSets[6] = {
    {"full", 0, 0}, {"half", 0, 1}, {"auto", 0, 255}, {"grey full", 1, 0}, {"grey half", 1, 1}, {"grey auto", 1, 255},
};

namespace {

// Every text the decoder can leave after a failure; "%2x" is a byte.
const char* const kMessages[] = {
    "Can't open %s...\n",
    "%s doesn't look like a JPEG...\n",
    "%s: Marker %2x shouldn't be here!\n",
    "%s: RST %2x expected. Got %2x instead!\n",
    "Unexpected EOF %s...\n",
    "out of memory...\n",
    "%s has a funny video format...\n",
    "%s has a funny scan component...\n",
    "%s has no picture in it...\n",
    "%s has a funny table number...\n",
    "%s is too big to show...\n",
    "%s has a component without data...\n",
    "%s has a component scanned twice...\n",
    "%s has corrupt data...\n",
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A byte as "%2x" prints it: blank-padded, lower case, no leading zero.
bool is_byte_text(char high, char low) {
    return is_hex_digit(low) && (high == ' ' || (is_hex_digit(high) && high != '0'));
}

// Walks both strings together: "%2x" takes two characters of text, and other pattern characters
// must match exactly. The path has to be in the pattern already. Byte 0x0A is accepted as " a" but
// not as "0a", and leftover text is a mismatch.
bool matches(const std::string& pattern, const std::string& text) {
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern.compare(p, 3, "%2x") == 0) {
            if (t + 2 > text.size() || !is_byte_text(text[t], text[t + 1])) return false;
            t += 2;
            p += 2;
        } else if (t >= text.size() || text[t++] != pattern[p]) {
            return false;
        }
    }
    return t == text.size();
}

RestartPicture make_restart_picture() {
    std::vector<Mcu> mcus;
    for (int m = 0; m < 6; ++m) {
        Mcu mcu;
        for (int b = 0; b < 4; ++b) {
            int16_t v = static_cast<int16_t>(40 * m - 100 + 30 * b);
            mcu.push_back(from_zigzag({static_cast<int16_t>(4 * v), static_cast<int16_t>(v / 2),
                                       static_cast<int16_t>(-v / 3), 0, 5, 0, 0, static_cast<int16_t>(m - 3)}));
        }
        mcu.push_back(from_zigzag({static_cast<int16_t>(60 * m - 150), 3}));
        mcu.push_back(from_zigzag({static_cast<int16_t>(100 - 45 * m), 0, -2}));
        mcus.push_back(mcu);
    }
    // The second interval opens with the largest luma difference, whose code
    // and bits start with eight 1s: a stuffed pair.
    mcus[2][0].natural[0] = 2047;

    std::array<uint16_t, 64> luma{};
    for (int i = 0; i < 64; ++i) luma[i] = static_cast<uint16_t>(1 + i % 5);
    RestartPicture p;
    JpegBuilder jpeg;
    jpeg.soi();
    // The size before a segment is appended is the index its 0xFF will get, so each offset is
    // taken ahead of its call.
    p.app = jpeg.bytes.size();
    jpeg.app(0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
    p.com = jpeg.bytes.size();
    jpeg.com("hostile");
    p.dqt = jpeg.bytes.size();
    jpeg.dqt({quant_table_from_natural(0, luma), flat_quant_table(1, 2)});
    p.dht = jpeg.bytes.size();
    jpeg.dht(kStandardTables);
    p.sof = jpeg.bytes.size();
    jpeg.sof0(48, 32, colour_frame(2, 2));
    p.dri = jpeg.bytes.size();
    jpeg.dri(2);
    p.sos = jpeg.bytes.size();
    jpeg.sos(colour_scan());
    p.data = jpeg.bytes.size();
    jpeg.raw(encode_scan(standard_coding({4, 1, 1}), mcus, 2));
    p.eoi = jpeg.bytes.size();
    jpeg.eoi();
    p.bytes = jpeg.bytes;

    auto find = [&](Bytes pair, size_t from) {
        auto at = std::search(p.bytes.begin() + static_cast<long>(from), p.bytes.end(), pair.begin(), pair.end());
        if (at == p.bytes.end()) throw std::logic_error("the restart picture lacks a piece");
        return static_cast<size_t>(at - p.bytes.begin());
    };
    p.rst0 = find({0xFF, kRST0}, p.data);
    p.rst1 = find({0xFF, kRST0 + 1}, p.rst0);
    p.stuffed = find({0xFF, 0x00}, p.rst0);
    // The search for the pair does not stop at RST1, so a hit in the third interval has to be
    // turned down here.
    if (p.stuffed > p.rst1) throw std::logic_error("no stuffed pair in the second interval");
    return p;
}

}  // namespace

// Only the first "%s" is replaced; "%2x" stays in place for matches() to interpret.
std::string message_for(const char* format, const std::string& path) {
    std::string text = format;
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

bool is_known_message(const std::string& text, const std::string& path) {
    for (const char* format : kMessages)
        if (matches(message_for(format, path), text)) return true;
    return false;
}

testing::AssertionResult is_clean_outcome(const DecodeOutcome& out) {
    if (!out.image) {
        if (is_known_message(out.message, out.path)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no picture, and a message the decoder has not got: \"" << out.message
                                           << "\"";
    }
    ImageCopy image = read_output_image(out.image);
    const BitmapHeader& h = image.header;
    if (h.width != decoded_width() || h.height != decoded_height())
        return testing::AssertionFailure() << "header " << h.width << " x " << h.height << ", decoded "
                                           << decoded_width() << " x " << decoded_height();
    // With a stride of 48 and 32 rows this is 1536, so the block must be 40 (header) + 1024 (256
    // palette entries of 4 bytes) + 1536 = 2600 bytes.
    uint32_t pixel_bytes = image.stride * static_cast<uint32_t>(h.height);
    if (h.size_image != pixel_bytes || image.block_size != 40 + 1024 + pixel_bytes)
        return testing::AssertionFailure() << "block of " << image.block_size << " bytes for " << h.width << " x "
                                           << h.height;
    const int entries = frame_state.grey_output ? 128 : 240;
    for (int row = 0; row < h.height; ++row) {
        for (int column = 0; column < static_cast<int>(image.stride); ++column) {
            uint8_t v = image.at(column, row);
            // Columns from the width up to the stride are padding. A pixel of 128 passes in colour
            // but fails in grey.
            if (column < h.width ? v >= entries : v != 0)
                return testing::AssertionFailure() << "pixel " << int(v) << " at column " << column << ", row " << row;
        }
    }
    return testing::AssertionSuccess();
}

// The global count must match exactly, so one block too few fails as a leak does; the local count
// has only an upper limit.
testing::AssertionResult memory_is_settled(int globals) {
    if (live_global_blocks() != globals)
        return testing::AssertionFailure() << live_global_blocks() << " global blocks live, " << globals << " expected";
    if (live_local_blocks() > kMaxLocalBlocks)
        return testing::AssertionFailure() << live_local_blocks() << " local blocks live, at most " << kMaxLocalBlocks
                                           << " expected";
    return testing::AssertionSuccess();
}

const RestartPicture& restart_picture() {
    // Built on the first call and shared by later ones, so a test has to alter a copy of the
    // bytes. If building throws, the next call tries again.
    static const RestartPicture picture = make_restart_picture();
    return picture;
}
