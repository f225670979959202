// A frame whose header says 0 lines leaves its height to a DNL segment at
// the end of its first scan (T.81 B.2.5). The output is set up from the
// height before any scan is decoded, so the height is looked for ahead: from
// behind the frame header, the segments are passed over by their lengths up
// to the first SOS (by length, since a segment's contents, an Exif
// thumbnail above all, may hold what looks like markers), then its
// entropy-coded data up to the first marker that is not a restart marker,
// which must be DNL. Then the reader is put back where it stood, in the
// state reading up to there left it (seek_input), and the decode goes on as
// for any frame. A pipe cannot be read twice, so there the frame keeps the
// message of a frame of no lines.
//
// The look ahead reads every byte up to the DNL segment once more: for a
// frame of one scan, the whole file.
#include "stream/number_of_lines.h"

#include "core/errors.h"
#include "stream/byte_input.h"

namespace {

constexpr uint8_t kSOS = 0xDA, kDNL = 0xDC;

bool is_restart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// Markers that stand alone (TEM, RSTn, SOI, EOI, JPG) or the end of the
// input (0): nothing of a frame in front of its first scan.
bool has_length(uint8_t m) { return m != 0 && m != 0x01 && !(m >= 0xD0 && m <= 0xD9) && m != 0xC8; }

// Passes over the segment whose length field is next; false when it is
// shorter than its own length field or the file ends inside it.
bool skip_segment() {
    const uint16_t length = read_word();
    if (length < 2) return false;
    for (uint16_t i = 2; i < length && !error_state.flag; ++i) read_byte();
    return !error_state.flag;
}

uint16_t dnl_after_first_scan() {
    for (;;) {
        const uint8_t m = next_marker();
        if (m == kSOS) break;
        if (!has_length(m) || !skip_segment()) return 0;
    }
    if (!skip_segment()) return 0;  // the scan header
    uint8_t m;
    do m = next_marker();
    while (is_restart(m));
    if (m != kDNL || read_word() != 4) return 0;  // its length: 4, no more, no less
    const uint16_t lines = read_word();
    return error_state.flag ? 0 : lines;
}

}  // namespace

uint16_t lines_from_dnl() {
    if (!input_is_regular_file()) return 0;
    const int64_t start = input_offset();
    if (start < 0) return 0;
    const uint16_t lines = dnl_after_first_scan();
    // The end of the file met on the way has written its message and set
    // the flag; the frame's own message follows.
    if (seek_input(start) != 0 || error_state.flag) return 0;
    return lines;
}

int read_dnl() {
    read_word();
    read_word();  // the lines the look ahead found, which the frame has
    return error_state.flag;
}
