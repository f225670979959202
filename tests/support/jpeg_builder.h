// Builds JPEG streams byte by byte for tests, so that every header case is a
// few lines: each call appends one segment (or one raw piece) to `bytes`.
// Nothing is checked: wrong lengths, table numbers beyond the storage and
// markers out of place are written as asked, which is what hostile cases need.
//
//   JpegBuilder jpeg;
//   jpeg.soi().dqt({flat_quant_table(0, 1)}).dht(kStandardTables)
//       .sof0(16, 8, grey_frame()).sos(grey_scan()).raw(data).eoi();
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Marker codes (the byte after 0xFF).
constexpr uint8_t kSOF0 = 0xC0;
constexpr uint8_t kDHT = 0xC4;
constexpr uint8_t kJPG = 0xC8;
constexpr uint8_t kDAC = 0xCC;
constexpr uint8_t kRST0 = 0xD0;
constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kDQT = 0xDB;
constexpr uint8_t kDNL = 0xDC;
constexpr uint8_t kDRI = 0xDD;
constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kCOM = 0xFE;

// Natural index (8 x row + column) of each zigzag position, Figure A.6 of T.81.
extern const std::array<uint8_t, 64> kZigzagToNatural;

struct QuantTableSpec {
    uint8_t precision = 0;              // 0: 8-bit entries, otherwise 16-bit
    uint8_t number = 0;                 // written as given, even above 3
    std::array<uint16_t, 64> values{};  // in stream (zigzag) order
};

QuantTableSpec flat_quant_table(uint8_t number, uint16_t value, uint8_t precision = 0);
// Values given in natural order (8 x row + column), written in zigzag order.
QuantTableSpec quant_table_from_natural(uint8_t number, const std::array<uint16_t, 64>& natural,
                                        uint8_t precision = 0);

struct HuffmanSpec {
    uint8_t class_and_number = 0;       // class x 16 + number as written: 0x00 DC 0, 0x11 AC 1
    std::array<uint8_t, 16> counts{};   // codes of length 1 to 16
    std::vector<uint8_t> symbols;       // in code order
};

// The same table under another class/number byte.
HuffmanSpec with_table_id(HuffmanSpec table, uint8_t class_and_number);

// The example tables of ITU-T T.81 Annex K, as DC 0, AC 0, DC 1 and AC 1.
extern const HuffmanSpec kDcLuminance;
extern const HuffmanSpec kAcLuminance;
extern const HuffmanSpec kDcChrominance;
extern const HuffmanSpec kAcChrominance;
extern const std::vector<HuffmanSpec> kStandardTables;  // the four above

struct FrameComponent {
    uint8_t id;
    uint8_t h;      // sampling factors, written as h x 16 + v
    uint8_t v;
    uint8_t quant;
};

struct ScanComponent {
    uint8_t selector;
    uint8_t dc_table;  // written as dc x 16 + ac
    uint8_t ac_table;
};

// One grey component (id 1, 1x1, quant table 0) and its scan (tables 0/0).
std::vector<FrameComponent> grey_frame(uint8_t h = 1, uint8_t v = 1);
std::vector<ScanComponent> grey_scan();
// Y (id 1, factors h x v, quant 0), Cb (id 2) and Cr (id 3) 1x1 with quant 1,
// and their scan: Y with tables 0/0, Cb and Cr with tables 1/1.
std::vector<FrameComponent> colour_frame(uint8_t h, uint8_t v);
std::vector<ScanComponent> colour_scan();

struct JpegBuilder {
    Bytes bytes;

    JpegBuilder& soi();
    JpegBuilder& eoi();
    JpegBuilder& rst(int n);                 // FF D0+n
    JpegBuilder& marker(uint8_t code);       // FF code and nothing else
    // FF code, a length word of payload + 2, the payload.
    JpegBuilder& segment(uint8_t code, const Bytes& payload);
    // FF code, the given length word, the payload: lengths that lie.
    JpegBuilder& segment_with_length(uint8_t code, uint16_t length, const Bytes& payload);

    JpegBuilder& dqt(const std::vector<QuantTableSpec>& tables);  // one segment
    JpegBuilder& dht(const std::vector<HuffmanSpec>& tables);     // one segment
    // Any SOFn; width and height are written in the header's order (lines first).
    JpegBuilder& sof(uint8_t code, uint16_t width, uint16_t height, const std::vector<FrameComponent>& components,
                     uint8_t precision = 8);
    JpegBuilder& sof0(uint16_t width, uint16_t height, const std::vector<FrameComponent>& components);
    JpegBuilder& dri(uint16_t interval);
    JpegBuilder& com(const std::string& text);
    JpegBuilder& app(uint8_t n, const Bytes& payload);
    JpegBuilder& dac(const Bytes& payload);
    JpegBuilder& sos(const std::vector<ScanComponent>& components, uint8_t spectral_start = 0,
                     uint8_t spectral_end = 63, uint8_t approximation = 0);

    JpegBuilder& raw(const Bytes& data);     // entropy-coded data, junk, anything
    JpegBuilder& fill(size_t count);         // 0xFF fill bytes
    // Raw bytes of one value up to the given size of the stream.
    JpegBuilder& pad_to(size_t size, uint8_t value = 0);
};

// Bytes as a stream segment payload: a 16-bit value most significant byte first.
void append_word(Bytes& out, uint16_t value);
