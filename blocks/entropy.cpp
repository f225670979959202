// One 8x8 block out of the entropy-coded data. decode_block reads as its
// steps: the DC difference (dc_difference), DC prediction (predict_dc), the AC
// coefficients in zigzag order (ac_coefficients), then dequantisation in
// 16-bit arithmetic and the inverse transform (dequantise_and_transform), or
// a one-value fill for a block with only a DC coefficient (fill_dc_only).
// The half-size dequantisation has a plain and an SSE2 form, chosen in
// dequantise_quadrant.
//
// Corrupt data (a code that matches no length, a symbol index outside the
// table, a run past the last coefficient, a DC category above 15) is reported
// too, and nothing is ever stored outside the block.
//
// The bits come from the bit reader's window (stream/bit_reader.h), filled
// once for all the blocks of an MCU and topped up in place while the bytes
// ahead are plain data, every five AC lookups rather than whenever the bits
// in hand run low, so that the processor can predict the top-ups. AC codes
// and their value bits of up to ten come from a lookahead whose entry also
// holds the next code where it fits as well (most coefficients of a busy
// block take three to six bits, so one lookup often yields two, or a
// coefficient and the end of the block).
//
// The blocks of a component no one shows (the colour of a picture shown in
// grey) are read past: decoded for their bits, nothing stored.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/entropy.h"

#include "blocks/block_state.h"
#include "blocks/idct.h"
#include "core/errors.h"
#include "core/forms.h"
#include "stream/bit_reader.h"
#include "output/output_state.h"
#include "stream/frame.h"
#include "stream/tables.h"
#include "stream/huffman_tables.h"
#include "stream/zigzag.h"

namespace {

// Low 16 bits of a signed 16 x 16-bit product.
inline int16_t mul16(int16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(a) * static_cast<int32_t>(b)));
}

thread_local bool deferring = false;
thread_local CoefBlock* deferred[8];
thread_local int deferred_count = 0;

}  // namespace

// The scale of coefficients stored as decoded.
const uint16_t kUnitScale[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void defer_transforms(bool on) { deferring = on && pair_idct_chosen(); }

void run_deferred_transforms() {
    int n = 0;
    if (output_state.half_size) {
        for (; n + 1 < deferred_count; n += 2) idct_half_pair(deferred[n], deferred[n + 1]);
        if (n < deferred_count) idct_half(deferred[n]);
    } else {
        for (; n + 1 < deferred_count; n += 2) idct_full_pair(deferred[n], deferred[n + 1]);
        if (n < deferred_count) idct_full(deferred[n]);
    }
    deferred_count = 0;
}

namespace {

// Dequantisation of the top-left 4 x 4 coefficients with the half-size
// path's shift: the low 16 bits of each product, as mul16 gives them, >> 3.
void dequantise_quadrant_plain(int16_t* c, const uint16_t* q) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) c[8 * i + j] = static_cast<int16_t>(mul16(c[8 * i + j], q[8 * i + j]) >> 3);
}

#if defined(__SSE2__)
// The same in whole rows (each keeps its right half), so that the
// transform's loads meet stores of their own size.
void dequantise_quadrant_vector(int16_t* c, const uint16_t* q) {
    for (int i = 0; i < 4; ++i) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * i));
        __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * i));
        __m128i y = _mm_srai_epi16(_mm_mullo_epi16(x, m), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8 * i),
                         _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(x), _mm_castsi128_pd(y))));
    }
}
#endif

[[gnu::always_inline]] inline void dequantise_quadrant(int16_t* c, const uint16_t* q) {
#if defined(__SSE2__)
    if (!plain_forms_only) return dequantise_quadrant_vector(c, q);
#endif
    dequantise_quadrant_plain(c, q);
}

// A copy of a zero block: the compiler makes it eight plain 16-byte stores
// on any processor, where a loop or a memset becomes a string store whose
// start-up costs more than the clearing.
[[gnu::always_inline]] inline void clear_block(int16_t* c) {
    static const CoefBlock zero{};
    std::memcpy(c, zero.v, sizeof zero.v);
}

// A table's AC lookahead through a pointer held in one register: left to
// itself the compiler rebuilds the address from the thread's base at every
// lookup, an instruction more on the path each lookup waits for.
[[gnu::always_inline]] inline const uint64_t* ac_lookahead_of(const HuffmanTable& t) {
    const uint64_t* p = t.ac_lookahead;
    asm("" : "+r"(p));
    return p;
}

// The table of a slot, with its lookahead made on first use.
[[gnu::always_inline]] inline HuffmanTable& table_in_use(HuffmanTable& t) {
    if (!t.lookahead_ready) build_lookahead(t);
    return t;
}

// The DC difference: from one AC lookup where code and value bits fit, as for
// an AC coefficient of run 0 (a symbol above 15 is not a category and takes
// the symbol path, which reports it).
[[gnu::always_inline]] inline int16_t dc_difference(Window& w, WindowBytes& layout, HuffmanTable& t) {
    uint64_t entry = w.avail >= kAcLookaheadBits ? ac_lookahead_of(t)[w.bits >> (64 - kAcLookaheadBits)] : 0;
    if ((entry & kValueIncluded) && (entry >> 12 & 15) == 0) {
        take(w, static_cast<int>(entry >> 48 & 63));
        return static_cast<int16_t>(entry >> 16);
    }
    uint8_t s = next_symbol(w, layout, t);
    if (s > 15) {
        error_bad_data();
        return 0;
    }
    return s == 0 ? int16_t{0} : extend_sign(next_value(w, layout, s), s);
}

// The predictor of the component moved on by d; it is the block's DC.
[[gnu::always_inline]] inline int16_t predict_dc(uint8_t comp, int16_t d) {
    block_state.dc_pred[comp] = static_cast<int16_t>(block_state.dc_pred[comp] + d);
    return block_state.dc_pred[comp];
}

// At full size the AC coefficients of a transformed component are
// dequantised as they are stored; the others are stored as decoded.
[[gnu::always_inline]] inline const uint16_t* ac_scale(uint8_t comp, const uint16_t* q) {
    return block_state.transform[comp] && !output_state.half_size ? q : kUnitScale;
}

// One lookup's coefficients, where the entry holds the value bits: stored,
// and k moved past them. False when the run leaves the block (reported).
template <bool kStore>
[[gnu::always_inline]] inline bool whole_coefficients(Window& w, uint64_t entry, int& k, int16_t* c,
                                                      const uint16_t* scale) {
    // A whole coefficient from one lookup, and maybe the next one or the
    // end of the block; a run past the end stops before the value bits, as
    // it does bit by bit.
    k += static_cast<int>(entry >> 12 & 15);
    if (k > 63) {
        take(w, static_cast<int>((entry >> 48 & 63) - ((entry >> 8) & 15)));
        error_bad_data();
        return false;
    }
    int advance = static_cast<int>(entry >> 56 & 63);
    if (k + advance > 64) {
        // The second code lies past the end: the block may end before it,
        // or it is read on its own and reported.
        entry = (entry & 0x00FF'0000'FFFF'FFC0ull) | uint64_t{1} << 56 | (entry >> 48 & 63);
        advance = 1;
    }
    if constexpr (kStore) {
        // The second first: a lone coefficient's entry writes a 0 where the
        // first one then goes.
        uint8_t second = zigzag_order[k + advance - 1];
        c[second] = mul16(static_cast<int16_t>(entry >> 32), scale[second]);
        uint8_t at = zigzag_order[k];
        c[at] = mul16(static_cast<int16_t>(entry >> 16), scale[at]);
    }
    w.bits <<= entry & 63;
    w.avail -= static_cast<int>(entry & 63);
    k += static_cast<int>(entry >> 56 & 127);
    return true;
}

// The AC coefficients into c, each multiplied by its scale; true when any
// was stored (a product can wrap to 0, so the block cannot tell). Without
// kStore they are only read past (a component no one shows).
//
// A lookup takes at most kAcLookaheadBits bits, and a top-up in place leaves
// at least 56 in hand, so after it kFastRun lookups run with no count to
// check: the top-ups come at fixed points of the code, not at a bit count
// that follows the data, which the processor cannot predict.
template <bool kStore>
[[gnu::always_inline]] inline bool ac_coefficients(Window& w, WindowBytes& layout, HuffmanTable& t, int16_t* c,
                                                   const uint16_t* scale) {
    constexpr int kFastRun = 5;
    const uint64_t* ac_lookahead = ac_lookahead_of(t);
    bool stored = false;
    int k = 1;
    while (k < 64) {
        uint8_t rs;
        w = topped_up(w, layout);
        uint64_t entry = 0;
        if (w.avail >= kFastRun * kAcLookaheadBits) {
            int j = 0;
#pragma GCC unroll 5
            for (; j < kFastRun; ++j) {
                entry = ac_lookahead[w.bits >> (64 - kAcLookaheadBits)];
                if (!(entry & kValueIncluded)) break;
                if (!whole_coefficients<kStore>(w, entry, k, c, scale)) return stored;
                stored = true;
                if (k >= 64) return stored;
            }
            if (j == kFastRun) continue;
        } else if (w.avail >= kAcLookaheadBits) {
            entry = ac_lookahead[w.bits >> (64 - kAcLookaheadBits)];
            if (entry & kValueIncluded) {
                if (!whole_coefficients<kStore>(w, entry, k, c, scale)) return stored;
                stored = true;
                continue;
            }
        }
        // The code alone (its value bits taken apart), or a code the AC
        // lookahead does not hold, or too few bits in hand for a lookup.
        if (entry) {
            take(w, static_cast<int>(entry & 63));
            rs = static_cast<uint8_t>(entry >> 8);
        } else {
            rs = next_symbol(w, layout, t);
        }
        int r = rs >> 4;
        uint8_t s = rs & 15;
        if (s == 0) {
            if (r != 15) break;  // end of block
            k += 16;             // sixteen zeros
            if (k > 64) {        // more zeros than the block has left
                error_bad_data();
                break;
            }
            continue;
        }
        k += r;
        if (k > 63) {
            error_bad_data();
            break;
        }
        uint16_t v = next_value(w, layout, s);
        if constexpr (kStore) {
            uint8_t at = zigzag_order[k];
            c[at] = mul16(extend_sign(v, s), scale[at]);
            stored = true;
        }
        ++k;
    }
    return stored;
}

// A block with only its DC: every sample is the dequantised DC >> 3, which
// is what the transform gives, without it.
[[gnu::always_inline]] inline void fill_dc_only(int16_t* c, const uint16_t* q) {
    int16_t v = static_cast<int16_t>(mul16(c[0], q[0]) >> 3);
    if (output_state.half_size) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) c[8 * i + j] = v;
    } else {
        for (int k = 0; k < 64; ++k) c[k] = v;
    }
}

// The rest of the dequantisation and the transform, now or with the MCU's
// others (defer_transforms). At half size only the top-left 4 x 4
// coefficients reach the transform; those not decoded are 0, and 0 times
// anything is 0, so whole rows are multiplied without looking at which were.
// At full size only the DC is left to dequantise.
[[gnu::always_inline]] inline void dequantise_and_transform(CoefBlock* block, const uint16_t* q) {
    int16_t* c = block->v;
    if (output_state.half_size) dequantise_quadrant(c, q);
    else c[0] = mul16(c[0], q[0]);
    if (deferring && deferred_count < 8) deferred[deferred_count++] = block;
    else if (output_state.half_size) idct_half(block);
    else idct_full(block);
}

}  // namespace

namespace {

// The next block of frame component comp, scan position pos, with the
// window in hand.
[[gnu::always_inline]] inline void block_in_window(Window& w, WindowBytes& layout, uint8_t comp, uint8_t pos) {
    CoefBlock* block = block_state.current_block++;
    int16_t* c = block->v;
    HuffmanTable& dc_table = table_in_use(table_state.huffman_tables[scan_state.dc_table_selector[pos]]);
    HuffmanTable& ac_table = table_in_use(table_state.huffman_tables[scan_state.ac_table_selector[pos] + 4]);
    const ComponentSpec& component = frame_state.components[comp];
    int16_t d = dc_difference(w, layout, dc_table);
    if (block_state.unread[comp]) {
        predict_dc(comp, d);
        ac_coefficients<false>(w, layout, ac_table, nullptr, nullptr);
        return;
    }
    const uint16_t* q = table_state.quant_tables[component.quant_selector].value;
    clear_block(c);
    c[0] = predict_dc(comp, d);
    bool stored = ac_coefficients<true>(w, layout, ac_table, c, ac_scale(comp, q));

    if (!block_state.transform[comp]) return;
    if (stored) dequantise_and_transform(block, q);
    else fill_dc_only(c, q);
}

}  // namespace

void decode_block(uint8_t comp, uint8_t pos) {
    WindowBytes layout;
    at_reader(layout);
    Window w = filled(layout);
    block_in_window(w, layout, comp, pos);
    sync_window(w, layout);
}

void decode_mcu_blocks() {
    WindowBytes layout;
    at_reader(layout);
    Window w = filled(layout);
    for (int pos = 0; pos < scan_state.scan_component_count; ++pos) {
        uint8_t comp = scan_state.scan_components[pos];
        for (int b = 0; b < frame_state.components[comp].blocks_per_mcu; ++b)
            block_in_window(w, layout, comp, static_cast<uint8_t>(pos));
    }
    sync_window(w, layout);
}

namespace {

// The coefficients times the table (which never overlaps the block).
void multiply_block(int16_t* __restrict c, const uint16_t* __restrict q) {
    for (int k = 0; k < 64; ++k) c[k] = mul16(c[k], q[k]);
}

}  // namespace

void transform_stored_block(CoefBlock* block, uint8_t comp) {
    int16_t* c = block->v;
    const uint16_t* q = table_state.quant_tables[frame_state.components[comp].quant_selector].value;
    // A decoded AC coefficient is never 0, so the block shows whether any
    // was. Whole-block loops, with the DC put aside (it is dequantised with
    // the transform), so that the compiler can take them eight at a time.
    const int16_t dc = c[0];
    c[0] = 0;
    uint16_t ac = 0;
    for (int k = 0; k < 64; ++k) ac = static_cast<uint16_t>(ac | static_cast<uint16_t>(c[k]));
    c[0] = dc;
    if (ac == 0) return fill_dc_only(c, q);
    if (!output_state.half_size) {
        multiply_block(c, q);
        c[0] = dc;
    }
    dequantise_and_transform(block, q);
}
