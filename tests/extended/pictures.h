// Pictures for the extended mode's tests, made here byte by byte: textured
// scans of any frame (every block with its own DC and a few AC
// coefficients, so that a pixel out of place shows), the Exif segment, and
// decoding in the extended mode.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/decode_helpers.h"
#include "tests/support/entropy_encoder.h"
#include "tests/support/jpeg_builder.h"

// SOI, then `before` (segments in front of the tables), quantisation tables
// 0-3 of all 8s and the Annex K Huffman tables.
JpegBuilder textured_start(const Bytes& before = {});

// The scan of the whole frame: every component in frame order, component 0
// with Huffman tables 0, the others with tables 1.
std::vector<ScanComponent> scan_of(const std::vector<FrameComponent>& frame);

// One interleaved scan's entropy-coded data for a width x height picture of
// the frame's components (one component: a block per MCU), textured from
// seed; RST markers every restart_interval MCUs.
Bytes textured_scan(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, uint32_t seed,
                    uint16_t restart_interval = 0);

// The scan of component `index` of the frame alone: a block per MCU over
// the component's own share of the picture.
Bytes textured_component_scan(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame, size_t index,
                              uint32_t seed);

// SOF0 (whose header says header_height lines), DRI when restart_interval
// is nonzero, SOS and the textured scan of a width x height picture.
JpegBuilder& textured_frame(JpegBuilder& jpeg, uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame,
                            uint32_t seed, uint16_t restart_interval = 0);
JpegBuilder& textured_frame_with_header_height(JpegBuilder& jpeg, uint16_t width, uint16_t height,
                                               uint16_t header_height, const std::vector<FrameComponent>& frame,
                                               uint32_t seed, uint16_t restart_interval = 0);

// One entry of a TIFF IFD: its value field's four bytes are `value` for a
// LONG, or a SHORT value in the field's first two bytes.
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};
constexpr uint16_t kShort = 3, kLong = 4;
inline IfdEntry orientation_entry(uint16_t value) { return {0x0112, kShort, 1, value}; }

// An APP1 Exif segment's contents: "Exif" 00 00, a TIFF header in the byte
// order asked for, IFD0 at offset 8 with the entries and the next-IFD link.
Bytes exif_segment(bool big_endian, const std::vector<IfdEntry>& entries, uint32_t next_ifd = 0);

// decode_bytes in the extended mode.
DecodeOutcome decode_extended(const Bytes& bytes, uint8_t grey = 0, uint8_t half = 0);
