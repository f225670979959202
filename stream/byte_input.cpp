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

#include "core/errors.h"
#include "core/local_blocks.h"

constinit thread_local InputState input_state [[gnu::tls_model("local-exec")]]{};

namespace {

constexpr uint32_t kFillsBetweenReadingCalls = 256;
constexpr int kWaitMilliseconds = 50;
constexpr uint32_t kMostFillsWithoutMarker = 64u << 10;

// The caller's answer to its reading callback; false once it has stopped
// the decode. Only a reader of the file asks (never a worker's copy).
bool caller_goes_on() {
    if (input_state.stopped) return false;
    if (!input_state.reading || !input_state.file || input_state.reading(input_state.reading_context)) return true;
    error_stopped();
    input_state.stopped = 1;
    return false;
}

// Up to a buffer's worth from a pipe or device, waiting through poll so that
// the caller is asked now and then; fewer bytes at its end, at an error (as
// fread gives) or when the caller stops.
size_t read_waiting() {
    const int fd = fileno(input_state.file);
    size_t got = 0;
    while (got < kInputBufferSize) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kWaitMilliseconds);
        if (polled == 0) {
            if (!caller_goes_on()) break;
            continue;
        }
        if (polled < 0 && errno == EINTR) continue;
        const ssize_t n = read(fd, input_state.buffer + got, kInputBufferSize - got);
        if (n > 0) got += static_cast<size_t>(n);
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    return got;
}

void fill_buffer() {
    size_t n = input_state.waits ? read_waiting()
                                 : std::fread(input_state.buffer, 1, kInputBufferSize, input_state.file);
    after_file_read();
    ++input_state.fills;
    if (input_state.fills % kFillsBetweenReadingCalls == 0) caller_goes_on();
    input_state.eof = 0;
    if (input_state.stopped) n = 0;  // nothing more is looked at
    if (n != kInputBufferSize) {
        input_state.eof = 1;
        input_state.end = static_cast<uint16_t>(n);
    }
}

// A stopped decode keeps its message: the end it makes is no end of file.
int refill_buffer() {
    if (input_state.eof) {
        if (!input_state.stopped) error_unexpected_eof();
        return -1;
    }
    input_state.pos = 0;
    fill_buffer();
    return 0;
}

FILE* open_file(const char* path) {
    if (!input_state.reading) return std::fopen(path, "rb");
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) close(fd);
    return file;
}

}  // namespace

void after_file_read() {
    if (input_state.after_read) input_state.after_read(input_state.after_read_context);
}

bool input_stopped() { return input_state.stopped != 0; }

int open_input(const char* path, const InputCallers& callers) {
    input_state.reading = callers.reading;
    input_state.reading_context = callers.reading_context;
    input_state.after_read = callers.after_read;
    input_state.after_read_context = callers.after_read_context;
    input_state.file = open_file(path);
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
    input_state.regular = input_is_regular_file();
    input_state.waits = !input_state.regular && input_state.reading;
    input_state.stopped = 0;
    input_state.fills = 0;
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

namespace {

// Takes the byte at input_pos; refills first when the buffer is used up.
// Returns -1 when the file has ended, or when input that may never end has
// gone on for too long since the search began at fill `search_from`.
int take_marker_byte(uint32_t search_from) {
    while (input_state.pos >= input_state.end) {
        if (!input_state.regular && input_state.fills - search_from >= kMostFillsWithoutMarker) {
            error_bad_data();
            return -1;
        }
        if (refill_buffer() != 0) return -1;
    }
    return input_state.buffer[input_state.pos++];
}

}  // namespace

uint8_t next_marker() {
    const uint32_t search_from = input_state.fills;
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

// The file may have changed since the workers read it: whatever of it is
// missing now is the end of the file, and the reader stands there.
int seek_input(int64_t offset) {
    int64_t base = offset / kInputBufferSize * kInputBufferSize;
    input_state.end = kInputBufferSize;
    if (std::fseek(input_state.file, static_cast<long>(base), SEEK_SET) != 0) {
        input_state.pos = input_state.end = 0;
        input_state.eof = 1;
        return -1;
    }
    fill_buffer();
    const auto pos = static_cast<uint16_t>(offset - base);
    input_state.pos = pos < input_state.end ? pos : input_state.end;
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

int64_t input_file_size() {
    struct stat st;
    if (!input_state.file || fstat(fileno(input_state.file), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}
