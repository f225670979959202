// The file is read strictly front to back through one 1000-byte buffer. The
// buffer is refilled inside the call that takes its last byte, so the byte at
// input_pos is valid for as long as the file lasts; the bit reader relies on
// that and reads the current byte in place. Past the end of the file the
// current byte reads as 0 and every further refill reports the end again.
#include "stream/byte_input.h"

#include <sys/stat.h>

#include "core/errors.h"
#include "core/local_blocks.h"

constinit thread_local InputState input_state [[gnu::tls_model("local-exec")]]{};

namespace {

void fill_buffer() {
    size_t n = std::fread(input_state.buffer, 1, kInputBufferSize, input_state.file);
    input_state.eof = 0;
    if (n != kInputBufferSize) {
        input_state.eof = 1;
        input_state.end = static_cast<uint16_t>(n);
    }
}

int refill_buffer() {
    if (input_state.eof) {
        error_unexpected_eof();
        return -1;
    }
    input_state.pos = 0;
    fill_buffer();
    return 0;
}

}  // namespace

int open_input(const char* path) {
    input_state.file = std::fopen(path, "rb");
    if (!input_state.file) {
        error_cannot_open();
        return -1;
    }
    // The refills stay 1000 bytes; a larger stdio buffer only makes fewer
    // system calls behind them. The file is closed before the decode returns.
    static char stdio_buffer[64 * 1024];
    std::setvbuf(input_state.file, stdio_buffer, _IOFBF, sizeof stdio_buffer);
    if (alloc_input_buffer() != 0) {
        close_input();
        return -1;
    }
    start_input();
    return 0;
}

void close_input() {
    if (input_state.file) std::fclose(input_state.file);
    input_state.file = nullptr;
}

void read_from_memory(uint8_t* bytes, uint16_t length, uint8_t bit_mask) {
    input_state.file = nullptr;
    input_state.buffer = bytes;
    input_state.pos = 0;
    input_state.end = length;
    input_state.eof = 1;
    input_state.bit_mask = bit_mask;
}

void use_word_reader(bool on) { input_state.word_reader = on; }

int alloc_input_buffer() {
    input_state.buffer = static_cast<uint8_t*>(grow_local_block(&input_state.buffer_handle, kInputBufferSize));
    if (!input_state.buffer) {
        error_no_memory();
        return -1;
    }
    return 0;
}

void start_input() {
    input_state.pos = 0;
    input_state.end = kInputBufferSize;
    fill_buffer();
}

void advance_input() {
    if (input_state.pos < input_state.end) ++input_state.pos;
    if (input_state.pos == input_state.end) refill_buffer();
}

uint8_t current_byte() {
    return input_state.pos < input_state.end ? input_state.buffer[input_state.pos] : 0;
}

uint8_t read_byte() {
    if (input_state.pos == input_state.end && refill_buffer() != 0) return 0;
    uint8_t b = current_byte();
    advance_input();
    return b;
}

uint16_t read_word() {
    uint16_t high = read_byte();
    uint16_t low = read_byte();
    return static_cast<uint16_t>(high * 256 + low);
}

void read_nibbles(uint8_t* high, uint8_t* low) {
    uint8_t b = read_byte();
    *high = b >> 4;
    *low = b & 15;
}

// Takes the byte at input_pos; refills first when the buffer is used up.
// Returns -1 when the file has ended.
static int take_marker_byte() {
    while (input_state.pos == input_state.end)
        if (refill_buffer() != 0) return -1;
    return input_state.buffer[input_state.pos++];
}

uint8_t next_marker() {
    for (;;) {
        int b;
        do {
            b = take_marker_byte();
            if (b < 0) return 0;
        } while (b != 0xFF);
        int m;
        do {
            m = take_marker_byte();
            if (m < 0) return 0;
        } while (m == 0xFF);
        // The code was the last byte of the buffer: refill now, as every
        // reader does. EOI as the last byte of the file still counts.
        if (input_state.pos == input_state.end && refill_buffer() != 0 && m != 0xD9) return 0;
        if (m != 0) return static_cast<uint8_t>(m);
        // FF 00 is stuffed entropy data, not a marker: keep looking.
    }
}

namespace {

// The byte after the current one, neither of them taken; -1 when the file
// has none. Past the buffer it is read ahead and pushed back, so the
// buffers stay where they lie in the file.
int peek_following_byte() {
    if (input_state.pos + 1 < input_state.end) return input_state.buffer[input_state.pos + 1];
    if (input_state.eof || !input_state.file) return -1;
    int c = std::getc(input_state.file);
    if (c == EOF) return -1;
    std::ungetc(c, input_state.file);
    return c;
}

}  // namespace

int take_entropy_byte() {
    if (input_state.pos >= input_state.end) return -1;  // the file has ended, and said so
    uint8_t b = input_state.buffer[input_state.pos];
    if (b == 0xFF) {
        const int next = peek_following_byte();
        if (next < 0) {
            advance_input();  // the file's last byte: taking it reports the end
            return -1;
        }
        if (next != 0x00) return -1;
        advance_input();  // the FF; its 00 is taken below
    }
    advance_input();
    return b;
}

int64_t input_offset() {
    long end = std::ftell(input_state.file);  // just past the buffer's last byte
    if (end < 0) return -1;
    return static_cast<int64_t>(end) - input_state.end + input_state.pos;
}

int seek_input(int64_t offset) {
    int64_t base = offset / kInputBufferSize * kInputBufferSize;
    if (std::fseek(input_state.file, static_cast<long>(base), SEEK_SET) != 0) return -1;
    input_state.end = kInputBufferSize;
    fill_buffer();
    input_state.pos = static_cast<uint16_t>(offset - base);
    return 0;
}

int seek_input_bit(int64_t offset, uint8_t bit_mask, bool stuffed) {
    if (seek_input(offset) != 0) return -1;
    input_state.bit_mask = bit_mask;
    if (stuffed && input_state.pos < input_state.end) input_state.buffer[input_state.pos] = 0xFF;
    return 0;
}

int input_descriptor() { return input_state.file ? fileno(input_state.file) : -1; }

bool input_is_regular_file() {
    struct stat st;
    return input_state.file && fstat(fileno(input_state.file), &st) == 0 && S_ISREG(st.st_mode);
}
