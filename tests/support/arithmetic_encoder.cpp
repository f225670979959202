// The encoder side of T.81 Annex D (D.1) and the models, as the decoder of
// blocks/arithmetic.cpp reads them: every decision the decoder makes is
// coded here in the same bin and the same order.
#include "tests/support/arithmetic_encoder.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr uint16_t kEvenQe = 0x5A1D;

int absolute(int v) { return v < 0 ? -v : v; }

}  // namespace

// Each entry is two bytes: class and table number, then U above L for DC or Kx for AC. Default
// values for DC table 0 and AC table 0 give 00 10 10 05.
Bytes dac_payload(const ConditioningTables& tables, const std::vector<int>& dc_tables, const std::vector<int>& ac_tables) {
    Bytes payload;
    for (int t : dc_tables) {
        payload.push_back(static_cast<uint8_t>(t));
        payload.push_back(static_cast<uint8_t>(tables[t].upper << 4 | tables[t].lower));
    }
    for (int t : ac_tables) {
        payload.push_back(static_cast<uint8_t>(0x10 | t));
        payload.push_back(tables[t].kx);
    }
    return payload;
}

// BYTE_OUT: the byte above the spacer bits, with a carry into the byte
// before it (and through the 0xFF bytes held back, which become 00).
void ArithmeticCoder::byte_out() {
    // Bits 19 to 26 hold the finished byte and bit 27 the carry. With 0x12 written and one 0xFF
    // held back, t = 0x134 gives 13 00 34, while t = 0x34 gives 12 FF 00 34.
    const uint32_t t = c >> 19;
    if (t > 0xFF) {
        if (bytes.empty()) throw std::logic_error("a carry out of the first byte");
        // A 0xFE raised to 0xFF needs its stuffed 00 too, or it would read as the start of a
        // marker.
        if (++bytes.back() == 0xFF) bytes.push_back(0x00);
        for (; stacked > 0; --stacked) bytes.push_back(0x00);
        bytes.push_back(static_cast<uint8_t>(t & 0xFF));
    } else if (t == 0xFF) {
        ++stacked;
    } else {
        for (; stacked > 0; --stacked) {
            bytes.push_back(0xFF);
            bytes.push_back(0x00);
        }
        bytes.push_back(static_cast<uint8_t>(t));
    }
    c &= 0x7FFFF;
}

void ArithmeticCoder::renormalise() {
    // a arrives below 0x8000, so the first shift comes before the test. ct starts at 11, for three
    // spacer bits and the first eight of data, and is 8 for later bytes.
    do {
        a <<= 1;
        c <<= 1;
        if (--ct == 0) {
            byte_out();
            ct = 8;
        }
    } while (a < 0x8000);
}

// CODE_MPS and CODE_LPS: the MPS takes the lower A - Qe of the interval and
// the LPS the upper Qe, unless A - Qe has become the smaller part.
void ArithmeticCoder::code(StatisticsBin& bin, int bit) {
    const QeState& q = kQeTable[bin & 0x7F];
    const int mps = bin >> 7;
    a -= q.qe;
    if (bit == mps) {
        // The bin's estimate moves only when the interval is renormalised, so this exit leaves it
        // as it was.
        if (a >= 0x8000) return;
        // If a was 0x8000 and Qe is 0x5A1D, 0x25E3 is left, the smaller part, so the MPS takes the
        // upper one: c grows by 0x25E3 and a becomes 0x5A1D.
        if (a < q.qe) {
            c += a;
            a = q.qe;
        }
        bin = static_cast<StatisticsBin>((bin & 0x80) | q.next_mps);
    } else {
        if (a >= q.qe) {
            c += a;
            a = q.qe;
        }
        bin = static_cast<StatisticsBin>((mps ^ q.switch_mps) << 7 | q.next_lps);
    }
    renormalise();
}

void ArithmeticCoder::code_even(int bit) {
    a -= kEvenQe;
    if (bit == 0) {
        if (a >= 0x8000) return;
        if (a < kEvenQe) {
            c += a;
            a = kEvenQe;
        }
    } else if (a >= kEvenQe) {
        c += a;
        a = kEvenQe;
    }
    renormalise();
}

Bytes ArithmeticCoder::finish(bool keep_final_zeros) {
    // CLEAR_FINAL_BITS: the value in the interval with the most zeros below.
    uint32_t t = (c + a - 1) & 0xFFFF0000u;
    // a is at least 0x8000, so a multiple of 0x8000 lies in the interval even if none of 0x10000
    // does: c = 0x12345 and a = 0x8000 give t = 0x10000, below c, and then 0x18000.
    if (t < c) t += 0x8000;
    c = t << ct;
    byte_out();
    c <<= 8;
    byte_out();
    for (; stacked > 0; --stacked) {
        bytes.push_back(0xFF);
        bytes.push_back(0x00);
    }
    // A zero after 0xFF is stuffing and has to stay, or that 0xFF would run into the marker that
    // follows: 12 FF 00 00 is cut to 12 FF 00.
    if (!keep_final_zeros)
        while (!bytes.empty() && bytes.back() == 0 && !(bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF))
            bytes.pop_back();
    Bytes out;
    out.swap(bytes);
    *this = ArithmeticCoder{};
    return out;
}

void ArithmeticScanEncoder::restart() {
    // A zero bin means state 0 with MPS 0; the conditioning is kept.
    std::memset(dc_bins, 0, sizeof dc_bins);
    std::memset(ac_bins, 0, sizeof ac_bins);
    for (int c = 0; c < kMaxComponents; ++c) dc_pred[c] = dc_context[c] = 0;
}

void ArithmeticScanEncoder::magnitude(StatisticsBin& first, StatisticsBin* x_bins, int sz, bool ac) {
    if (sz == 0) return coder.code(first, 0);
    coder.code(first, 1);
    int m = 1;
    if (ac) {
        coder.code(first, sz >= 2);
        if (sz < 2) return;
        m = 2;
    }
    StatisticsBin* x = x_bins;
    // Finds the power of two with m <= sz < 2m, one bin per doubling; the bits below it then share
    // a single bin. For DC, sz = 5 codes 1 in first, 1 1 0 in the x bins and 0 1 as bits.
    for (; sz >= 2 * m; m <<= 1, ++x) coder.code(*x, 1);
    coder.code(*x, 0);
    StatisticsBin* bits = x + 14;
    for (m >>= 1; m; m >>= 1) coder.code(*bits, (sz & m) != 0);
}

void ArithmeticScanEncoder::dc_difference(int comp, int table, int difference) {
    StatisticsBin* bins = dc_bins[table];
    StatisticsBin* s = bins + dc_context[comp];
    if (difference == 0) {
        coder.code(s[0], 0);
        dc_context[comp] = 0;
        return;
    }
    coder.code(s[0], 1);
    const int negative = difference < 0;
    coder.code(s[1], negative);
    const int v = absolute(difference);
    magnitude(s[2 + negative], bins + kDcMagnitudeBins, v - 1, false);
    const ArithmeticConditioning& t = conditioning[table];
    // Doubling v avoids the bound of one half that L = 0 would need. With the default L = 0 and U
    // = 1, differences of 1 and 2 are small and 3 is large, so -3 sets 16.
    if (2 * v <= 1 << t.lower) dc_context[comp] = 0;
    else if (v > 1 << t.upper) dc_context[comp] = static_cast<uint8_t>(12 + 4 * negative);
    else dc_context[comp] = static_cast<uint8_t>(4 + 4 * negative);
}

void ArithmeticScanEncoder::dc_value(int comp, int table, int16_t dc, int al) {
    // This shift rounds down, unlike the division in ac_band: with al = 1, -3 becomes -2 here and
    // -1 there.
    const int16_t shifted = static_cast<int16_t>(dc >> al);
    dc_difference(comp, table, static_cast<int16_t>(shifted - dc_pred[comp]));
    dc_pred[comp] = shifted;
}

void ArithmeticScanEncoder::ac_band(const Coefficients& block, int table, int ss, int se, int al) {
    auto value = [&](int k) {
        const int v = block.natural[kZigzagToNatural[k]];
        return v < 0 ? -(-v >> al) : v >> al;
    };
    int last = ss - 1;
    for (int k = se; k >= ss; --k) {
        if (value(k) != 0) {
            last = k;
            break;
        }
    }
    StatisticsBin* bins = ac_bins[table];
    for (int k = ss; k <= se; ++k) {
        StatisticsBin* s = bins + 3 * (k - 1);
        // Decided only at the start of the band and after a nonzero value; a nonzero value at se
        // ends the loop without it. If the whole band is zero, last is ss - 1 and this is the sole
        // decision.
        if (k > last) return coder.code(s[0], 1);  // the end of the band
        coder.code(s[0], 0);
        // Cannot run past se, because k is at most last here and the value at last is nonzero.
        for (; value(k) == 0; ++k, s += 3) coder.code(s[1], 0);
        coder.code(s[1], 1);
        const int v = value(k);
        coder.code_even(v < 0);
        const int x1 = k <= conditioning[table].kx ? kAcLowMagnitudeBins : kAcHighMagnitudeBins;
        magnitude(s[2], bins + x1, absolute(v) - 1, true);
    }
}

Bytes encode_arithmetic_scan(const std::vector<ArithmeticComponent>& components, const std::vector<Mcu>& mcus,
                             const ConditioningTables& conditioning, uint16_t restart_interval, ArithmeticBand band,
                             bool keep_final_zeros) {
    size_t blocks_in_mcu = 0;
    for (const ArithmeticComponent& c : components) blocks_in_mcu += static_cast<size_t>(c.blocks_per_mcu);
    ArithmeticScanEncoder scan;
    scan.conditioning = conditioning;
    Bytes out;
    for (size_t m = 0; m < mcus.size(); ++m) {
        if (restart_interval != 0 && m > 0 && m % restart_interval == 0) {
            Bytes interval = scan.coder.finish(keep_final_zeros);
            out.insert(out.end(), interval.begin(), interval.end());
            out.push_back(0xFF);
            // With an interval of 2, m = 2 gives RST0 and m = 18 gives (9 - 1) % 8 = 0, RST0
            // again. No marker follows the last interval, since one is written only ahead of a
            // further MCU.
            out.push_back(static_cast<uint8_t>(kRST0 + (m / restart_interval - 1) % 8));
            // finish() has already reset the coder, so only the models are left to clear.
            scan.restart();
        }
        const Mcu& mcu = mcus[m];
        if (mcu.size() != blocks_in_mcu) throw std::invalid_argument("MCU " + std::to_string(m) + " has the wrong number of blocks");
        size_t b = 0;
        for (size_t c = 0; c < components.size(); ++c) {
            const ArithmeticComponent& component = components[c];
            for (int i = 0; i < component.blocks_per_mcu; ++i) {
                const Coefficients& block = mcu[b++];
                const int comp = static_cast<int>(c);
                if (!band.progressive) {
                    scan.dc_value(comp, component.dc_table, block.natural[0]);
                    scan.ac_band(block, component.ac_table, 1, 63);
                } else if (band.ss == 0) {
                    scan.dc_value(comp, component.dc_table, block.natural[0], band.al);
                } else {
                    scan.ac_band(block, component.ac_table, band.ss, band.se, band.al);
                }
            }
        }
    }
    // With no MCUs this adds nothing, or two zero bytes if final zeros are kept.
    Bytes last = scan.coder.finish(keep_final_zeros);
    out.insert(out.end(), last.begin(), last.end());
    return out;
}
