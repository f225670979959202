// The Exif orientation: an APP1 segment that starts "Exif" 00 and a pad byte
// holds a TIFF structure, whose header gives the byte order ("II" little-,
// "MM" big-endian; every field is read byte by byte in that order, never in
// the host's) and the offset of IFD0. Tag 0x0112 of IFD0, a SHORT of count 1,
// is the orientation.
//
// Only IFD0 is read: the next-IFD links (the thumbnail's IFD1 and beyond)
// are never followed, so no chain of offsets, however it loops, is walked.
// Every offset is checked against the segment's size in 64-bit arithmetic
// before a byte is read. Anything malformed (a cut segment, an offset past
// its end, an IFD whose entries do not all fit, a wrong type or count, a
// value outside 1 to 8) gives no orientation: the picture is shown as stored.
#include "stream/exif.h"

#include <cstring>

namespace {

constexpr uint32_t kExifHeaderSize = 6;  // "Exif", 00, pad
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr uint32_t kEntrySize = 12;

struct Tiff {
    const uint8_t* bytes;
    uint64_t size;
    bool big_endian;

    bool holds(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint16_t u16(uint64_t at) const {
        const uint8_t* p = bytes + at;
        return static_cast<uint16_t>(big_endian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    uint32_t u32(uint64_t at) const {
        const uint32_t first = u16(at), second = u16(at + 2);
        return big_endian ? first << 16 | second : second << 16 | first;
    }
};

}  // namespace

int exif_orientation(const uint8_t* segment, uint32_t size) {
    if (size < 5 || std::memcmp(segment, "Exif", 5) != 0) return kNotExif;
    if (size < kExifHeaderSize) return 0;
    Tiff tiff{segment + kExifHeaderSize, size - kExifHeaderSize, false};
    if (!tiff.holds(0, 8)) return 0;
    if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M') tiff.big_endian = true;
    else if (tiff.bytes[0] != 'I' || tiff.bytes[1] != 'I') return 0;
    if (tiff.u16(2) != 42) return 0;

    const uint64_t ifd = tiff.u32(4);
    if (!tiff.holds(ifd, 2)) return 0;
    const uint64_t entries = tiff.u16(ifd);
    if (!tiff.holds(ifd + 2, entries * kEntrySize)) return 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t entry = ifd + 2 + i * kEntrySize;
        if (tiff.u16(entry) != kOrientationTag) continue;
        // The first orientation tag decides; a SHORT's value stands in the
        // first two bytes of the entry's value field.
        if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1) return 0;
        const uint16_t value = tiff.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}
