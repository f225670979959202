// The file is read strictly front to back through one 1000-byte buffer. The
// buffer is refilled inside the call that takes its last byte, so the byte at
// input_pos is valid for as long as the file lasts; the bit reader relies on
// that and reads the current byte in place. Past the end of the file the
// current byte reads as 0 and every further refill reports the end again.
#include "stream/byte_input.h"

#include "stream/context.h"
#include "core/errors.h"
#include "core/local_blocks.h"

namespace {

void fill_buffer() {
    size_t n = std::fread(ctx.input_buffer, 1, kInputBufferSize, ctx.input_file);
    after_file_read();
    ctx.input_eof = 0;
    if (n != kInputBufferSize) {
        ctx.input_eof = 1;
        ctx.input_end = static_cast<uint16_t>(n);
    }
}

int refill_buffer() {
    if (ctx.input_eof) {
        error_unexpected_eof();
        return -1;
    }
    ctx.input_pos = 0;
    fill_buffer();
    return 0;
}

}  // namespace

void after_file_read() {
    if (ctx.options.tuning.after_read) ctx.options.tuning.after_read(ctx.options.tuning.after_read_context);
}

int alloc_input_buffer() {
    ctx.input_buffer = static_cast<uint8_t*>(grow_local_block(&ctx.input_buffer_handle, kInputBufferSize));
    if (!ctx.input_buffer) {
        error_no_memory();
        return -1;
    }
    return 0;
}

void start_input() {
    ctx.input_pos = 0;
    ctx.input_end = kInputBufferSize;
    fill_buffer();
}

void advance_input() {
    if (ctx.input_pos < ctx.input_end) ++ctx.input_pos;
    if (ctx.input_pos == ctx.input_end) refill_buffer();
}

uint8_t current_byte() {
    return ctx.input_pos < ctx.input_end ? ctx.input_buffer[ctx.input_pos] : 0;
}

uint8_t read_byte() {
    if (ctx.input_pos == ctx.input_end && refill_buffer() != 0) return 0;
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
    while (ctx.input_pos >= ctx.input_end)
        if (refill_buffer() != 0) return -1;
    return ctx.input_buffer[ctx.input_pos++];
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
        if (ctx.input_pos == ctx.input_end && refill_buffer() != 0 && m != 0xD9) return 0;
        if (m != 0) return static_cast<uint8_t>(m);
        // FF 00 is stuffed entropy data, not a marker: keep looking.
    }
}

int64_t input_offset() {
    long end = std::ftell(ctx.input_file);  // just past the buffer's last byte
    if (end < 0) return -1;
    return static_cast<int64_t>(end) - ctx.input_end + ctx.input_pos;
}

// The file may have changed since the workers read it: whatever of it is
// missing now is the end of the file, and the reader stands there.
int seek_input(int64_t offset) {
    int64_t base = offset / kInputBufferSize * kInputBufferSize;
    ctx.input_end = kInputBufferSize;
    if (std::fseek(ctx.input_file, static_cast<long>(base), SEEK_SET) != 0) {
        ctx.input_pos = ctx.input_end = 0;
        ctx.input_eof = 1;
        return -1;
    }
    fill_buffer();
    const auto pos = static_cast<uint16_t>(offset - base);
    ctx.input_pos = pos < ctx.input_end ? pos : ctx.input_end;
    return 0;
}
