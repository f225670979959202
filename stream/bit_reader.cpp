// The bitwise reader, and the window's steps that are too rare to inline
// (stream/bit_reader.h).
#include "stream/bit_reader.h"

#include "core/errors.h"

namespace {

void dnl_hook() {}  // number-of-lines markers are not supported

// The next bit, or -1 when the byte it would come from is a misplaced marker.
inline int next_bit() {
    // A zero mask means the current byte is used up. Moving on waits until another bit is wanted,
    // so a marker behind the last needed bit is not met early.
    if (input_state.bit_mask == 0) {
        input_state.bit_mask = 0x80;
        advance_input();
        if (examine_new_byte()) return -1;
    }
    int bit = (current_byte() & input_state.bit_mask) != 0;
    input_state.bit_mask >>= 1;
    return bit;
}

}  // namespace

void start_bit_reader() {
    input_state.bit_mask = 0x80;
    examine_new_byte();
}

bool examine_new_byte() {
    if (current_byte() != 0xFF) return false;
    advance_input();
    uint8_t b = current_byte();
    if (b == 0x00) {
        // Later reads of this byte go through current_byte(), so the stored 00 itself must become
        // 0xFF; the test keeps the write inside the filled part of the buffer.
        if (input_state.pos < input_state.end) input_state.buffer[input_state.pos] = 0xFF;
        return false;
    }
    if (b == 0xDC) {
        dnl_hook();
        return false;
    }
    error_bad_marker(b);
    return true;
}

uint8_t decode_huffman(const HuffmanTable& t) {
    int16_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        int bit = next_bit();
        // The marker has already been reported, so this leaves without a second error.
        if (bit < 0) return 0;
        code = static_cast<int16_t>(code * 2 + bit);
        if (code > t.maxcode[length]) continue;
        // Codes of one length are consecutive: with mincode 4 and valptr 2, code 5 gives index 3.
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

[[gnu::noinline]] void sync_irregular_window(const WindowBytes& layout, int taken) {
    int left = bits_left_in_current_byte();
    if (taken <= left) {
        // Taking exactly the bits left shifts the mask to 0, the used-up state: mask 0x04 has 3
        // left, and 0x04 >> 3 is 0.
        input_state.bit_mask = static_cast<uint8_t>(input_state.bit_mask >> taken);
        return;
    }
    int rest = taken - left;
    int bytes = (rest + 7) >> 3;
    for (int j = 0; j < bytes; ++j)
        if (layout.stuffed >> j & 1) input_state.buffer[layout.position[j]] = 0xFF;
    input_state.pos = layout.position[bytes - 1];
    // For rest 11, bytes is 2 and the mask 0x80 >> 3 = 0x10; for rest 8, one byte is used up and
    // the mask is 0.
    input_state.bit_mask = static_cast<uint8_t>(0x80 >> (rest - 8 * (bytes - 1)));
}

[[gnu::noinline]] Window fill_window_bytewise(WindowBytes& layout) {
    uint32_t end = input_state.end;
    if (layout.pos >= end) return {0, 0};
    uint64_t acc = input_state.buffer[layout.pos] & ((1u << layout.left) - 1);
    int count = 0;
    layout.stuffed = 0;
    // Seven bytes on top of at most 8 bits of the current one just fill the 64-bit accumulator.
    for (uint32_t p = layout.pos + 1; count < 7 && p < end; ++p) {
        uint8_t b = input_state.buffer[p];
        if (b == 0xFF) {
            if (p + 1 >= end || input_state.buffer[p + 1] != 0x00) break;  // a marker, or not yet known
            // Marked before count moves on, so the bit belongs to the byte stored below; p then
            // steps to the 00, the position a sync must write to.
            layout.stuffed = static_cast<uint8_t>(layout.stuffed | 1u << count);
            ++p;
        }
        layout.position[count++] = static_cast<uint16_t>(p);
        acc = acc << 8 | b;
    }
    int avail = layout.left + 8 * count;
    // filled is still 0 here, so a later sync of the empty window moves nothing.
    if (avail < 32) return {0, 0};
    layout.irregular = true;
    layout.filled = avail;
    return {acc << (64 - avail), avail};
}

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
    // The bitwise reader works from input_state, so the bits taken must be synced first;
    // at_reader() then records where it stopped.
    sync_window(w, layout);
    *symbol = decode_huffman(t);
    return at_reader(layout);
}

[[gnu::noinline]] Window value_slow(Window w, WindowBytes& layout, uint8_t n, uint16_t* value) {
    w = refilled(w, layout);
    // With n at 0, take() would shift a 64-bit word by 64, which is undefined.
    if (w.avail >= n && n > 0) {  // its callers ask for 1 to 15 bits
        *value = static_cast<uint16_t>(take(w, n));
        return w;
    }
    sync_window(w, layout);
    *value = receive_bits(n);
    return at_reader(layout);
}
