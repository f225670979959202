// Buffered byte input (stream/byte_input.cpp), for the segment readers and
// the bit reader. The byte at input_pos stays valid for as long as the file
// lasts; past its end the current byte reads as 0.
#pragma once
#include <cstdint>

int alloc_input_buffer();
void start_input();
void advance_input();
uint8_t current_byte();
uint8_t read_byte();
uint16_t read_word();
void read_nibbles(uint8_t* high, uint8_t* low);
uint8_t next_marker();
