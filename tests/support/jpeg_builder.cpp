/*
 * Builds JPEG byte streams piece by piece. Each JpegBuilder method appends to the one bytes vector
 * and returns the builder, so the stream follows the order of the calls; nothing checks that the
 * order or contents make a valid file, which lets tests write broken ones. Most segments gather a
 * payload first and pass it to segment, which works out the length. The ready-made frames, scans
 * and tables fit together by component ids and table numbers, and the entropy encoder codes its
 * data with the same Huffman tables.
 */
#include "tests/support/jpeg_builder.h"


void append_word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Indexed by position in the stream, giving 8 x row + column: position 2 holds 8, the first
// coefficient of row 1.
const std::array<uint8_t, 64> kZigzagToNatural{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

QuantTableSpec flat_quant_table(uint8_t number, uint16_t value, uint8_t precision) {
    QuantTableSpec q;
    q.precision = precision;
    q.number = number;
    q.values.fill(value);
    return q;
}

// DQT carries its values in zigzag order, so they are rearranged here; values[2] comes from
// natural[8].
QuantTableSpec quant_table_from_natural(uint8_t number, const std::array<uint16_t, 64>& natural,
                                        uint8_t precision) {
    QuantTableSpec q;
    q.precision = precision;
    q.number = number;
    for (int k = 0; k < 64; ++k) q.values[k] = natural[kZigzagToNatural[k]];
    return q;
}

// Works on a copy, so a shared table can go under another class and number without being changed
// itself.
HuffmanSpec with_table_id(HuffmanSpec table, uint8_t class_and_number) {
    table.class_and_number = class_and_number;
    return table;
}

// Counts are per code length from 1 to 16, and their sum is the number of symbols, here 12. A DC
// symbol is the bit size of a difference, so differences up to 2047 either way can be coded.
const HuffmanSpec kDcLuminance{0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

const HuffmanSpec kDcChrominance{0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

// An AC symbol holds the zeros to skip in its high four bits and the value's size in the low four;
// 0x00 is EOB and 0xF0 skips 16 zeros. Sizes end at 10, so a coefficient beyond 1023 either way
// has no code.
const HuffmanSpec kAcLuminance{
    0x10,
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
     0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33,
     0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34,
     0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
     0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76,
     0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96,
     0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5,
     0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4,
     0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1,
     0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};

const HuffmanSpec kAcChrominance{
    0x11,
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
     0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62,
     0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29,
     0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54,
     0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
     0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
     0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3,
     0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2,
     0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA,
     0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};

// Has to stay below the four tables it copies, because objects in one file are initialised from
// top to bottom.
const std::vector<HuffmanSpec> kStandardTables{kDcLuminance, kAcLuminance, kDcChrominance, kAcChrominance};

std::vector<FrameComponent> grey_frame(uint8_t h, uint8_t v) { return {{1, h, v, 0}}; }
std::vector<ScanComponent> grey_scan() { return {{1, 0, 0}}; }

// Only the first component takes the sampling: 2, 2 gives four blocks of it to one of each other
// component.
std::vector<FrameComponent> colour_frame(uint8_t h, uint8_t v) {
    return {{1, h, v, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
}
// The selectors repeat colour_frame's ids, and table 1 for the last two matches the chrominance
// tables of standard_coding.
std::vector<ScanComponent> colour_scan() { return {{1, 0, 0}, {2, 1, 1}, {3, 1, 1}}; }

JpegBuilder& JpegBuilder::marker(uint8_t code) {
    bytes.push_back(0xFF);
    bytes.push_back(code);
    return *this;
}

JpegBuilder& JpegBuilder::soi() { return marker(kSOI); }
JpegBuilder& JpegBuilder::eoi() { return marker(kEOI); }
// n should be 0 to 7; it is not wrapped here as encode_scan does.
JpegBuilder& JpegBuilder::rst(int n) { return marker(static_cast<uint8_t>(kRST0 + n)); }

// The length goes out as given, whatever the payload's size, so a test can state a false one.
JpegBuilder& JpegBuilder::segment_with_length(uint8_t code, uint16_t length, const Bytes& payload) {
    marker(code);
    append_word(bytes, length);
    return raw(payload);
}

JpegBuilder& JpegBuilder::segment(uint8_t code, const Bytes& payload) {
    // The length counts its own two bytes but not the marker. It holds 16 bits, so the payload may
    // have at most 65533 bytes.
    return segment_with_length(code, static_cast<uint16_t>(payload.size() + 2), payload);
}

JpegBuilder& JpegBuilder::dqt(const std::vector<QuantTableSpec>& tables) {
    Bytes payload;
    for (const QuantTableSpec& q : tables) {
        payload.push_back(static_cast<uint8_t>((q.precision << 4) | (q.number & 15)));
        for (uint16_t v : q.values) {
            // Precision 0 keeps just the low byte, so values above 255 need a nonzero precision.
            if (q.precision != 0) append_word(payload, v);
            else payload.push_back(static_cast<uint8_t>(v));
        }
    }
    return segment(kDQT, payload);
}

JpegBuilder& JpegBuilder::dht(const std::vector<HuffmanSpec>& tables) {
    Bytes payload;
    for (const HuffmanSpec& t : tables) {
        payload.push_back(t.class_and_number);
        payload.insert(payload.end(), t.counts.begin(), t.counts.end());
        payload.insert(payload.end(), t.symbols.begin(), t.symbols.end());
    }
    return segment(kDHT, payload);
}

JpegBuilder& JpegBuilder::sof(uint8_t code, uint16_t width, uint16_t height,
                              const std::vector<FrameComponent>& components, uint8_t precision) {
    Bytes payload{precision};
    // Height comes before width in the stream, the reverse of the parameters.
    append_word(payload, height);
    append_word(payload, width);
    payload.push_back(static_cast<uint8_t>(components.size()));
    for (const FrameComponent& c : components) {
        payload.push_back(c.id);
        payload.push_back(static_cast<uint8_t>((c.h << 4) | (c.v & 15)));
        payload.push_back(c.quant);
    }
    return segment(code, payload);
}

JpegBuilder& JpegBuilder::sof0(uint16_t width, uint16_t height, const std::vector<FrameComponent>& components) {
    return sof(kSOF0, width, height, components);
}

JpegBuilder& JpegBuilder::dri(uint16_t interval) {
    Bytes payload;
    append_word(payload, interval);
    return segment(kDRI, payload);
}

JpegBuilder& JpegBuilder::com(const std::string& text) { return segment(kCOM, Bytes(text.begin(), text.end())); }

JpegBuilder& JpegBuilder::app(uint8_t n, const Bytes& payload) {
    return segment(static_cast<uint8_t>(kAPP0 + n), payload);
}

JpegBuilder& JpegBuilder::dac(const Bytes& payload) { return segment(kDAC, payload); }

// Three components make a payload of 1 + 6 + 3 = 10 bytes and a length of 12. The coded data is
// added afterwards with raw.
JpegBuilder& JpegBuilder::sos(const std::vector<ScanComponent>& components, uint8_t spectral_start,
                              uint8_t spectral_end, uint8_t approximation) {
    Bytes payload{static_cast<uint8_t>(components.size())};
    for (const ScanComponent& c : components) {
        payload.push_back(c.selector);
        payload.push_back(static_cast<uint8_t>((c.dc_table << 4) | (c.ac_table & 15)));
    }
    payload.push_back(spectral_start);
    payload.push_back(spectral_end);
    payload.push_back(approximation);
    return segment(kSOS, payload);
}

JpegBuilder& JpegBuilder::raw(const Bytes& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

JpegBuilder& JpegBuilder::fill(size_t count) {
    bytes.insert(bytes.end(), count, 0xFF);
    return *this;
}

// Counts from the start of the whole stream and never shortens it: 90 bytes padded to 100 gain 10.
JpegBuilder& JpegBuilder::pad_to(size_t size, uint8_t value) {
    if (bytes.size() < size) bytes.insert(bytes.end(), size - bytes.size(), value);
    return *this;
}
