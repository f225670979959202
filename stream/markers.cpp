// Table and miscellaneous segments. Lengths are trusted only as far as the
// format needs: a DQT or DHT segment is read table by table until its length
// is used up, and whatever follows is left to next_marker. Table numbers are
// checked before anything is stored, so no segment writes outside the tables.
#include "stream/markers.h"

#include <cstring>

#include "blocks/entropy.h"
#include "core/local_blocks.h"
#include "platform/memory.h"
#include "stream/byte_input.h"
#include "stream/context.h"
#include "core/errors.h"
#include "stream/huffman_tables.h"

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
        QuantTable& q = ctx.quant_tables[table];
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
            ctx.dht_counts[len] = read_byte();
            total = static_cast<uint16_t>(total + ctx.dht_counts[len]);
        }
        if (error_state.flag) return -1;
        if (slot >= kHuffmanSlots) {
            error_bad_table();
            return -1;
        }
        HuffmanTable& t = ctx.huffman_tables[slot];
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
        if (build_huffman_table(slot, total) != 0) return -1;
    }
    return 0;
}

int read_dri() {
    read_word();
    ctx.restart_interval = read_word();
    return error_state.flag;
}

// A comment longer than the largest local block keeps what the block holds
// and the rest is read past: no legal length stops a picture. Lengths 0 and
// 1, which no segment can have, still ask for blocks of 65535 and 0 bytes.
int read_com() {
    uint16_t length = read_word();
    if (error_state.flag) return -1;
    uint16_t size = static_cast<uint16_t>(length - 1);
    if (length >= 2 && size > kLargestLocalBlock) size = kLargestLocalBlock;
    ctx.comment_text = static_cast<char*>(grow_local_block(&ctx.comment_handle, size));
    if (!ctx.comment_text) {
        error_no_memory();
        return -1;
    }
    const uint16_t count = static_cast<uint16_t>(length - 2);
    const uint16_t kept = count < size ? count : static_cast<uint16_t>(size - 1);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t b = read_byte();
        if (i < kept) ctx.comment_text[i] = static_cast<char>(b);
    }
    ctx.comment_text[kept] = 0;
    return error_state.flag;
}

namespace {

constexpr int kAppHeadSize = 12;  // "Adobe", version, two flag words, transform

// What APP0 and APP14 say about the colour coding, from the first bytes of
// their contents; the rest of every APPn is skipped unread.
void note_app_head(uint8_t n, const uint8_t* head, int size) {
    if (n == 0 && size >= 5 && std::memcmp(head, "JFIF", 5) == 0) ctx.saw_jfif = 1;
    if (n == 14 && size >= kAppHeadSize && std::memcmp(head, "Adobe", 5) == 0) {
        ctx.saw_adobe = 1;
        ctx.adobe_transform = head[11];
    }
}

}  // namespace

int skip_app(uint8_t n) {
    uint16_t count = static_cast<uint16_t>(read_word() - 2);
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

int handle_marker(uint8_t code) {
    if (code >= 0xE0 && code <= 0xEF) return skip_app(code & 15);
    switch (code) {
        case 0xC4: return read_dht();
        case 0xCC: return 0;  // DAC: next_marker passes over its bytes
        case 0xDB: return read_dqt();
        case 0xDD: return read_dri();
        case 0xFE: return read_com();
        default:
            error_bad_marker(code);
            return -1;
    }
}
