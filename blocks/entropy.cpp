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

}  // namespace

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
    uint8_t s = decode_huffman();
    int16_t d = 0;
    if (s > 15) {
        error_bad_data();
    } else if (s != 0) {
        d = extend_sign(receive_bits(s), s);
    }
    ctx.dc_pred[comp] = static_cast<int16_t>(ctx.dc_pred[comp] + d);
    c[0] = ctx.dc_pred[comp];

    ctx.huffman_in_use = &ctx.huffman_tables[ctx.ac_table_selector[pos] + 4];
    std::memset(c + 1, 0, 63 * sizeof(int16_t));
    bool any_ac = false;
    for (int k = 1; k < 64;) {
        uint8_t rs = decode_huffman();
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
        c[zigzag_order[k]] = extend_sign(receive_bits(s), s);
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
