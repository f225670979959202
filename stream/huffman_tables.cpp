// Derived decoding tables for one Huffman table: for each code length, the
// largest and smallest code and the place of its first symbol, so that
// decoding a symbol is one comparison per length and one indexed read. Lengths
// without codes get -1 in all three. The counts are used as they come: an
// over-full table is built as the arithmetic gives it, and the decoder guards
// its symbol index instead.
#include "stream/huffman_tables.h"

#include "core/errors.h"
#include "core/local_blocks.h"

int build_huffman_table(HuffmanTable& t, const uint16_t counts[17], uint16_t total) {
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
        for (uint16_t i = 0; i < counts[length]; ++i) t.huffsize[k++] = length;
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
        if (counts[length] == 0) {
            t.maxcode[length] = -1;
            t.mincode[length] = -1;
            t.valptr[length] = -1;
        } else {
            t.valptr[length] = static_cast<int16_t>(j);
            t.mincode[length] = static_cast<int16_t>(t.huffcode[j]);
            j = static_cast<uint16_t>(j + counts[length] - 1);
            t.maxcode[length] = static_cast<int16_t>(t.huffcode[j]);
            ++j;
        }
    }
    return 0;
}

namespace {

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

}  // namespace

void build_lookahead(HuffmanTable& t) {
    for (uint32_t p = 0; p < (1u << kLookaheadBits); ++p) {
        int length = 0;
        int symbol = search_code(t, p << (16 - kLookaheadBits), &length);
        t.lookahead[p] = symbol >= 0 && length <= kLookaheadBits ? static_cast<uint16_t>(length << 8 | symbol) : 0;
    }
    for (uint32_t p = 0; p < (1u << kAcLookaheadBits); ++p) t.ac_lookahead[p] = ac_entry(t, p);
    t.lookahead_ready = 1;
}
