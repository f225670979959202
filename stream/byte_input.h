// Buffered byte input (stream/byte_input.cpp), for the segment readers and
// the bit reader. The byte at input_pos stays valid for as long as the file
// lasts; past its end the current byte reads as 0.
#pragma once
#include <cstdint>
#include <cstdio>

// The file, opened for reading; nullptr when it cannot be. With a reading
// callback a FIFO without a writer yet is opened at once and waited for in
// the reads, which ask the callback meanwhile.
FILE* open_input_file(const char* path);
int alloc_input_buffer();
// The caller's reading callback has stopped the decode.
bool input_stopped();
void start_input();
void advance_input();
uint8_t current_byte();
uint8_t read_byte();
uint16_t read_word();
void read_nibbles(uint8_t* high, uint8_t* low);
uint8_t next_marker();
// The file offset of the byte at input_pos, and a move of the reader to an
// offset in the state that reading up to it leaves (the buffers lie at
// multiples of their size from the start of the file); -1 when the file
// cannot seek.
int64_t input_offset();
int seek_input(int64_t offset);
// Every read of the file, the workers' included, is followed by this: the
// tests' seam (DecodeTuning::after_read) for a file that changes meanwhile.
void after_file_read();
