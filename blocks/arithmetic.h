// Arithmetic-coded scans (blocks/arithmetic.cpp), of sequential (SOF9) and
// progressive (SOF10) frames: the decoder of T.81 Annex D and the models of
// F.1.4.4 and G.1.3, block by block into the coefficient store.
#pragma once
#include <cstdint>

#include "core/types.h"

// One probability estimate of T.81 Table D.3: Qe, the estimates that follow
// an LPS and an MPS, and whether an LPS exchanges the MPS's sense.
struct QeState {
    uint16_t qe;
    uint8_t next_lps;
    uint8_t next_mps;
    uint8_t switch_mps;
};
constexpr int kQeStates = 113;
extern const QeState kQeTable[kQeStates];

// Statistics bins of one conditioning table: DC (five classes of the
// previous difference with four bins each, then X1-X15 and M2-M15) and AC
// (three bins for each of the positions 1-63, then X1-X14 and M2-M14 below
// and above Kx).
constexpr int kDcBins = 49;
constexpr int kAcBins = 245;
constexpr int kDcMagnitudeBins = 20;  // X1 of a DC table
constexpr int kAcLowMagnitudeBins = 189;  // X1 of an AC table, positions up to Kx
constexpr int kAcHighMagnitudeBins = 217;  // above Kx

// A bin: its estimate's index in the low 7 bits, the MPS in bit 7. All 0 at
// the start of every scan and restart interval.
using StatisticsBin = uint8_t;

struct ArithmeticRegisters {
    uint64_t c;  // Cx in bits 32-47, the data fed in below it
    uint32_t a;  // the interval, 0x8000 up to 0x10000 between decisions
    int32_t ct;  // bits of that data (from bit 31 down) not yet shifted up into Cx
};

using ArithmeticBlockDecoder = ArithmeticRegisters (*)(ArithmeticRegisters r, int16_t* block, uint8_t comp,
                                                       uint8_t pos);

// The block stage's record of an arithmetic-coded scan (blocks/arithmetic.cpp
// is its one writer).
struct ArithmeticState {
    ArithmeticRegisters registers;
    StatisticsBin dc_bins[4][kDcBins];
    StatisticsBin ac_bins[4][kAcBins];
    int16_t dc_pred[kMaxComponents];
    // The class of each component's previous DC difference, as the offset of
    // its four bins: 0 zero, 4 small positive, 8 small negative, 12 large
    // positive, 16 large negative.
    uint8_t dc_context[kMaxComponents];
    ArithmeticBlockDecoder decode;  // the scan's kind of block
};
extern thread_local constinit ArithmeticState arithmetic_state [[gnu::tls_model("local-exec")]];

// At the start of a scan and of each restart interval: every bin, predictor
// and class back to its start, the decoder started on the data (INITDEC).
void start_arithmetic_interval();
// The next block of frame component comp, scan position pos, into
// current_block, by the kind of the scan: sequential, or a progressive DC
// first scan, DC refinement, AC first scan or AC refinement. The block holds
// the coefficients as decoded so far (natural order, not dequantised).
void decode_arithmetic_block(uint8_t comp, uint8_t pos);
