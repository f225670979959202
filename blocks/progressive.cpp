// Progressive Huffman-coded scans, as T.81 G.1.2 codes them. Each scan
// brings one part of the coefficients into the coefficient store, which
// keeps them as decoded (natural order, not dequantised) until EOI:
//   - DC first (Ss = Se = 0, Ah = 0): the DC difference coded as in a
//     sequential scan, predicted, and the sum shifted left by Al;
//   - DC refinement (Ah != 0): one bit per block, the DC's bit Al;
//   - AC first (Ss..Se within 1..63, one component): run/size symbols as in
//     a sequential scan, the values shifted left by Al, and end-of-band
//     runs (EOBn, with n extra bits) that end the band of that many blocks
//     at once, across rows and MCUs, within a restart interval;
//   - AC refinement: for each coefficient of the band already nonzero one
//     correction bit (1 adds 1 << Al to its magnitude), and each newly
//     nonzero coefficient of magnitude 1 << Al put at the zero coefficient
//     after r others, its sign in the bit after its symbol.
// The scans of one component come as runs of blocks in the store's order
// (decode_progressive_blocks), so that the bit reader's window stays in
// registers from block to block and a run of blocks that an end-of-band
// run covers in an AC first scan costs nothing. The blocks of an
// interleaved (DC) scan come one MCU at a time.
//
// Values wrap at 16 bits as stored, so that a hostile stream cannot reach
// past them; a symbol whose run leaves the band, a refinement symbol other
// than size 0 or 1, and a new coefficient with no zero place left for it
// are reported as corrupt data. Nothing is ever stored outside the band of
// a block in the store.
//
// A component no one shows (the colour of a picture shown in grey) is not
// stored: the store passes its one-component scans over whole, and in an
// interleaved DC scan its blocks are decoded for their bits and their
// predictor alone.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/progressive.h"

#include "blocks/block_state.h"
#include "core/errors.h"
#include "core/forms.h"
#include "stream/bit_reader.h"
#include "stream/frame.h"
#include "stream/huffman_tables.h"
#include "stream/tables.h"
#include "stream/zigzag.h"

constinit thread_local ProgressiveState progressive_state [[gnu::tls_model("local-exec")]]{};

namespace {

// The scan's band and its bit.
struct Band {
    int start, end;  // Ss, Se
    int low;         // Al
    int16_t bit;     // 1 << Al
};

Band scan_band() {
    const ScanState& s = scan_state;
    return {s.spectral_start, s.spectral_end, s.approximation_low, static_cast<int16_t>(1 << s.approximation_low)};
}

// The table of a slot, with its lookahead made on first use.
HuffmanTable& table_in_use(HuffmanTable& t) {
    if (!t.lookahead_ready) build_lookahead(t);
    return t;
}

HuffmanTable& dc_table(int pos) { return table_in_use(table_state.huffman_tables[scan_state.dc_table_selector[pos]]); }
HuffmanTable& ac_table() { return table_in_use(table_state.huffman_tables[scan_state.ac_table_selector[0] + 4]); }

// Bits in hand for a code and its value bits, where the window can have
// them; the symbol and value readers cope with fewer.
[[gnu::always_inline]] inline void keep_filled(Window& w, WindowBytes& layout) {
    if (w.avail < 32) w = refilled(w, layout);
}

[[gnu::always_inline]] inline int16_t shifted(int v, int low) {
    return static_cast<int16_t>(static_cast<uint16_t>(v) << low);
}

// The DC difference of a block; 0 after a category that no 16-bit value has.
[[gnu::always_inline]] inline int16_t dc_difference(Window& w, WindowBytes& layout, HuffmanTable& t) {
    keep_filled(w, layout);
    const uint8_t s = next_symbol(w, layout, t);
    if (s > 15) {
        error_bad_data();
        return 0;
    }
    return s == 0 ? int16_t{0} : extend_sign(next_value(w, layout, s), s);
}

// DC first: the component's predictor moved on, the block's DC at its
// scale (block nullptr: read past).
[[gnu::always_inline]] inline void dc_first(Window& w, WindowBytes& layout, HuffmanTable& t, uint8_t comp,
                                            int16_t* c, int low) {
    const int16_t d = dc_difference(w, layout, t);
    block_state.dc_pred[comp] = static_cast<int16_t>(block_state.dc_pred[comp] + d);
    if (c) c[0] = shifted(block_state.dc_pred[comp], low);
}

[[gnu::always_inline]] inline void dc_refine(Window& w, WindowBytes& layout, int16_t* c, int low) {
    const uint16_t bit = next_value(w, layout, 1);
    if (c && bit) c[0] = static_cast<int16_t>(static_cast<uint16_t>(c[0]) | 1u << low);
}

// The length of an end-of-band run of symbol r << 4 (r below 15): 2^r
// blocks and r bits more.
[[gnu::always_inline]] inline uint32_t eob_run_length(Window& w, WindowBytes& layout, int r) {
    uint32_t run = 1u << r;
    if (r) run += next_value(w, layout, static_cast<uint8_t>(r));
    return run;
}

// One block of an AC first scan that no end-of-band run covers.
[[gnu::always_inline]] inline void ac_first_block(Window& w, WindowBytes& layout, HuffmanTable& t, int16_t* c,
                                                  const Band& band) {
    for (int k = band.start; k <= band.end;) {
        keep_filled(w, layout);
        const uint8_t rs = next_symbol(w, layout, t);
        const int r = rs >> 4;
        const uint8_t s = rs & 15;
        if (s == 0) {
            if (r != 15) {
                progressive_state.eob_run = eob_run_length(w, layout, r) - 1;
                return;
            }
            k += 16;  // sixteen zeros, which the band must still hold
            if (k > band.end + 1) {
                error_bad_data();
                return;
            }
            continue;
        }
        k += r;
        if (k > band.end) {
            error_bad_data();
            return;
        }
        c[zigzag_order[k]] = shifted(extend_sign(next_value(w, layout, s), s), band.low);
        ++k;
    }
}

// Zigzag positions k and up (k at most 64).
[[gnu::always_inline]] inline uint64_t from(int k) { return k < 64 ? ~uint64_t{0} << (k & 63) : 0; }

// The refinement's lookups. zigzag_bits: for each row of a block and each
// set of its columns, the zigzag positions of those coefficients as bits,
// so that a mask of a block's nonzero coefficients in natural order becomes
// one in zigzag order in eight lookups. nth_bit_of_byte: for each byte and
// each n below 8, where its set bit with n set bits below it lies (8 where
// there is none). Made on the first refinement scan, not at every start of
// the program.
struct RefinementTables {
    uint64_t zigzag_bits[8][256];
    uint8_t nth_bit_of_byte[256][8];
};

RefinementTables make_refinement_tables() {
    RefinementTables t{};
    uint8_t position[64];
    for (int k = 0; k < 64; ++k) position[zigzag_order[k]] = static_cast<uint8_t>(k);
    for (int row = 0; row < 8; ++row)
        for (int columns = 0; columns < 256; ++columns)
            for (int j = 0; j < 8; ++j)
                if (columns >> j & 1) t.zigzag_bits[row][columns] |= uint64_t{1} << position[8 * row + j];
    for (int b = 0; b < 256; ++b) {
        int n = 0;
        for (int j = 0; j < 8; ++j) t.nth_bit_of_byte[b][j] = 8;
        for (int j = 0; j < 8; ++j)
            if (b >> j & 1) t.nth_bit_of_byte[b][n++] = static_cast<uint8_t>(j);
    }
    return t;
}

const RefinementTables& refinement_tables() {
    static const RefinementTables tables = make_refinement_tables();
    return tables;
}

// The place of the set bit of x with n set bits below it, 64 when x has no
// more than n: the bytes' counts of set bits summed up to each byte, the first byte
// whose sum passes n, and the bit within it. No branch on the data, whose
// runs cannot be predicted.
[[gnu::always_inline]] inline int nth_set_bit(uint64_t x, int n, const RefinementTables& t) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    uint64_t counts = x - ((x >> 1) & 0x5555555555555555ull);
    counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t sums = counts * kOnes;  // byte i: the set bits of bytes 0 to i, at most 64
    const uint64_t passed = ((sums | kHighs) - static_cast<uint64_t>(n + 1) * kOnes) & kHighs;
    if (passed == 0) return 64;
    const int byte = __builtin_ctzll(passed) >> 3;
    const int below = static_cast<int>((sums << 8) >> (8 * byte) & 255);
    return 8 * byte + t.nth_bit_of_byte[x >> (8 * byte) & 255][n - below];
}

// The same where most runs are short: up to three set bits cleared without
// a branch, the search of nth_set_bit only for longer runs.
[[gnu::always_inline]] inline int place_after(uint64_t zeros, int r, const RefinementTables& t) {
    uint64_t z = zeros;
    z &= z - static_cast<uint64_t>(r > 0);
    z &= z - static_cast<uint64_t>(r > 1);
    z &= z - static_cast<uint64_t>(r > 2);
    if (r > 3) return nth_set_bit(zeros, r, t);
    return z ? __builtin_ctzll(z) : 64;
}

// Bit i for each nonzero coefficient i, in natural order.
uint64_t nonzero_natural_plain(const int16_t* c) {
    uint64_t nonzero = 0;
    for (int i = 0; i < 64; ++i) nonzero |= uint64_t{c[i] != 0} << i;
    return nonzero;
}

#if defined(__SSE2__)
// The same sixteen at a time: packed to bytes with saturation (a nonzero
// value stays nonzero), compared with zero.
[[gnu::always_inline]] inline uint64_t nonzero_natural_vector(const int16_t* c) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t nonzero = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * i + 8));
        const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), zero)));
        nonzero |= static_cast<uint64_t>(~zeros & 0xFFFF) << (16 * i);
    }
    return nonzero;
}
#endif

[[gnu::always_inline]] inline uint64_t nonzero_natural(const int16_t* c) {
#if defined(__SSE2__)
    if (!plain_forms_only) return nonzero_natural_vector(c);
#endif
    return nonzero_natural_plain(c);
}

// Bit k for each zigzag position k of the band whose coefficient is
// nonzero: those take a correction bit in a refinement scan, the zero ones
// are counted by the runs.
[[gnu::always_inline]] inline uint64_t nonzero_in_band(const int16_t* c, const Band& band,
                                                       const RefinementTables& t) {
    const uint64_t natural = nonzero_natural(c);
    uint64_t nonzero = 0;
    for (int row = 0; row < 8; ++row) nonzero |= t.zigzag_bits[row][natural >> (8 * row) & 255];
    return nonzero & from(band.start) & ~from(band.end + 1);
}

// The correction bits of the coefficients at the positions given (all
// nonzero), in zigzag order: a 1 adds the scan's bit to the magnitude, where
// it is not there already (which only a hostile stream can have). Worked
// out without a branch on the bit, which cannot be predicted.
[[gnu::always_inline]] inline void correct(Window& w, WindowBytes& layout, int16_t* c, uint64_t positions,
                                           int16_t scan_bit) {
    for (; positions; positions &= positions - 1) {
        int16_t& x = c[zigzag_order[__builtin_ctzll(positions)]];
        const int add = next_value(w, layout, 1) & ((x & scan_bit) == 0);
        const int16_t step = x < 0 ? static_cast<int16_t>(-scan_bit) : scan_bit;
        x = static_cast<int16_t>(x + (step & -add));
    }
}

// One block of an AC refinement scan. Each symbol passes r coefficients
// still zero, correcting the nonzero ones on the way, to the next zero one:
// the new coefficient's place, or for a run of sixteen zeros (r 15, no
// value) the last of them. The positions come from a mask of the band's
// nonzero coefficients taken at the block's start: a new coefficient lies
// behind the symbols that follow it.
[[gnu::always_inline]] inline void ac_refine_block(Window& w, WindowBytes& layout, HuffmanTable& t, int16_t* c,
                                                   const Band& band, const RefinementTables& tables) {
    const uint64_t nonzero = nonzero_in_band(c, band, tables);
    if (progressive_state.eob_run > 0) {
        --progressive_state.eob_run;
        correct(w, layout, c, nonzero, band.bit);
        return;
    }
    const uint64_t zero = ~nonzero & from(band.start) & ~from(band.end + 1);
    for (int k = band.start; k <= band.end;) {
        keep_filled(w, layout);
        const uint8_t rs = next_symbol(w, layout, t);
        const int r = rs >> 4;
        const int s = rs & 15;
        int16_t value = 0;
        if (s == 1) {
            value = next_value(w, layout, 1) ? band.bit : static_cast<int16_t>(-band.bit);
        } else if (s != 0) {
            error_bad_data();
            return;
        } else if (r != 15) {
            progressive_state.eob_run = eob_run_length(w, layout, r) - 1;
            correct(w, layout, c, nonzero & from(k), band.bit);
            return;
        }
        const int at = place_after(zero & from(k), r, tables);
        if (at == 64) {  // fewer zero coefficients left than the run passes
            error_bad_data();
            return;
        }
        correct(w, layout, c, nonzero & from(k) & ~from(at), band.bit);
        if (value) c[zigzag_order[at]] = value;
        k = at + 1;
    }
}

void ac_first_blocks(CoefBlock* blocks, uint32_t count) {
    const Band band = scan_band();
    HuffmanTable& t = ac_table();
    WindowBytes layout;
    at_reader(layout);
    Window w = filled(layout);
    for (uint32_t i = 0; i < count;) {
        // The blocks an end-of-band run covers keep the band's zeros.
        if (const uint32_t run = progressive_state.eob_run) {
            const uint32_t passed = run < count - i ? run : count - i;
            progressive_state.eob_run = run - passed;
            i += passed;
            continue;
        }
        ac_first_block(w, layout, t, blocks[i].v, band);
        ++i;
        if (error_state.flag) break;
    }
    sync_window(w, layout);
}

void ac_refine_blocks(CoefBlock* blocks, uint32_t count) {
    const Band band = scan_band();
    HuffmanTable& t = ac_table();
    const RefinementTables& tables = refinement_tables();
    WindowBytes layout;
    at_reader(layout);
    Window w = filled(layout);
    for (uint32_t i = 0; i < count && !error_state.flag; ++i) ac_refine_block(w, layout, t, blocks[i].v, band, tables);
    sync_window(w, layout);
}

void dc_blocks(uint8_t comp, CoefBlock* blocks, uint32_t count) {
    const Band band = scan_band();
    HuffmanTable* t = scan_state.approximation_high == 0 ? &dc_table(0) : nullptr;  // a refinement has no codes
    WindowBytes layout;
    at_reader(layout);
    Window w = filled(layout);
    for (uint32_t i = 0; i < count && !error_state.flag; ++i) {
        if (t) {
            dc_first(w, layout, *t, comp, blocks[i].v, band.low);
        } else {
            keep_filled(w, layout);
            dc_refine(w, layout, blocks[i].v, band.low);
        }
    }
    sync_window(w, layout);
}

}  // namespace

void start_progressive_interval() { progressive_state.eob_run = 0; }

void decode_progressive_mcu(const McuPart* parts, int count) {
    const int low = scan_state.approximation_low;
    const bool first = scan_state.approximation_high == 0;
    WindowBytes layout;
    at_reader(layout);
    Window w = filled(layout);
    for (int pos = 0; pos < count; ++pos) {
        const McuPart& part = parts[pos];
        const bool stored = !block_state.unread[part.comp];
        HuffmanTable* t = first ? &dc_table(pos) : nullptr;  // a refinement has no codes
        for (uint32_t by = 0; by < part.rows; ++by) {
            for (uint32_t bx = 0; bx < part.cols; ++bx) {
                int16_t* c = stored ? part.top_left[by * part.stride + bx].v : nullptr;
                if (t) {
                    dc_first(w, layout, *t, part.comp, c, low);
                } else {
                    keep_filled(w, layout);
                    dc_refine(w, layout, c, low);
                }
            }
        }
    }
    sync_window(w, layout);
}

void decode_progressive_blocks(uint8_t comp, CoefBlock* first, uint32_t count) {
    if (scan_state.spectral_start == 0) dc_blocks(comp, first, count);
    else if (scan_state.approximation_high == 0) ac_first_blocks(first, count);
    else ac_refine_blocks(first, count);
}
