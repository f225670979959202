// The tables' record: what the table and miscellaneous segments define
// (stream/markers.cpp is its one writer; the Huffman tables' derived forms
// are made in place by stream/huffman_tables.cpp).
#pragma once
#include <cstdint>

#include "core/types.h"
#include "platform/handles.h"

// The tables keep their contents from one file to the next until a segment
// replaces them: a file that selects a table it does not define decodes with
// whatever that table last held.
struct TableState {
    QuantTable quant_tables[4];
    HuffmanTable huffman_tables[kHuffmanSlots];
    uint16_t dht_counts[17];  // of the table being read; index = code length 1-16
    HLOCAL comment_handle;
    char* comment_text;
    uint16_t restart_interval;  // MCUs per interval, 0: none
    // What the application segments say about the colour coding; reset at SOI.
    uint8_t saw_jfif;
    uint8_t saw_adobe;
    uint8_t adobe_transform;  // 0: the components are R, G, B
    // Whether the segments are read for the extended mode, which reads what
    // the baseline decoder passes over; set at SOI.
    uint8_t extended;
    // The arithmetic coding's conditioning (DAC, extended mode), back to its
    // defaults at SOI: the bounds L and U of each DC table's statistics and
    // the Kx of each AC table.
    uint8_t arith_dc_lower[4];
    uint8_t arith_dc_upper[4];
    uint8_t arith_ac_kx[4];
};
// One for each thread: a worker builds its own lookahead tables.
extern thread_local constinit TableState table_state [[gnu::tls_model("local-exec")]];
