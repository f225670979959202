// Huffman table construction (stream/huffman_tables.cpp).
#pragma once
#include <cstdint>

// Derives maxcode, mincode and valptr of a slot from dht_counts; 0 or -1.
int build_huffman_table(uint16_t slot, uint16_t total);
