// Buffered byte input (stream/byte_input.cpp), for the segment readers, the
// bit reader (stream/bit_reader.h), which reads the buffer in place, and the
// arithmetic decoder, which takes the data byte by byte up to a marker. The
// byte at pos stays valid for as long as the file lasts; past its end the
// current byte reads as 0. Only the input stage's files write the record.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/options.h"
#include "platform/handles.h"

constexpr uint16_t kInputBufferSize = 1000;

struct InputState {
    FILE* file;
    HLOCAL buffer_handle;
    uint8_t* buffer;  // kInputBufferSize bytes, or the bytes of a worker's stretch
    uint16_t pos;     // the current byte, the next one a reader takes
    uint16_t end;     // just behind the last valid byte
    uint8_t eof;      // the last fill came short: no further fill is made
    // The bit reader's: the next bit of the current byte, 0 once it is used up.
    uint8_t bit_mask;
    // The word-at-a-time bit reader runs where it can (see stream/bit_reader.h);
    // off, the bitwise reader takes every bit.
    bool word_reader = true;
    // Long reads: the caller's callback and the tests' seam (InputCallers).
    ReadingCallback reading;
    void* reading_context;
    void (*after_read)(void* context);
    void* after_read_context;
    uint8_t regular;  // a regular file, which ends; a pipe or device may not
    uint8_t waits;    // read through poll, so that the caller is asked meanwhile
    uint8_t stopped;  // the caller's reading callback ended the decode
    uint32_t fills;   // fills made since the file was opened
};
// One for each thread: the workers read their own stretches of the file.
extern thread_local constinit InputState input_state [[gnu::tls_model("local-exec")]];

// What the caller hands the input stage: its reading callback, asked now and
// then during long reads (every 256 fills, and every 50 ms that a pipe,
// FIFO or device keeps the reader waiting; false stops the decode), and the
// tests' seam after every read of the file.
struct InputCallers {
    ReadingCallback reading = nullptr;
    void* reading_context = nullptr;
    void (*after_read)(void* context) = nullptr;
    void* after_read_context = nullptr;
};

// Opens the file and makes the first fill; 0, or -1 after "Can't open" or
// "out of memory". close_input closes it again on every path. With a
// reading callback a FIFO without a writer yet is opened at once and waited
// for in the reads, which ask the callback meanwhile.
int open_input(const char* path, const InputCallers& callers = {});
void close_input();
// The caller's reading callback has stopped the decode.
bool input_stopped();
// Every read of the file, the workers' included, is followed by this: the
// tests' seam for a file that changes meanwhile.
void after_file_read();
// The reader on bytes in memory as the last fill of a file (reading past
// them reports the end), at the bit given by bit_mask of their first byte:
// a worker's copy of its stretch, or a test's bytes.
void read_from_memory(uint8_t* bytes, uint16_t length, uint8_t bit_mask = 0x80);
void use_word_reader(bool on);

int alloc_input_buffer();
void start_input();
void advance_input();
uint8_t current_byte();
uint8_t read_byte();
uint16_t read_word();
void read_nibbles(uint8_t* high, uint8_t* low);
uint8_t next_marker();
// The next byte of arithmetic-coded data, taken: a data byte, or 0xFF for a
// stuffed FF 00. -1 where a marker stands, which is then left exactly where
// it is for next_marker, and once the file has ended (a 0xFF as its last
// byte is taken, which reports the end).
int take_entropy_byte();
// The file offset of the byte at pos, and a move of the reader to an offset
// in the state that reading up to it leaves (the buffers lie at multiples of
// their size from the start of the file); -1 when the file cannot seek.
int64_t input_offset();
int seek_input(int64_t offset);
// The same, to a bit of that byte (bit_mask), which may be the 00 of a
// stuffed FF 00 that the bit reader takes as 0xFF.
int seek_input_bit(int64_t offset, uint8_t bit_mask, bool stuffed);
// The open file's descriptor, for the workers' own reads; -1 when none.
int input_descriptor();
bool input_is_regular_file();
// The length of the input as it is now when it is a regular file, else 0.
int64_t input_file_size();
