// One 8x8 block out of the entropy-coded data: Huffman decoding bit by bit
// through the per-length tables, DC prediction, zigzag order, dequantisation
// in 16-bit arithmetic and the inverse transform (or a one-value fill for a
// block with only a DC coefficient).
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
// For speed, symbols and their bits are taken 32 bits at a time whenever the
// next four bytes are all inside the buffer and none of them is 0xFF: then
// taking the bits one by one could meet no marker, no stuffing and no refill,
// and the reader's state after n bits is known in advance. Codes of up to
// nine bits come from a lookahead table, longer ones from the same per-length
// search on the peeked bits. Anywhere else (near a 0xFF, the end of the
// buffer, corrupt codes) the bitwise reader runs, so every marker, message and
// end of file is met at the same bit as before.
#include <cstring>

#include "stream/context.h"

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

void build_lookahead(HuffmanTable& t) {
    for (uint32_t p = 0; p < (1u << kLookaheadBits); ++p) {
        int length = 0;
        int symbol = search_code(t, p << (16 - kLookaheadBits), &length);
        t.lookahead[p] = symbol >= 0 && length <= kLookaheadBits ? static_cast<uint16_t>(length << 8 | symbol) : 0;
    }
    t.lookahead_ready = 1;
}

inline bool has_ff_byte(uint32_t w) {
    uint32_t v = ~w;
    return ((v - 0x01010101u) & ~v & 0x80808080u) != 0;
}

// The next 32 bits, when taking them is safe as described above.
inline bool peek_bits(uint32_t* bits) {
    uint16_t pos = ctx.input_pos;
    if (static_cast<uint32_t>(pos) + 4 >= ctx.input_end) return false;
    const uint8_t* p = ctx.input_buffer + pos;
    uint32_t next = static_cast<uint32_t>(p[1]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                    static_cast<uint32_t>(p[3]) << 8 | p[4];
    if (has_ff_byte(next)) return false;
    int left = ctx.bit_mask ? __builtin_ctz(ctx.bit_mask) + 1 : 0;
    uint64_t word = static_cast<uint64_t>(p[0] & ((1u << left) - 1)) << 32 | next;
    *bits = static_cast<uint32_t>(word >> left);
    return true;
}

// Moves the reader past n bits taken from a peek, leaving it exactly where
// taking them one by one would have.
inline void consume_bits(int n) {
    int left = ctx.bit_mask ? __builtin_ctz(ctx.bit_mask) + 1 : 0;
    if (n <= left) {
        ctx.bit_mask = static_cast<uint8_t>(ctx.bit_mask >> n);
        return;
    }
    int rest = n - left;
    int bytes = (rest + 7) >> 3;
    ctx.input_pos = static_cast<uint16_t>(ctx.input_pos + bytes);
    ctx.bit_mask = static_cast<uint8_t>(0x80 >> (rest - 8 * (bytes - 1)));
}

inline uint8_t next_symbol() {
    uint32_t bits;
    HuffmanTable& t = *ctx.huffman_in_use;
    if (!fast_entropy || !peek_bits(&bits)) return decode_huffman();
    if (!t.lookahead_ready) build_lookahead(t);
    uint16_t entry = t.lookahead[bits >> (32 - kLookaheadBits)];
    if (entry) {
        consume_bits(entry >> 8);
        return static_cast<uint8_t>(entry);
    }
    int length = 0;
    int symbol = search_code(t, bits >> 16, &length);
    if (symbol < 0) return decode_huffman();  // let the bitwise reader report it
    consume_bits(length);
    return static_cast<uint8_t>(symbol);
}

inline uint16_t next_bits(uint8_t n) {
    uint32_t bits;
    if (n == 0) return 0;
    if (!fast_entropy || !peek_bits(&bits)) return receive_bits(n);
    consume_bits(n);
    return static_cast<uint16_t>(bits >> (32 - n));
}

}  // namespace

void set_fast_entropy(bool on) { fast_entropy = on; }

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

int16_t extend_sign(uint16_t v, uint8_t s) {
    if (v >= (1u << (s - 1))) return static_cast<int16_t>(v);
    return static_cast<int16_t>(v - (1 << s) + 1);
}

void decode_block(uint8_t comp, uint8_t pos) {
    int16_t* c = ctx.current_block->v;
    CoefBlock* block = ctx.current_block++;

    ctx.huffman_in_use = &ctx.huffman_tables[ctx.dc_table_selector[pos]];
    uint8_t s = next_symbol();
    int16_t d = 0;
    if (s > 15) {
        error_bad_data();
    } else if (s != 0) {
        d = extend_sign(next_bits(s), s);
    }
    ctx.dc_pred[comp] = static_cast<int16_t>(ctx.dc_pred[comp] + d);
    c[0] = ctx.dc_pred[comp];

    ctx.huffman_in_use = &ctx.huffman_tables[ctx.ac_table_selector[pos] + 4];
    std::memset(c + 1, 0, 63 * sizeof(int16_t));
    bool any_ac = false;
    for (int k = 1; k < 64;) {
        uint8_t rs = next_symbol();
        int r = rs >> 4;
        s = rs & 15;
        if (s == 0) {
            if (r != 15) break;  // end of block
            k += 16;             // sixteen zeros
            continue;
        }
        k += r;
        if (k > 63) {
            error_bad_data();
            break;
        }
        c[zigzag_order[k]] = extend_sign(next_bits(s), s);
        any_ac = true;
        ++k;
    }

    const ComponentSpec& component = ctx.components[comp];
    if (!component.transform_component) return;
    const uint16_t* q = ctx.quant_tables[component.quant_selector].value;
    if (!any_ac) {
        int16_t v = static_cast<int16_t>(mul16(c[0], q[0]) >> 3);
        if (ctx.half_size) {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) c[8 * i + j] = v;
        } else {
            for (int k = 0; k < 64; ++k) c[k] = v;
        }
    } else if (ctx.half_size) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) c[8 * i + j] = static_cast<int16_t>(mul16(c[8 * i + j], q[8 * i + j]) >> 3);
        idct_half(block);
    } else {
        for (int k = 0; k < 64; ++k)
            if (c[k]) c[k] = mul16(c[k], q[k]);
        idct_full(block);
    }
}
