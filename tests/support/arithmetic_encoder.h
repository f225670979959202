// An arithmetic encoder for tests: the encoder side of T.81 Annex D with the
// decision models of sequential scans and of progressive first scans (F.1.4.4,
// G.1.3.2), beside the Huffman encoder. Debian's tools write only the default
// conditioning; this one takes any DAC values (L, U and Kx), and its pieces
// (ArithmeticCoder::code, the scan encoder's bins) are public so that corrupt
// streams can be written decision by decision.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "blocks/arithmetic.h"
#include "tests/support/entropy_encoder.h"

// The conditioning of one table number: the DC bounds L and U, the AC Kx.
struct ArithmeticConditioning {
    uint8_t lower = 0;
    uint8_t upper = 1;
    uint8_t kx = 5;
};
using ConditioningTables = std::array<ArithmeticConditioning, 4>;

// A DAC payload giving the DC tables and AC tables named their values.
Bytes dac_payload(const ConditioningTables& tables, const std::vector<int>& dc_tables, const std::vector<int>& ac_tables);

// The coder of D.1: C with its carry and spacer bits above the 16 that line
// up with A, and 0xFF bytes held back until no carry can reach them.
struct ArithmeticCoder {
    Bytes bytes;
    uint32_t c = 0;
    uint32_t a = 0x10000;
    int ct = 11;
    int stacked = 0;

    void code(StatisticsBin& bin, int bit);
    void code_even(int bit);  // the fixed estimate (Qe 0x5A1D, MPS 0)
    // FLUSH: the final bits, the bytes held back, then the trailing zero bytes
    // dropped (the decoder is fed zeros at the marker that follows) unless
    // they are to be kept. Returns the interval's bytes and starts afresh.
    Bytes finish(bool keep_final_zeros = false);

private:
    void renormalise();
    void byte_out();
};

// One scan's models over the coder: the statistics of the four tables of each
// kind, each component's DC predictor and the class of its last difference.
struct ArithmeticScanEncoder {
    ConditioningTables conditioning{};
    ArithmeticCoder coder;
    StatisticsBin dc_bins[4][kDcBins]{};
    StatisticsBin ac_bins[4][kAcBins]{};
    int16_t dc_pred[kMaxComponents]{};
    uint8_t dc_context[kMaxComponents]{};

    // The statistics, predictors and classes at their start (a scan's or a
    // restart interval's); the coder is not touched.
    void restart();
    void dc_difference(int comp, int table, int difference);
    // A block's DC (shifted down by al) as the difference from the
    // component's predictor.
    void dc_value(int comp, int table, int16_t dc, int al = 0);
    // The coefficients of zigzag positions ss to se, each divided by 2^al
    // (towards zero) as a first scan codes them.
    void ac_band(const Coefficients& block, int table, int ss, int se, int al = 0);
    // The magnitude less one of a nonzero value from its first bin on.
    void magnitude(StatisticsBin& first, StatisticsBin* x_bins, int sz, bool ac);
};

struct ArithmeticComponent {
    int blocks_per_mcu;
    uint8_t dc_table = 0;
    uint8_t ac_table = 0;
};

// What a scan codes: sequential (the DC and positions 1 to 63), or a
// progressive first scan: the DC (ss = se = 0) or one component's band.
struct ArithmeticBand {
    bool progressive = false;
    int ss = 0;
    int se = 63;
    int al = 0;
};

// The entropy-coded data of one scan: each MCU's blocks, component by
// component. With a restart interval, RST0, RST1, ... (wrapping after RST7)
// stand between intervals, each of which starts the models afresh.
Bytes encode_arithmetic_scan(const std::vector<ArithmeticComponent>& components, const std::vector<Mcu>& mcus,
                             const ConditioningTables& conditioning = {}, uint16_t restart_interval = 0,
                             ArithmeticBand band = {}, bool keep_final_zeros = false);
