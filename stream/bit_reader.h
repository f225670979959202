// The bit reader of the entropy-coded data, part of the input stage: it
// takes bits from the byte at pos of the input buffer in place. A 0xFF in the
// data is either stuffing (FF 00, one data byte 0xFF; the 0xFF is written
// over the 00 so that the byte reads as 0xFF where it stands), a DNL marker
// (read on as data), or a marker that does not belong here, which is
// reported; the reads of the MCU then go on from the marker byte and the
// driver drops the MCU.
//
// Two readers give the same bits. The bitwise one (examine_new_byte,
// decode_huffman, receive_bits) takes one bit at a time and meets every
// marker, end of file and corrupt code. For speed, symbols and their bits
// are taken from a 64-bit window of bytes whose examination is known in
// advance: plain data bytes, and stuffed pairs, all inside the buffer. Taking
// those bits one by one could meet no marker and no refill, so the reader's
// state after n of them is worked out (and the 0xFF of each stuffed byte
// entered written, as bit by bit). Codes of up to nine bits come from a
// lookahead table, longer ones from the per-length search on the peeked bits
// (stream/huffman_tables.h). Anywhere else (a marker ahead, the end of the
// buffer or of the file, corrupt codes) the bitwise reader runs, so every
// marker, message and end of file is met at the same bit as before. The
// window's functions are inline: the entropy decoder (blocks/entropy.cpp)
// keeps the window's bits in its registers.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "stream/byte_input.h"
#include "stream/huffman_tables.h"

// The reader at the start of the data (a scan's, or a restart interval's):
// the first bit of the current byte, which is examined like any other.
void start_bit_reader();

// The bitwise reader.
bool examine_new_byte();  // true when a misplaced marker was reported
uint8_t decode_huffman(const HuffmanTable& t);
uint16_t receive_bits(uint8_t n);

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

inline int bits_left_in_current_byte() { return input_state.bit_mask ? __builtin_ctz(input_state.bit_mask) + 1 : 0; }

// The window's bits, in locals of decode_block (passed and returned by
// value, so that they stay in registers); the reader's own fields are written
// when the window is synced.
struct Window {
    uint64_t bits;  // first bit highest; past avail only zeros or the data that follows
    int avail;      // bits in hand; 0 when the bitwise reader must run
};

// An empty window at the reader's present state.
inline Window at_reader(WindowBytes& layout) {
    layout.pos = input_state.pos;
    layout.left = bits_left_in_current_byte();
    layout.irregular = true;
    layout.filled = 0;
    return {0, 0};
}

// Brings input_pos and bit_mask to where taking the window's bits one by one
// leaves them, and writes the 0xFF of every stuffed byte the reader enters,
// as the bitwise reader does on entering it.
[[gnu::noinline]] void sync_irregular_window(const WindowBytes& layout, int taken);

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
    input_state.pos = static_cast<uint16_t>(layout.pos);
    input_state.bit_mask = static_cast<uint8_t>((1u << layout.left) >> 1);
}

// The window byte by byte, for the stretches that hold a 0xFF or end near the
// end of the buffer; from the reader's (synced) state. At least 32 bits, or
// none.
[[gnu::noinline]] Window fill_window_bytewise(WindowBytes& layout);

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
    if (!input_state.word_reader) return {0, 0};
    uint32_t pos = layout.pos;
    if (pos + 8 <= input_state.end) {
        uint64_t raw = load_big_endian64(input_state.buffer + pos);  // byte pos highest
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
    if (next + 8 > input_state.end) return false;
    uint64_t raw = load_big_endian64(input_state.buffer + next);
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
[[gnu::noinline]] Window symbol_slow(Window w, WindowBytes& layout, HuffmanTable& t, uint8_t* symbol);

[[gnu::noinline]] Window value_slow(Window w, WindowBytes& layout, uint8_t n, uint16_t* value);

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
