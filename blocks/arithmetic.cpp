// Arithmetic decoding of T.81 Annex D, with the decision models of F.1.4.4
// (sequential DC and AC) and G.1.3 (progressive DC and AC, first scans and
// refinements).
//
// The decoder is the standard's, with its C register widened: Cx, the 16
// bits compared with the interval A, has up to 32 bits of the data below it
// rather than one byte, and CT counts them. The data is topped up a few
// bytes at a time, and renormalisation shifts by the whole distance to A's
// top bit at once; the bits that reach Cx are the same as byte by byte. The
// registers live in locals while a block is decoded and go back to the
// record between blocks, so every decision runs in registers.
//
// Bytes come from the input stage one at a time (take_entropy_byte): a
// stuffed FF 00 is one 0xFF, and at a marker the decoder is fed zeros, as
// the standard has it, while the marker stays where it stands for
// next_marker. So the end of the data needs no bookkeeping here: an interval
// simply decodes its blocks, and the scan loop finds the RST or whatever
// follows from where the reader stopped.
//
// Corrupt data cannot make any loop run long or any index leave its table:
// a magnitude category beyond the standard's last bin (DC X15, AC X14) and
// a run of zero coefficients past the end of the band are reported as
// corrupt data, unless the file has ended already: the zeros fed after its
// end are not the file's, and the end is what its message says. Values are
// kept in 16 bits, a point transform's shift wrapping there as it does for
// every coefficient of this decoder.
#include "blocks/arithmetic.h"

#include <array>
#include <cstring>

#include "blocks/block_state.h"
#include "core/errors.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "stream/tables.h"
#include "stream/zigzag.h"

constinit thread_local ArithmeticState arithmetic_state [[gnu::tls_model("local-exec")]]{};

constexpr QeState kQeTable[kQeStates] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080B, 18, 4, 0},
    {0x03D8, 20, 5, 0},    {0x01DA, 23, 6, 0},    {0x00E5, 25, 7, 0},    {0x006F, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001A, 33, 10, 0},   {0x000D, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5A7F, 15, 15, 1},   {0x3F25, 36, 16, 0},
    {0x2CF2, 38, 17, 0},   {0x207C, 39, 18, 0},   {0x17B9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0CEF, 43, 21, 0},   {0x09A1, 45, 22, 0},   {0x072F, 46, 23, 0},   {0x055C, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01B1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00F5, 57, 30, 0},   {0x00B7, 59, 31, 0},   {0x008A, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004E, 63, 34, 0},   {0x003B, 32, 35, 0},   {0x002C, 33, 9, 0},
    {0x5AE1, 37, 37, 1},   {0x484C, 64, 38, 0},   {0x3A0D, 65, 39, 0},   {0x2EF1, 67, 40, 0},
    {0x261F, 68, 41, 0},   {0x1F33, 69, 42, 0},   {0x19A8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0E74, 74, 46, 0},   {0x0BFB, 75, 47, 0},   {0x09F8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05CD, 48, 51, 0},   {0x04DE, 50, 52, 0},
    {0x040F, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02D4, 52, 55, 0},   {0x025C, 53, 56, 0},
    {0x01F8, 54, 57, 0},   {0x01A4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00F6, 58, 61, 0},   {0x00CB, 59, 62, 0},   {0x00AB, 61, 63, 0},   {0x008F, 61, 32, 0},
    {0x5B12, 65, 65, 1},   {0x4D04, 80, 66, 0},   {0x412C, 81, 67, 0},   {0x37D8, 82, 68, 0},
    {0x2FE8, 83, 69, 0},   {0x293C, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1EDF, 87, 72, 0},
    {0x1AA9, 87, 73, 0},   {0x174E, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119C, 74, 76, 0},
    {0x0F6B, 74, 77, 0},   {0x0D51, 75, 78, 0},   {0x0BB6, 77, 79, 0},   {0x0A40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4D1C, 88, 82, 0},   {0x438E, 89, 83, 0},   {0x3BDD, 90, 84, 0},
    {0x34EE, 91, 85, 0},   {0x2EAE, 92, 86, 0},   {0x299A, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4CA9, 95, 90, 0},   {0x44D9, 96, 91, 0},   {0x3E22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32B4, 99, 94, 0},   {0x2E17, 93, 86, 0},   {0x56A8, 95, 96, 1},
    {0x4F46, 101, 97, 0},  {0x47E5, 102, 98, 0},  {0x41CF, 103, 99, 0},  {0x3C3D, 104, 100, 0},
    {0x375E, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4C0F, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415E, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50E7, 108, 107, 0}, {0x4B85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504F, 111, 107, 0}, {0x5A10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59EB, 112, 111, 1},
};

namespace {

using Registers = ArithmeticRegisters;

void report_corrupt_data() {
    if (!error_state.flag) error_bad_data();
}

// The fixed estimate of the signs of AC coefficients and of refinement bits
// of DC: Qe 0x5A1D with MPS 0, never adapted.
constexpr uint32_t kEvenQe = 0x5A1D;

// BYTE_IN, a few bytes ahead: the data below Cx topped up to more than 24
// bits, with zeros at and after a marker.
[[gnu::noinline]] Registers topped_up(Registers r) {
    do {
        const int b = take_entropy_byte();
        if (b > 0) r.c |= static_cast<uint64_t>(b) << (24 - r.ct);
        r.ct += 8;
    } while (r.ct <= 24);
    return r;
}

// RENORM_D: A below 0x8000 (and never 0) doubled until it is not, the data
// shifting up into Cx with it. The shift is the same whatever the bits.
[[gnu::always_inline]] inline Registers renormalise(Registers r) {
    const int shift = __builtin_clz(r.a) - 16;
    if (shift > r.ct) r = topped_up(r);
    r.a <<= shift;
    r.c <<= shift;
    r.ct -= shift;
    return r;
}

// A bin's estimate with what follows it, by the bin's whole byte: Qe, and
// the bin after an MPS and after an LPS (the MPS's sense exchanged where
// the estimate says so).
struct BinStep {
    uint16_t qe;
    StatisticsBin after_mps;
    StatisticsBin after_lps;
};

constexpr std::array<BinStep, 256> bin_steps() {
    std::array<BinStep, 256> steps{};
    for (int mps = 0; mps < 2; ++mps)
        for (int i = 0; i < kQeStates; ++i) {
            const QeState& q = kQeTable[i];
            steps[mps << 7 | i] = {q.qe, static_cast<StatisticsBin>(mps << 7 | q.next_mps),
                                   static_cast<StatisticsBin>((mps ^ q.switch_mps) << 7 | q.next_lps)};
        }
    return steps;
}
constexpr std::array<BinStep, 256> kBinSteps = bin_steps();

// DECODE(S) of Figure D.19 with the conditional exchanges of D.20 and D.21:
// the lower part of the interval, A - Qe, is the MPS's unless it has become
// the smaller one, and the upper part, Qe, the LPS's likewise. Only a
// decision that leaves A below 0x8000 moves the bin on.
[[gnu::always_inline]] inline int decide(Registers& r, StatisticsBin& bin) {
    const StatisticsBin s = bin;
    const BinStep step = kBinSteps[s];
    const int mps = s >> 7;
    r.a -= step.qe;
    bool lps;
    if ((r.c >> 32) < r.a) {
        if (r.a >= 0x8000) return mps;
        lps = r.a < step.qe;
    } else {
        r.c -= static_cast<uint64_t>(r.a) << 32;
        lps = r.a >= step.qe;
        r.a = step.qe;
    }
    bin = lps ? step.after_lps : step.after_mps;
    r = renormalise(r);
    return mps ^ lps;
}

// The same with the fixed estimate.
[[gnu::always_inline]] inline int decide_even(Registers& r) {
    r.a -= kEvenQe;
    bool lps;
    if ((r.c >> 32) < r.a) {
        if (r.a >= 0x8000) return 0;
        lps = r.a < kEvenQe;
    } else {
        r.c -= static_cast<uint64_t>(r.a) << 32;
        lps = r.a >= kEvenQe;
        r.a = kEvenQe;
    }
    r = renormalise(r);
    return lps;
}

// The magnitude of a nonzero value less one (Sz): decisions Sz >= 1, then
// (AC only, in the same bin) Sz >= 2, then one in each X bin from x_bins on
// for each further power of two, then the bits below the top one in the M
// bin 14 above the X bin where the category ended. -1 after a category past
// the last X bin (reported).
template <bool kAc>
[[gnu::always_inline]] inline int32_t magnitude_less_one(Registers& r, StatisticsBin& first, StatisticsBin* x_bins) {
    if (!decide(r, first)) return 0;
    int32_t m = 1;
    if constexpr (kAc) {
        if (!decide(r, first)) return 1;
        m = 2;
    }
    StatisticsBin* x = x_bins;
    while (decide(r, *x)) {
        m <<= 1;
        ++x;
        if (m == 0x8000) {  // DC after X15, AC after X14: a value beyond 16 bits
            report_corrupt_data();
            return -1;
        }
    }
    int32_t sz = m;
    StatisticsBin* bits = x + 14;
    while (m >>= 1)
        if (decide(r, *bits)) sz |= m;
    return sz;
}

// F.1.4.4.1: a DC difference, in the bins of the class of the component's
// previous difference; its own class is kept for the next block.
[[gnu::always_inline]] inline int32_t dc_difference(Registers& r, uint8_t comp, uint8_t table) {
    StatisticsBin* bins = arithmetic_state.dc_bins[table];
    StatisticsBin* s = bins + arithmetic_state.dc_context[comp];
    if (!decide(r, s[0])) {
        arithmetic_state.dc_context[comp] = 0;
        return 0;
    }
    const int negative = decide(r, s[1]);
    const int32_t sz = magnitude_less_one<false>(r, s[2 + negative], bins + kDcMagnitudeBins);
    if (sz < 0) return 0;
    const int32_t magnitude = sz + 1;
    // Zero class up to 2^(L-1) (for L = 0: the difference 0 alone), large
    // class above 2^U.
    if (2 * magnitude <= int32_t{1} << table_state.arith_dc_lower[table]) arithmetic_state.dc_context[comp] = 0;
    else if (magnitude > int32_t{1} << table_state.arith_dc_upper[table])
        arithmetic_state.dc_context[comp] = static_cast<uint8_t>(12 + 4 * negative);
    else arithmetic_state.dc_context[comp] = static_cast<uint8_t>(4 + 4 * negative);
    return negative ? -magnitude : magnitude;
}

// The component's predictor moved on by the block's difference; the
// block's DC is the predictor shifted up by al.
[[gnu::always_inline]] inline int16_t predicted_dc(Registers& r, uint8_t comp, uint8_t pos, int al) {
    const int32_t d = dc_difference(r, comp, scan_state.dc_table_selector[pos]);
    const int16_t pred = static_cast<int16_t>(arithmetic_state.dc_pred[comp] + d);
    arithmetic_state.dc_pred[comp] = pred;
    return static_cast<int16_t>(static_cast<uint32_t>(pred) << al);
}

// F.1.4.4.2 and G.1.3.2: the coefficients of positions ss to se, each
// shifted up by al. Before each nonzero one an end-of-band decision (none
// after the band's last position), then a decision per zero coefficient.
[[gnu::always_inline]] inline void ac_first(Registers& r, int16_t* c, uint8_t table, int ss, int se, int al) {
    StatisticsBin* bins = arithmetic_state.ac_bins[table];
    const int kx = table_state.arith_ac_kx[table];
    for (int k = ss; k <= se; ++k) {
        StatisticsBin* s = bins + 3 * (k - 1);
        if (decide(r, s[0])) return;  // the rest of the band is zero
        while (!decide(r, s[1])) {
            if (++k > se) {
                report_corrupt_data();
                return;
            }
            s += 3;
        }
        const int negative = decide_even(r);
        const int32_t sz =
            magnitude_less_one<true>(r, s[2], bins + (k <= kx ? kAcLowMagnitudeBins : kAcHighMagnitudeBins));
        if (sz < 0) return;
        const int32_t v = negative ? -(sz + 1) : sz + 1;
        c[zigzag_order[k]] = static_cast<int16_t>(static_cast<uint32_t>(v) << al);
    }
}

// G.1.3.3: one more bit of the band's coefficients. Those already nonzero
// take a correction bit each, away from zero; the others may become +-1 << al.
// The end-of-band decision is made only past the last coefficient that was
// nonzero before this scan.
void ac_refinement(Registers& r, int16_t* c, uint8_t table, int ss, int se, int al) {
    StatisticsBin* bins = arithmetic_state.ac_bins[table];
    const int16_t plus = static_cast<int16_t>(1 << al), minus = static_cast<int16_t>(-(1 << al));
    int last_nonzero = ss - 1;
    for (int k = se; k >= ss; --k) {
        if (c[zigzag_order[k]] != 0) {
            last_nonzero = k;
            break;
        }
    }
    for (int k = ss; k <= se; ++k) {
        StatisticsBin* s = bins + 3 * (k - 1);
        if (k > last_nonzero && decide(r, s[0])) return;
        for (;;) {
            int16_t& v = c[zigzag_order[k]];
            if (v != 0) {
                if (decide(r, s[2])) v = static_cast<int16_t>(v + (v < 0 ? minus : plus));
                break;
            }
            if (decide(r, s[1])) {
                v = decide_even(r) ? minus : plus;
                break;
            }
            if (++k > se) {
                report_corrupt_data();
                return;
            }
            s += 3;
        }
    }
}

// The kinds of block, one for each kind of scan.
Registers sequential_block(Registers r, int16_t* c, uint8_t comp, uint8_t pos) {
    std::memset(c, 0, 64 * sizeof *c);
    c[0] = predicted_dc(r, comp, pos, 0);
    ac_first(r, c, scan_state.ac_table_selector[pos], 1, 63, 0);
    return r;
}

Registers dc_first_block(Registers r, int16_t* c, uint8_t comp, uint8_t pos) {
    c[0] = predicted_dc(r, comp, pos, scan_state.approximation_low);
    return r;
}

Registers dc_refinement_block(Registers r, int16_t* c, uint8_t, uint8_t) {
    if (decide_even(r)) c[0] = static_cast<int16_t>(c[0] | 1 << scan_state.approximation_low);
    return r;
}

Registers ac_first_block(Registers r, int16_t* c, uint8_t, uint8_t pos) {
    const ScanState& s = scan_state;
    ac_first(r, c, s.ac_table_selector[pos], s.spectral_start, s.spectral_end, s.approximation_low);
    return r;
}

Registers ac_refinement_block(Registers r, int16_t* c, uint8_t, uint8_t pos) {
    const ScanState& s = scan_state;
    ac_refinement(r, c, s.ac_table_selector[pos], s.spectral_start, s.spectral_end, s.approximation_low);
    return r;
}

ArithmeticBlockDecoder block_decoder_of_scan() {
    const ScanState& s = scan_state;
    if (!frame_state.progressive) return sequential_block;
    if (s.spectral_start == 0) return s.approximation_high == 0 ? dc_first_block : dc_refinement_block;
    return s.approximation_high == 0 ? ac_first_block : ac_refinement_block;
}

}  // namespace

void start_arithmetic_interval() {
    ArithmeticState& s = arithmetic_state;
    std::memset(s.dc_bins, 0, sizeof s.dc_bins);
    std::memset(s.ac_bins, 0, sizeof s.ac_bins);
    for (int c = 0; c < kMaxComponents; ++c) {
        s.dc_pred[c] = 0;
        s.dc_context[c] = 0;
    }
    s.decode = block_decoder_of_scan();
    // INITDEC: A is 0x10000, and Cx the first two bytes.
    Registers r = topped_up({0, 0x10000, 0});
    r.c <<= 16;
    r.ct -= 16;
    s.registers = r;
}

void decode_arithmetic_block(uint8_t comp, uint8_t pos) {
    arithmetic_state.registers = arithmetic_state.decode(arithmetic_state.registers, block_state.current_block->v, comp, pos);
}
