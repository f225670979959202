// Derived decoding tables for one Huffman table: for each code length, the
// largest and smallest code and the place of its first symbol, so that
// decoding a symbol is one comparison per length and one indexed read. Lengths
// without codes get -1 in all three. The counts are used as they come: an
// over-full table is built as the arithmetic gives it, and the decoder guards
// its symbol index instead.
#include "stream/huffman_tables.h"

#include "stream/context.h"
#include "core/errors.h"
#include "core/local_blocks.h"

int build_huffman_table(uint16_t slot, uint16_t total) {
    HuffmanTable& t = ctx.huffman_tables[slot];
    uint16_t bytes = static_cast<uint16_t>((total + 1) * 2);
    t.huffsize = static_cast<uint16_t*>(grow_local_block(&t.huffsize_handle, bytes));
    if (!t.huffsize) {
        error_no_memory();
        return -1;
    }
    t.huffcode = static_cast<uint16_t*>(grow_local_block(&t.huffcode_handle, bytes));
    if (!t.huffcode) {
        error_no_memory();
        return -1;
    }

    // Code lengths in code order, then a 0.
    uint16_t k = 0;
    for (uint16_t length = 1; length <= 16; ++length)
        for (uint16_t i = 0; i < ctx.dht_counts[length]; ++i) t.huffsize[k++] = length;
    t.huffsize[k] = 0;

    // Codes, counting up within a length and doubling at each longer length.
    k = 0;
    uint16_t code = 0;
    uint16_t si = t.huffsize[0];
    for (;;) {
        do {
            t.huffcode[k++] = code++;
        } while (t.huffsize[k] == si);
        if (t.huffsize[k] == 0) break;
        do {
            code = static_cast<uint16_t>(code << 1);
            ++si;
        } while (t.huffsize[k] != si);
    }

    uint16_t j = 0;
    for (int length = 1; length <= 16; ++length) {
        if (ctx.dht_counts[length] == 0) {
            t.maxcode[length] = -1;
            t.mincode[length] = -1;
            t.valptr[length] = -1;
        } else {
            t.valptr[length] = static_cast<int16_t>(j);
            t.mincode[length] = static_cast<int16_t>(t.huffcode[j]);
            j = static_cast<uint16_t>(j + ctx.dht_counts[length] - 1);
            t.maxcode[length] = static_cast<int16_t>(t.huffcode[j]);
            ++j;
        }
    }
    return 0;
}
