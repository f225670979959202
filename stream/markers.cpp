// Table and miscellaneous segments. Lengths are trusted only as far as the
// format needs: a DQT or DHT segment is read table by table until its length
// is used up, and whatever follows is left to next_marker. Table numbers are
// checked before anything is stored, so no segment writes outside the tables.
#include "stream/markers.h"

#include <cstring>

#include "core/local_blocks.h"
#include "platform/memory.h"
#include "stream/byte_input.h"
#include "stream/exif.h"
#include "core/types.h"
#include "core/errors.h"
#include "stream/huffman_tables.h"
#include "stream/tables.h"
#include "stream/zigzag.h"

constinit thread_local TableState table_state [[gnu::tls_model("local-exec")]]{};

namespace {

int read_dqt() {
    uint16_t length = read_word();
    if (error_state.flag) return -1;
    int16_t n = static_cast<int16_t>(length - 2);
    while (n > 0) {
        uint8_t precision, table;
        read_nibbles(&precision, &table);
        if (error_state.flag) return -1;
        if (table > 3) {
            error_bad_table();
            return -1;
        }
        QuantTable& q = table_state.quant_tables[table];
        if (precision != 0) {
            for (int k = 0; k < 64; ++k) q.value[zigzag_order[k]] = read_word();
            n = static_cast<int16_t>(n - 129);
        } else {
            for (int k = 0; k < 64; ++k) q.value[zigzag_order[k]] = read_byte();
            n = static_cast<int16_t>(n - 65);
        }
        if (error_state.flag) return -1;
    }
    return 0;
}

int read_dht() {
    uint16_t length = read_word();
    if (error_state.flag) return -1;
    int16_t n = static_cast<int16_t>(length - 2);
    while (n > 0) {
        uint8_t b = read_byte();
        uint16_t slot = b < 16 ? b : static_cast<uint16_t>(b - 12);
        uint16_t total = 0;
        for (int len = 1; len <= 16; ++len) {
            table_state.dht_counts[len] = read_byte();
            total = static_cast<uint16_t>(total + table_state.dht_counts[len]);
        }
        if (error_state.flag) return -1;
        if (slot >= kHuffmanSlots) {
            error_bad_table();
            return -1;
        }
        HuffmanTable& t = table_state.huffman_tables[slot];
        t.lookahead_ready = 0;
        t.huffval = static_cast<uint8_t*>(grow_local_block(&t.huffval_handle, total));
        t.symbol_count = t.huffval ? total : 0;
        if (!t.huffval) {
            error_no_memory();
            return -1;
        }
        for (uint16_t i = 0; i < total; ++i) t.huffval[i] = read_byte();
        if (error_state.flag) return -1;
        n = static_cast<int16_t>(n - (total + 17));
        if (build_huffman_table(t, table_state.dht_counts, total) != 0) return -1;
    }
    return 0;
}

int read_dri() {
    read_word();
    table_state.restart_interval = read_word();
    return error_state.flag;
}

// Conditioning tables of arithmetic coding: for each table a class and
// number, then L and U (DC, L <= U) or Kx (AC, 1 to 63).
int read_dac() {
    uint16_t length = read_word();
    if (error_state.flag) return -1;
    for (int16_t n = static_cast<int16_t>(length - 2); n >= 2; n = static_cast<int16_t>(n - 2)) {
        uint8_t table_class, table;
        read_nibbles(&table_class, &table);
        uint8_t value = read_byte();
        if (error_state.flag) return -1;
        if (table_class > 1 || table > 3) {
            error_bad_table();
            return -1;
        }
        if (table_class == 0) {
            uint8_t lower = value & 15, upper = value >> 4;
            if (lower > upper) {
                error_bad_data();
                return -1;
            }
            table_state.arith_dc_lower[table] = lower;
            table_state.arith_dc_upper[table] = upper;
        } else {
            if (value < 1 || value > 63) {
                error_bad_data();
                return -1;
            }
            table_state.arith_ac_kx[table] = value;
        }
    }
    return 0;
}

// A comment longer than the largest local block keeps what the block holds
// and the rest is read past: no legal length stops a picture. Lengths 0 and
// 1, which no segment can have, still ask for blocks of 65535 and 0 bytes.
int read_com() {
    uint16_t length = read_word();
    if (error_state.flag) return -1;
    uint16_t size = static_cast<uint16_t>(length - 1);
    if (length >= 2 && size > kLargestLocalBlock) size = kLargestLocalBlock;
    table_state.comment_text = static_cast<char*>(grow_local_block(&table_state.comment_handle, size));
    if (!table_state.comment_text) {
        error_no_memory();
        return -1;
    }
    const uint16_t count = static_cast<uint16_t>(length - 2);
    const uint16_t kept = count < size ? count : static_cast<uint16_t>(size - 1);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t b = read_byte();
        if (i < kept) table_state.comment_text[i] = static_cast<char>(b);
    }
    table_state.comment_text[kept] = 0;
    return error_state.flag;
}

namespace {

constexpr int kAppHeadSize = 12;  // "Adobe", version, two flag words, transform

// What APP0 and APP14 say about the colour coding, from the first bytes of
// their contents; the rest of them, and every other APPn but an extended
// mode's APP1, is skipped unread.
void note_app_head(uint8_t n, const uint8_t* head, int size) {
    if (n == 0 && size >= 5 && std::memcmp(head, "JFIF", 5) == 0) table_state.saw_jfif = 1;
    if (n == 14 && size >= kAppHeadSize && std::memcmp(head, "Adobe", 5) == 0) {
        table_state.saw_adobe = 1;
        table_state.adobe_transform = head[11];
    }
}

// An APP1 segment in the extended mode: the first Exif segment's
// orientation is noted. Its contents are read whole into a block of the
// global heap for the moment they are looked at (an Exif structure's
// offsets point anywhere in it); without room for them the segment is passed
// over unread, as the baseline decoder passes over every APP1.
int read_app1(uint16_t count) {
    HGLOBAL block = table_state.saw_exif ? 0 : GlobalAlloc(GMEM_MOVEABLE, count);
    uint8_t* bytes = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    for (uint16_t i = 0; i < count && !error_state.flag; ++i) {
        const uint8_t b = read_byte();
        if (bytes) bytes[i] = b;
    }
    if (bytes && !error_state.flag) {
        const int orientation = exif_orientation(bytes, count);
        if (orientation != kNotExif) {
            table_state.saw_exif = 1;
            table_state.exif_orientation = static_cast<uint8_t>(orientation);
        }
    }
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    return error_state.flag;
}

}  // namespace

int skip_app(uint8_t n) {
    uint16_t count = static_cast<uint16_t>(read_word() - 2);
    if (n == 1 && table_state.extended) return read_app1(count);
    uint8_t head[kAppHeadSize];
    int head_size = 0;
    // Once the file has ended every read yields 0 without moving; stop there.
    for (uint16_t i = 0; i < count && !error_state.flag; ++i) {
        uint8_t b = read_byte();
        if (head_size < kAppHeadSize) head[head_size++] = b;
    }
    if (!error_state.flag) note_app_head(n, head, head_size);
    return error_state.flag;
}

}  // namespace

void start_tables_at_soi(bool extended) {
    table_state.restart_interval = 0;
    table_state.saw_jfif = table_state.saw_adobe = table_state.adobe_transform = 0;
    table_state.saw_exif = table_state.exif_orientation = 0;
    table_state.extended = extended;
    for (int t = 0; t < 4; ++t) {
        table_state.arith_dc_lower[t] = 0;
        table_state.arith_dc_upper[t] = 1;
        table_state.arith_ac_kx[t] = 5;
    }
}

int handle_marker(uint8_t code) {
    if (code >= 0xE0 && code <= 0xEF) return skip_app(code & 15);
    switch (code) {
        case 0xC4: return read_dht();
        // DAC: for the baseline decoder next_marker passes over its bytes.
        case 0xCC: return table_state.extended ? read_dac() : 0;
        case 0xDB: return read_dqt();
        case 0xDD: return read_dri();
        case 0xFE: return read_com();
        default:
            error_bad_marker(code);
            return -1;
    }
}
