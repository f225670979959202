/*
 * Turns coefficient blocks into scan bytes. encode_scan builds a DC and an AC encoder per
 * component, then walks the MCUs: encode_block codes the DC difference and the AC runs, and
 * BitWriter packs the bits. Each component's DC prediction lives in encode_scan and is passed down
 * by reference, so blocks have to be coded in stream order. flat_picture wraps such a scan in
 * headers whose tables and block counts match it.
 */
#include "tests/support/entropy_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

Coefficients dc_only(int16_t dc) {
    Coefficients c;
    c.natural[0] = dc;
    return c;
}

Coefficients from_zigzag(std::initializer_list<int16_t> values) {
    if (values.size() > 64) throw std::invalid_argument("more than 64 coefficients");
    Coefficients c;
    int k = 0;
    for (int16_t v : values) c.natural[kZigzagToNatural[k++]] = v;
    return c;
}

HuffmanEncoder huffman_encoder(const HuffmanSpec& table) {
    HuffmanEncoder encoder;
    uint32_t code = 0;
    size_t next = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.counts[length - 1]; ++i) {
            if (next >= table.symbols.size()) throw std::invalid_argument("fewer symbols than counts");
            encoder.code[table.symbols[next++]] = {static_cast<uint16_t>(code), static_cast<uint8_t>(length)};
            ++code;
        }
        // Codes of one length are consecutive, and the next length starts at the following code
        // doubled. For kDcLuminance symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6
        // gets 1110.
        code <<= 1;
    }
    return encoder;
}

void BitWriter::put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        pending = (pending << 1) | ((value >> i) & 1);
        if (++pending_bits == 8) {
            bytes.push_back(static_cast<uint8_t>(pending));
            // The zero stops a reader from taking the FF for the start of a marker.
            if (pending == 0xFF) bytes.push_back(0x00);
            pending = 0;
            pending_bits = 0;
        }
    }
}

void BitWriter::put_symbol(const HuffmanEncoder& table, uint8_t symbol) {
    const HuffmanCode& c = table.code[symbol];
    if (c.length == 0) throw std::invalid_argument("no code for symbol " + std::to_string(symbol));
    put(c.bits, c.length);
}

void BitWriter::flush() {
    // With 3 bits pending this adds five 1s. It goes through put, so a byte that fills up to FF is
    // stuffed too; with nothing pending no byte is added.
    if (pending_bits > 0) put(0xFF, 8 - pending_bits);
}

void BitWriter::put_marker(uint8_t code) {
    flush();
    bytes.push_back(0xFF);
    bytes.push_back(code);
}

int magnitude_size(int value) {
    int magnitude = value < 0 ? -value : value;
    int size = 0;
    while (magnitude > 0) {
        ++size;
        magnitude >>= 1;
    }
    return size;
}

namespace {

// The value's bits as a scan carries them: negative values as value - 1 in
// size bits (the complement of the magnitude).
void put_value_bits(BitWriter& out, int value, int size) {
    // With size 3, 5 is written as 101 and -5 as -5 + 8 - 1 = 2, or 010, so a leading 0 tells the
    // reader the value is negative. Size 0 writes no bits.
    uint32_t bits = value >= 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value + (1 << size) - 1);
    out.put(bits, size);
}

}  // namespace

void put_dc_difference(BitWriter& out, const HuffmanEncoder& dc, int difference) {
    int size = magnitude_size(difference);
    out.put_symbol(dc, static_cast<uint8_t>(size));
    put_value_bits(out, difference, size);
}

void put_ac_coefficients(BitWriter& out, const HuffmanEncoder& ac, const Coefficients& block) {
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int v = block.natural[kZigzagToNatural[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        // The zeros are held back until a nonzero value follows, so trailing ones cost a single
        // EOB. A run of 35 becomes two ZRLs and a run of 3 in the next symbol.
        for (; run >= 16; run -= 16) out.put_symbol(ac, 0xF0);
        int size = magnitude_size(v);
        out.put_symbol(ac, static_cast<uint8_t>((run << 4) | size));
        put_value_bits(out, v, size);
        run = 0;
    }
    if (run > 0) out.put_symbol(ac, 0x00);
}

void encode_block(BitWriter& out, const Coefficients& block, int16_t& dc_pred, const HuffmanEncoder& dc,
                  const HuffmanEncoder& ac) {
    int16_t difference = static_cast<int16_t>(block.natural[0] - dc_pred);
    put_dc_difference(out, dc, difference);
    // Later blocks of this component are coded against this value: DCs 5, 5, 8 from a prediction
    // of 0 give differences 5, 0, 3.
    dc_pred = block.natural[0];
    put_ac_coefficients(out, ac, block);
}

Bytes encode_scan(const std::vector<ComponentCoding>& components, const std::vector<Mcu>& mcus,
                  uint16_t restart_interval) {
    std::vector<HuffmanEncoder> dc, ac;
    size_t blocks_in_mcu = 0;
    for (const ComponentCoding& c : components) {
        dc.push_back(huffman_encoder(c.dc));
        ac.push_back(huffman_encoder(c.ac));
        blocks_in_mcu += static_cast<size_t>(c.blocks_per_mcu);
    }
    BitWriter out;
    std::vector<int16_t> dc_pred(components.size(), 0);
    for (size_t m = 0; m < mcus.size(); ++m) {
        if (restart_interval != 0 && m > 0 && m % restart_interval == 0) {
            // With an interval of 2, RST0 stands before MCU 2 and RST1 before MCU 4, counting from
            // 0. No marker follows the last MCU.
            out.put_marker(static_cast<uint8_t>(kRST0 + (m / restart_interval - 1) % 8));
            std::fill(dc_pred.begin(), dc_pred.end(), 0);
        }
        const Mcu& mcu = mcus[m];
        // Checked here because the loop below indexes mcu without a bound of its own.
        if (mcu.size() != blocks_in_mcu) throw std::invalid_argument("MCU " + std::to_string(m) + " has the wrong number of blocks");
        size_t b = 0;
        for (size_t c = 0; c < components.size(); ++c)
            for (int i = 0; i < components[c].blocks_per_mcu; ++i) encode_block(out, mcu[b++], dc_pred[c], dc[c], ac[c]);
    }
    out.flush();
    return out.bytes;
}

std::vector<ComponentCoding> standard_coding(const std::vector<int>& blocks_per_mcu) {
    std::vector<ComponentCoding> coding;
    for (size_t i = 0; i < blocks_per_mcu.size(); ++i) {
        if (i == 0) coding.push_back({blocks_per_mcu[i], kDcLuminance, kAcLuminance});
        else coding.push_back({blocks_per_mcu[i], kDcChrominance, kAcChrominance});
    }
    return coding;
}

std::vector<Mcu> flat_mcus(int count, int blocks, std::initializer_list<int16_t> dc_values) {
    std::vector<int16_t> values(dc_values);
    std::vector<Mcu> mcus;
    // dc_values must not be empty, as its size is the divisor.
    for (int m = 0; m < count; ++m) mcus.push_back(Mcu(static_cast<size_t>(blocks), dc_only(values[m % values.size()])));
    return mcus;
}

std::vector<int> mcu_block_counts(const std::vector<FrameComponent>& frame) {
    int hmin = 255, vmin = 255;
    for (const FrameComponent& c : frame) {
        hmin = std::min<int>(hmin, c.h);
        vmin = std::min<int>(vmin, c.v);
    }
    std::vector<int> counts;
    // Sampling of 2x2, 1x1, 1x1 gives 4, 1, 1, while a lone 2x2 component gives 1.
    for (const FrameComponent& c : frame) counts.push_back((c.h / hmin) * c.v / vmin);
    return counts;
}

JpegBuilder picture_start() {
    JpegBuilder jpeg;
    jpeg.soi().dqt({flat_quant_table(0, 1), flat_quant_table(1, 1)}).dht(kStandardTables);
    return jpeg;
}

// The scans name ids 1 to 3, so frame should use those of grey_frame or colour_frame. mcu_count is
// not checked against the picture's size.
JpegBuilder flat_picture(uint16_t width, uint16_t height, const std::vector<FrameComponent>& frame,
                         int mcu_count, uint16_t restart_interval, std::initializer_list<int16_t> dc_values) {
    std::vector<int> counts = mcu_block_counts(frame);
    int blocks = 0;
    for (int c : counts) blocks += c;
    JpegBuilder jpeg = picture_start();
    jpeg.sof0(width, height, frame);
    if (restart_interval != 0) jpeg.dri(restart_interval);
    jpeg.sos(frame.size() == 1 ? grey_scan() : colour_scan());
    jpeg.raw(encode_scan(standard_coding(counts), flat_mcus(mcu_count, blocks, dc_values), restart_interval));
    return jpeg.eoi();
}
