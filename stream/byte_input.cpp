// The file is read strictly front to back through one 1000-byte buffer. The
// buffer is refilled inside the call that takes its last byte, so the byte at
// input_pos is valid for as long as the file lasts; the bit reader relies on
// that and reads the current byte in place. Past the end of the file the
// current byte reads as 0 and every further refill reports the end again.
//
// Long reads with no row finished (bytes skipped before a marker, a pipe
// that is slow to fill) must not keep the caller from its user: every 256
// fills, and every 50 ms that a pipe or device keeps the reader waiting, the
// caller's reading callback is asked whether to go on. So that the waiting
// can be interrupted, such a caller's input is opened without waiting for a
// FIFO's writer and read through poll when it is not a regular file. Input
// that is not a regular file may never end (/dev/zero): there a search for a
// marker gives up after 64 MB without one.
#include "stream/byte_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "stream/context.h"
#include "core/errors.h"
#include "core/local_blocks.h"

namespace {

constexpr uint32_t kFillsBetweenReadingCalls = 256;
constexpr int kWaitMilliseconds = 50;
constexpr uint32_t kMostFillsWithoutMarker = 64u << 10;

// The caller's answer to its reading callback; false once it has stopped
// the decode. The workers (quiet) never ask.
bool caller_goes_on() {
    if (ctx.input_stopped) return false;
    if (!ctx.options.reading || ctx.quiet || ctx.options.reading(ctx.options.progress_context)) return true;
    error_stopped();
    ctx.input_stopped = 1;
    return false;
}

// Up to a buffer's worth from a pipe or device, waiting through poll so that
// the caller is asked now and then; fewer bytes at its end, at an error (as
// fread gives) or when the caller stops.
size_t read_waiting() {
    const int fd = fileno(ctx.input_file);
    size_t got = 0;
    while (got < kInputBufferSize) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kWaitMilliseconds);
        if (polled == 0) {
            if (!caller_goes_on()) break;
            continue;
        }
        if (polled < 0 && errno == EINTR) continue;
        const ssize_t n = read(fd, ctx.input_buffer + got, kInputBufferSize - got);
        if (n > 0) got += static_cast<size_t>(n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    return got;
}

void fill_buffer() {
    size_t n = ctx.input_waits ? read_waiting()
                               : std::fread(ctx.input_buffer, 1, kInputBufferSize, ctx.input_file);
    after_file_read();
    ++ctx.input_fills;
    if (ctx.input_fills % kFillsBetweenReadingCalls == 0) caller_goes_on();
    ctx.input_eof = 0;
    if (ctx.input_stopped) n = 0;  // nothing more is looked at
    if (n != kInputBufferSize) {
        ctx.input_eof = 1;
        ctx.input_end = static_cast<uint16_t>(n);
    }
}

// A stopped decode keeps its message: the end it makes is no end of file.
int refill_buffer() {
    if (ctx.input_eof) {
        if (!ctx.input_stopped) error_unexpected_eof();
        return -1;
    }
    ctx.input_pos = 0;
    fill_buffer();
    return 0;
}

}  // namespace

FILE* open_input_file(const char* path) {
    if (!ctx.options.reading) return std::fopen(path, "rb");
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) close(fd);
    return file;
}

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

bool input_stopped() { return ctx.input_stopped != 0; }

void start_input() {
    struct stat st;
    ctx.input_regular = fstat(fileno(ctx.input_file), &st) == 0 && S_ISREG(st.st_mode);
    ctx.input_waits = !ctx.input_regular && ctx.options.reading;
    ctx.input_stopped = 0;
    ctx.input_fills = 0;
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

namespace {

// Takes the byte at input_pos; refills first when the buffer is used up.
// Returns -1 when the file has ended, or when input that may never end has
// gone on for too long since the search began at fill `search_from`.
int take_marker_byte(uint32_t search_from) {
    while (ctx.input_pos >= ctx.input_end) {
        if (!ctx.input_regular && ctx.input_fills - search_from >= kMostFillsWithoutMarker) {
            error_bad_data();
            return -1;
        }
        if (refill_buffer() != 0) return -1;
    }
    return ctx.input_buffer[ctx.input_pos++];
}

}  // namespace

uint8_t next_marker() {
    const uint32_t search_from = ctx.input_fills;
    for (;;) {
        int b;
        do {
            b = take_marker_byte(search_from);
            if (b < 0) return 0;
        } while (b != 0xFF);
        int m;
        do {
            m = take_marker_byte(search_from);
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
