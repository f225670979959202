// One 8x8 block out of the entropy-coded data. decode_block reads as its
// steps: the DC difference (dc_difference), DC prediction (predict_dc), the AC
// coefficients in zigzag order (ac_coefficients), then dequantisation in
// 16-bit arithmetic and the inverse transform (dequantise_and_transform), or
// a one-value fill for a block with only a DC coefficient (fill_dc_only).
// The half-size dequantisation has a plain and an SSE2 form, chosen in
// dequantise_quadrant.
//
// The bit reader takes bits from the byte at input_pos in place. A 0xFF in
// the data is either stuffing (FF 00, one data byte 0xFF; the 0xFF is written
// over the 00 so that the byte reads as 0xFF where it stands), a DNL marker
// (read on as data), or a marker that does not belong here, which is reported;
// the reads of the MCU then go on from the marker byte and the driver drops
// the MCU.
//
// Corrupt data (a code that matches no length, a symbol index outside the
// table, a run past the last coefficient, a DC category above 15) is reported
// too, and nothing is ever stored outside the block.
//
// For speed, symbols and their bits are taken from a 64-bit window of bytes
// whose examination is known in advance: plain data bytes, and stuffed pairs,
// all inside the buffer. Taking those bits one by one could meet no marker
// and no refill, so the reader's state after n of them is worked out (and the
// 0xFF of each stuffed byte entered written, as bit by bit). The window is
// filled once for all the blocks of an MCU and topped up in place while the
// bytes ahead are plain data, every five AC lookups rather than whenever the
// bits in hand run low, so that the processor can predict the top-ups.
// Codes of up to nine bits come from a lookahead table; AC codes and their
// value bits of up to ten from another, whose entry also holds the next code
// where it fits as well (most coefficients of a busy block take three to six
// bits, so one lookup often yields two, or a coefficient and the end of the
// block); longer codes come from the same per-length search on the peeked
// bits. Anywhere else (a marker ahead, the
// end of the buffer or of the file, corrupt codes) the bitwise reader runs,
// so every marker, message and end of file is met at the same bit as before.
//
// The blocks of a component no one shows (the colour of a picture shown in
// grey) are read past: decoded for their bits, nothing stored.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/entropy.h"

#include "blocks/idct.h"
#include "stream/byte_input.h"
#include "stream/context.h"
#include "core/errors.h"
#include "core/forms.h"

const uint8_t zigzag_order[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

void dnl_hook() {}  // number-of-lines markers are not supported

// Low 16 bits of a signed 16 x 16-bit product.
inline int16_t mul16(int16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(a) * static_cast<int32_t>(b)));
}

// The next bit, or -1 when the byte it would come from is a misplaced marker.
inline int next_bit() {
    if (ctx.bit_mask == 0) {
        ctx.bit_mask = 0x80;
        advance_input();
        if (examine_new_byte()) return -1;
    }
    int bit = (current_byte() & ctx.bit_mask) != 0;
    ctx.bit_mask >>= 1;
    return bit;
}

bool fast_entropy = true;

thread_local bool deferring = false;
thread_local CoefBlock* deferred[8];
thread_local int deferred_count = 0;

// The per-length search on bits already in hand (the next 16, first bit
// highest). Returns the symbol and its code length, or -1 where the bitwise
// reader would report corrupt data.
int search_code(const HuffmanTable& t, uint32_t bits16, int* code_length) {
    int16_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code = static_cast<int16_t>(code * 2 + ((bits16 >> (16 - length)) & 1));
        if (code > t.maxcode[length]) continue;
        int16_t index = static_cast<int16_t>(t.valptr[length] + code - t.mincode[length]);
        if (index < 0 || index >= t.symbol_count) return -1;
        *code_length = length;
        return t.huffval[index];
    }
    return -1;
}

// AC lookahead entries: bits 0-5 the number of bits to take (the code, or
// all that the entry holds when bit 7 is set), bits 8-15 the symbol. With bit
// 7, the code's value bits are included: bits 16-31 the coefficient, bits
// 48-53 the bits it takes with its code, and the bits after it may hold the
// next code too: an end of block, or a coefficient with its value (bits
// 32-47, else 0). Bits 56-61 say how far the zigzag position moves from the
// first coefficient past the second code (1 when there is none); the second
// value goes where that code stands, which for an end of block is a zero
// not yet decoded. Bit 62 adds 64 zigzag steps, which ends the block. A
// second code takes part only where the first coefficient is not the
// block's last.
// The count sits lowest so that the window can be shifted by the entry
// itself. 0: search instead.
constexpr uint64_t kValueIncluded = 1u << 7;

uint64_t ac_entry(const HuffmanTable& t, uint32_t p) {
    constexpr int n = kAcLookaheadBits;
    int length = 0;
    int symbol = search_code(t, p << (16 - n), &length);
    if (symbol < 0 || length > n) return 0;
    int size = symbol & 15;
    if (size == 0 || length + size > n) return static_cast<uint64_t>(symbol) << 8 | static_cast<uint64_t>(length);
    const int first = length + size;
    uint16_t bits = static_cast<uint16_t>((p >> (n - first)) & ((1u << size) - 1));
    const uint64_t entry = static_cast<uint64_t>(static_cast<uint16_t>(extend_sign(bits, static_cast<uint8_t>(size))))
                               << 16 |
                           static_cast<uint64_t>(first) << 48 | kValueIncluded | static_cast<uint64_t>(symbol) << 8;
    // The next code in the bits left, where it fits with its value.
    const int rest = n - first;
    const uint32_t after = p & ((1u << rest) - 1);
    int length2 = 0;
    int symbol2 = rest > 0 ? search_code(t, after << (16 - rest), &length2) : -1;
    if (symbol2 >= 0 && length2 <= rest) {
        int run2 = symbol2 >> 4, size2 = symbol2 & 15;
        if (size2 == 0 && run2 != 15)  // end of block
            return entry | static_cast<uint64_t>(64 + 2) << 56 | static_cast<uint64_t>(first + length2);
        if (size2 != 0 && length2 + size2 <= rest) {
            uint16_t bits2 = static_cast<uint16_t>((after >> (rest - length2 - size2)) & ((1u << size2) - 1));
            int16_t coefficient2 = extend_sign(bits2, static_cast<uint8_t>(size2));
            return entry | static_cast<uint64_t>(static_cast<uint16_t>(coefficient2)) << 32 |
                   static_cast<uint64_t>(run2 + 2) << 56 | static_cast<uint64_t>(first + length2 + size2);
        }
    }
    return entry | uint64_t{1} << 56 | static_cast<uint64_t>(first);
}

void build_lookahead(HuffmanTable& t) {
    for (uint32_t p = 0; p < (1u << kLookaheadBits); ++p) {
        int length = 0;
        int symbol = search_code(t, p << (16 - kLookaheadBits), &length);
        t.lookahead[p] = symbol >= 0 && length <= kLookaheadBits ? static_cast<uint16_t>(length << 8 | symbol) : 0;
    }
    for (uint32_t p = 0; p < (1u << kAcLookaheadBits); ++p) t.ac_lookahead[p] = ac_entry(t, p);
    t.lookahead_ready = 1;
}

}  // namespace

// The scale of coefficients stored as decoded.
const uint16_t kUnitScale[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void set_fast_entropy(bool on) { fast_entropy = on; }

void defer_transforms(bool on) { deferring = on && pair_idct_chosen(); }

void run_deferred_transforms() {
    int n = 0;
    if (ctx.half_size) {
        for (; n + 1 < deferred_count; n += 2) idct_half_pair(deferred[n], deferred[n + 1]);
        if (n < deferred_count) idct_half(deferred[n]);
    } else {
        for (; n + 1 < deferred_count; n += 2) idct_full_pair(deferred[n], deferred[n + 1]);
        if (n < deferred_count) idct_full(deferred[n]);
    }
    deferred_count = 0;
}

bool examine_new_byte() {
    if (current_byte() != 0xFF) return false;
    advance_input();
    uint8_t b = current_byte();
    if (b == 0x00) {
        if (ctx.input_pos < ctx.input_end) ctx.input_buffer[ctx.input_pos] = 0xFF;
        return false;
    }
    if (b == 0xDC) {
        dnl_hook();
        return false;
    }
    error_bad_marker(b);
    return true;
}

uint8_t decode_huffman() {
    const HuffmanTable& t = *ctx.huffman_in_use;
    int16_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        int bit = next_bit();
        if (bit < 0) return 0;
        code = static_cast<int16_t>(code * 2 + bit);
        if (code > t.maxcode[length]) continue;
        int16_t index = static_cast<int16_t>(t.valptr[length] + code - t.mincode[length]);
        if (index < 0 || index >= t.symbol_count) break;
        return t.huffval[index];
    }
    error_bad_data();
    return 0;
}

uint16_t receive_bits(uint8_t n) {
    uint16_t v = 0;
    for (uint8_t i = 0; i < n; ++i) {
        int bit = next_bit();
        if (bit < 0) return 0;
        v = static_cast<uint16_t>((v << 1) | bit);
    }
    return v;
}

// Values below 2^(s-1) are the negative ones, v - 2^s + 1. Worked out
// without a branch: the sign of a coefficient cannot be predicted.
int16_t extend_sign(uint16_t v, uint8_t s) {
    int32_t x = v;
    int32_t negative = (x - (1 << (s - 1))) >> 31;  // -1 below 2^(s-1), else 0
    return static_cast<int16_t>(x + (negative & (1 - (1 << s))));
}

namespace {

// The bits at the read position, taken from bytes whose examination is known
// in advance: plain data bytes, and stuffed pairs (FF 00, one data byte 0xFF
// read where the 00 stands). The window never reaches a marker, a lone 0xFF,
// the end of the buffer or the end of the file, so taking its bits one by one
// would meet nothing but data; the reader's state after n of them is worked
// out by sync_window(). The bits themselves live in decode_block's registers;
// this records where the window's bytes lie.
struct WindowBytes {
    // The reader's state when the window was filled.
    uint32_t pos;  // input_pos
    int left;      // bits of that byte still unread
    // A window of plain data bytes lies in the buffer as it is: byte next
    // is the first one not in it, so its first bit is 8 * next - avail, and
    // it is topped up from there without a sync. start: the reader's bit
    // when it was filled.
    uint32_t next;
    uint32_t start;
    // A window filled across stuffing (or an empty one) knows the bits it
    // held when filled; filled - avail of them have been taken since.
    bool irregular;
    int filled;
    uint8_t stuffed;       // bit j: data byte j is a stuffed 0xFF
    uint16_t position[7];  // where each data byte after the current one lies
};

inline int bits_left_in_current_byte() { return ctx.bit_mask ? __builtin_ctz(ctx.bit_mask) + 1 : 0; }

// The window's bits, in locals of decode_block (passed and returned by
// value, so that they stay in registers); the reader's own fields are written
// when the window is synced.
struct Window {
    uint64_t bits;  // first bit highest; past avail only zeros or the data that follows
    int avail;      // bits in hand; 0 when the bitwise reader must run
};

// An empty window at the reader's present state.
inline Window at_reader(WindowBytes& layout) {
    layout.pos = ctx.input_pos;
    layout.left = bits_left_in_current_byte();
    layout.irregular = true;
    layout.filled = 0;
    return {0, 0};
}

// Brings input_pos and bit_mask to where taking the window's bits one by one
// leaves them, and writes the 0xFF of every stuffed byte the reader enters,
// as the bitwise reader does on entering it.
[[gnu::noinline]] void sync_irregular_window(const WindowBytes& layout, int taken) {
    int left = bits_left_in_current_byte();
    if (taken <= left) {
        ctx.bit_mask = static_cast<uint8_t>(ctx.bit_mask >> taken);
        return;
    }
    int rest = taken - left;
    int bytes = (rest + 7) >> 3;
    for (int j = 0; j < bytes; ++j)
        if (layout.stuffed >> j & 1) ctx.input_buffer[layout.position[j]] = 0xFF;
    ctx.input_pos = layout.position[bytes - 1];
    ctx.bit_mask = static_cast<uint8_t>(0x80 >> (rest - 8 * (bytes - 1)));
}

// The window emptied into the reader's state; it is then empty at that state.
[[gnu::always_inline]] inline void sync_window(Window w, WindowBytes& layout) {
    if (layout.irregular) {
        int taken = layout.filled - w.avail;
        layout.filled = 0;
        if (taken == 0) return;
        sync_irregular_window(layout, taken);
        at_reader(layout);
        return;
    }
    layout.irregular = true;
    layout.filled = 0;
    uint32_t at = 8 * layout.next - static_cast<uint32_t>(w.avail);
    if (at == layout.start) return;
    // The last bit used lies in byte (at - 1) / 8, which a used-up byte
    // stays at (bit_mask 0).
    layout.pos = (at - 1) >> 3;
    layout.left = 7 - static_cast<int>((at - 1) & 7);
    ctx.input_pos = static_cast<uint16_t>(layout.pos);
    ctx.bit_mask = static_cast<uint8_t>((1u << layout.left) >> 1);
}

// The window byte by byte, for the stretches that hold a 0xFF or end near the
// end of the buffer; from the reader's (synced) state. At least 32 bits, or
// none.
[[gnu::noinline]] Window fill_window_bytewise(WindowBytes& layout) {
    uint32_t end = ctx.input_end;
    if (layout.pos >= end) return {0, 0};
    uint64_t acc = ctx.input_buffer[layout.pos] & ((1u << layout.left) - 1);
    int count = 0;
    layout.stuffed = 0;
    for (uint32_t p = layout.pos + 1; count < 7 && p < end; ++p) {
        uint8_t b = ctx.input_buffer[p];
        if (b == 0xFF) {
            if (p + 1 >= end || ctx.input_buffer[p + 1] != 0x00) break;  // a marker, or not yet known
            layout.stuffed = static_cast<uint8_t>(layout.stuffed | 1u << count);
            ++p;
        }
        layout.position[count++] = static_cast<uint16_t>(p);
        acc = acc << 8 | b;
    }
    int avail = layout.left + 8 * count;
    if (avail < 32) return {0, 0};
    layout.irregular = true;
    layout.filled = avail;
    return {acc << (64 - avail), avail};
}

// Eight bytes as one word, the first one highest, on any host; compilers
// turn this into a single load (and a byte swap where the host needs one).
[[gnu::always_inline]] inline uint64_t load_big_endian64(const uint8_t* p) {
    return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
           uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | uint64_t{p[7]};
}

// No 0xFF among the low seven bytes of a word.
[[gnu::always_inline]] inline bool plain_bytes7(uint64_t raw) {
    uint64_t t = ~raw;
    return !((t - 0x0001010101010101ull) & ~t & 0x0080808080808080ull);
}

// An empty window filled at the state it was left in.
[[gnu::always_inline]] inline Window filled(WindowBytes& layout) {
    if (!fast_entropy) return {0, 0};
    uint32_t pos = layout.pos;
    if (pos + 8 <= ctx.input_end) {
        uint64_t raw = load_big_endian64(ctx.input_buffer + pos);  // byte pos highest
        if (plain_bytes7(raw)) {  // the current byte has been examined already
            layout.irregular = false;
            int left = layout.left;
            layout.next = pos + 8;
            layout.start = 8 * pos + 8 - static_cast<uint32_t>(left);
            return {raw << (8 - left), left + 56};
        }
    }
    return fill_window_bytewise(layout);
}

[[gnu::always_inline]] inline uint32_t take(Window& w, int n) {
    uint32_t v = static_cast<uint32_t>(w.bits >> (64 - n));
    w.bits <<= n;
    w.avail -= n;
    return v;
}

// The window topped up with whole bytes in place (below 64 bits in hand),
// where the bytes that follow are plain data; false where it cannot be.
[[gnu::always_inline]] inline bool topped_up_in_place(Window& w, WindowBytes& layout) {
    if (layout.irregular) return false;
    uint32_t next = layout.next;
    if (next + 8 > ctx.input_end) return false;
    uint64_t raw = load_big_endian64(ctx.input_buffer + next);
    if (!plain_bytes7(raw >> 8)) return false;
    w.bits |= raw >> w.avail;
    int n = (63 - w.avail) >> 3;
    layout.next = next + static_cast<uint32_t>(n);
    w.avail += 8 * n;
    return true;
}

// The window topped up: in place, else synced and filled afresh.
[[gnu::always_inline]] inline Window refilled(Window w, WindowBytes& layout) {
    if (topped_up_in_place(w, layout)) return w;
    sync_window(w, layout);
    return filled(layout);
}

// The same for the AC loop, which syncs and fills afresh only when fewer
// bits are in hand than one lookup takes: a window across stuffing or near
// the end of the buffer is used while it lasts.
[[gnu::always_inline]] inline Window topped_up(Window w, WindowBytes& layout) {
    if (topped_up_in_place(w, layout) || w.avail >= kAcLookaheadBits) return w;
    sync_window(w, layout);
    return filled(layout);
}

// A symbol when fewer than 16 bits are in hand or the code is longer than
// the lookahead: from a fresh window, by the per-length search, or, where
// neither can be had, from the bitwise reader, which also reports what is
// wrong at the same bit.
[[gnu::noinline]] Window symbol_slow(Window w, WindowBytes& layout, HuffmanTable& t, uint8_t* symbol) {
    if (w.avail < 16) w = refilled(w, layout);
    if (w.avail >= 16) {
        uint16_t entry = t.lookahead[w.bits >> (64 - kLookaheadBits)];
        if (entry) {
            take(w, entry >> 8);
            *symbol = static_cast<uint8_t>(entry);
            return w;
        }
        int length = 0;
        int found = search_code(t, static_cast<uint32_t>(w.bits >> 48), &length);
        if (found >= 0) {
            take(w, length);
            *symbol = static_cast<uint8_t>(found);
            return w;
        }
    }
    sync_window(w, layout);
    ctx.huffman_in_use = &t;
    *symbol = decode_huffman();
    return at_reader(layout);
}

[[gnu::noinline]] Window value_slow(Window w, WindowBytes& layout, uint8_t n, uint16_t* value) {
    w = refilled(w, layout);
    if (w.avail >= n) {
        *value = static_cast<uint16_t>(take(w, n));
        return w;
    }
    sync_window(w, layout);
    *value = receive_bits(n);
    return at_reader(layout);
}

[[gnu::always_inline]] inline uint8_t next_symbol(Window& w, WindowBytes& layout, HuffmanTable& t) {
    if (w.avail >= 16) {
        uint16_t entry = t.lookahead[w.bits >> (64 - kLookaheadBits)];
        if (entry) {
            take(w, entry >> 8);
            return static_cast<uint8_t>(entry);
        }
    }
    uint8_t symbol;
    w = symbol_slow(w, layout, t, &symbol);
    return symbol;
}

// n bits (1 to 15) of a coefficient's value.
[[gnu::always_inline]] inline uint16_t next_value(Window& w, WindowBytes& layout, uint8_t n) {
    if (w.avail >= n) return static_cast<uint16_t>(take(w, n));
    uint16_t value;
    w = value_slow(w, layout, n, &value);
    return value;
}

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
    ctx.dc_pred[comp] = static_cast<int16_t>(ctx.dc_pred[comp] + d);
    return ctx.dc_pred[comp];
}

// At full size the AC coefficients of a transformed component are
// dequantised as they are stored; the others are stored as decoded.
[[gnu::always_inline]] inline const uint16_t* ac_scale(const ComponentSpec& component, const uint16_t* q) {
    return component.transform_component && !ctx.half_size ? q : kUnitScale;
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
    if (ctx.half_size) {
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
    if (ctx.half_size) dequantise_quadrant(c, q);
    else c[0] = mul16(c[0], q[0]);
    if (deferring && deferred_count < 8) deferred[deferred_count++] = block;
    else if (ctx.half_size) idct_half(block);
    else idct_full(block);
}

}  // namespace

namespace {

// The next block of frame component comp, scan position pos, with the
// window in hand.
[[gnu::always_inline]] inline void block_in_window(Window& w, WindowBytes& layout, uint8_t comp, uint8_t pos) {
    CoefBlock* block = ctx.current_block++;
    int16_t* c = block->v;
    HuffmanTable& dc_table = table_in_use(ctx.huffman_tables[ctx.dc_table_selector[pos]]);
    HuffmanTable& ac_table = table_in_use(ctx.huffman_tables[ctx.ac_table_selector[pos] + 4]);
    const ComponentSpec& component = ctx.components[comp];
    int16_t d = dc_difference(w, layout, dc_table);
    if (component.coefficients_unread) {
        predict_dc(comp, d);
        ac_coefficients<false>(w, layout, ac_table, nullptr, nullptr);
        return;
    }
    const uint16_t* q = ctx.quant_tables[component.quant_selector].value;
    clear_block(c);
    c[0] = predict_dc(comp, d);
    bool stored = ac_coefficients<true>(w, layout, ac_table, c, ac_scale(component, q));

    if (!component.transform_component) return;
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
    for (int pos = 0; pos < ctx.scan_component_count; ++pos) {
        uint8_t comp = ctx.scan_components[pos];
        for (int b = 0; b < ctx.components[comp].blocks_per_mcu; ++b)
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
    const uint16_t* q = ctx.quant_tables[ctx.components[comp].quant_selector].value;
    // A decoded AC coefficient is never 0, so the block shows whether any
    // was. Whole-block loops, with the DC put aside (it is dequantised with
    // the transform), so that the compiler can take them eight at a time.
    const int16_t dc = c[0];
    c[0] = 0;
    uint16_t ac = 0;
    for (int k = 0; k < 64; ++k) ac = static_cast<uint16_t>(ac | static_cast<uint16_t>(c[k]));
    c[0] = dc;
    if (ac == 0) return fill_dc_only(c, q);
    if (!ctx.half_size) {
        multiply_block(c, q);
        c[0] = dc;
    }
    dequantise_and_transform(block, q);
}
