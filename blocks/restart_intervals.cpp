// Restart intervals on the worker threads. Restart intervals are independent: the bit reader and the DC predictors
// start again at each, and each covers its own MCUs of the bitmap. So the
// workers decode them at once, every one with its own copy of the decoder's
// state (every stage's record is per thread) reading its own stretch of the file, straight
// into the bitmap.
//
// Where an interval ends is known only once the one before it has been
// decoded: the next marker is looked for from where its reader stops. The
// stretches are therefore guessed first, from the FF D0-D7 pairs in the
// bytes, and each is verified once decoded: no message, no end of the
// picture, and the marker search from the reader's last byte (as next_marker
// makes it) finds the expected RST code exactly where the guess put it. The
// caller's thread verifies them in order and stops at the first that fails;
// the sequential decoder takes over from there, with the reader and the
// output position where it would have had them, and so gives every later
// pixel, message and progress call itself. Pixels the workers wrote past
// that point are written again, or the picture is dropped with its message.
//
// The file is read in batches of a few megabytes with pread, beside the
// reader's own buffer, so the memory used stays small whatever the size of
// the picture.
#include "blocks/parallel.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "blocks/mcu.h"
#include "blocks/pool.h"
#include "blocks/workers.h"
#include "core/errors.h"
#include "output/output_state.h"
#include "output/routines.h"
#include "stream/bit_reader.h"
#include "stream/byte_input.h"
#include "stream/tables.h"

namespace {

constexpr uint32_t kMaxIntervalBytes = 65535;  // the reader's end is 16 bits

struct IntervalJob {
    uint32_t start;    // in the batch: the interval's first byte
    uint32_t length;   // its bytes up to the marker's FF
    uint32_t marker;   // the marker code's byte
    uint32_t first_mcu;
    // Results
    uint8_t ok;
    uint32_t end;      // the reader's last byte
};

struct Batch {
    uint64_t decode_number;
    uint8_t* bytes;
    IntervalJob* jobs;
    const uint32_t* group_start;  // a worker's job: the intervals from group_start[g] to group_start[g + 1]
    Grid grid;
};

void decode_interval(const Batch& b, uint32_t index) {
    IntervalJob& j = b.jobs[index];
    // The bytes end before the marker: going on reports the end.
    read_from_memory(b.bytes + j.start, static_cast<uint16_t>(j.length));
    clear_error();
    place_mcu(b.grid, j.first_mcu);
    int result = decode_mcus(table_state.restart_interval);
    j.ok = result == 0 && !error_state.flag && !output_state.image_done;
    j.end = j.start + input_state.pos;
}

// Intervals go to the workers a few kilobytes at a time, so that a picture
// with a marker after every MCU does not spend its time handing them out.
void decode_group(void* arg, uint32_t group) {
    const Batch& b = *static_cast<const Batch*>(arg);
    use_snapshot(b.decode_number);
    for (uint32_t i = b.group_start[group]; i < b.group_start[group + 1]; ++i) decode_interval(b, i);
}

// The code byte of the first FF D0-D7 at or after p, or n when there is none.
uint32_t find_restart(const uint8_t* bytes, uint32_t p, uint32_t n) {
    while (p + 1 < n) {
        const void* f = std::memchr(bytes + p, 0xFF, n - 1 - p);
        if (!f) return n;
        uint32_t q = static_cast<uint32_t>(static_cast<const uint8_t*>(f) - bytes);
        if (bytes[q + 1] >= 0xD0 && bytes[q + 1] <= 0xD7) return q + 1;
        p = q + 1;
    }
    return n;
}

// next_marker from the reader's last byte p: true when it finds the code
// `expected` at byte code and nothing before it.
bool marker_found_at(const uint8_t* bytes, uint32_t p, uint32_t code, uint8_t expected) {
    for (;;) {
        uint8_t b, m;
        do {
            if (p >= code) return false;
            b = bytes[p++];
        } while (b != 0xFF);
        do {
            if (p > code) return false;
            m = bytes[p++];
        } while (m == 0xFF);
        if (m != 0) return p - 1 == code && m == expected;
    }
}

}  // namespace

uint32_t decode_intervals_in_parallel(uint32_t intervals, const DecodeOptions& options) {
    Batch b{};
    const int workers = table_state.restart_interval != 0 && intervals >= 2 ? workers_for_scan(&b.grid, options) : 0;
    if (workers == 0) return 0;
    const int64_t scan_start = input_offset();
    const int64_t scan_bytes = scan_bytes_left(scan_start);
    if (scan_bytes <= 0) return 0;

    const uint32_t buffer_bytes = scan_bytes < batch_bytes(options) ? static_cast<uint32_t>(scan_bytes) : batch_bytes(options);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[buffer_bytes]);
    std::vector<IntervalJob> jobs;
    std::vector<uint32_t> groups;
    b.bytes = bytes.get();
    b.decode_number = take_snapshot();

    uint32_t done = 0;
    int64_t at = scan_start;  // the next interval's first byte in the file
    bool stopped = false;
    while (!stopped && done + 1 < intervals) {
        ssize_t got = pread(input_descriptor(), b.bytes, buffer_bytes, at);
        after_file_read();
        if (got <= 0) break;
        const uint32_t n = static_cast<uint32_t>(got);
        // The last interval is left to the sequential decoder, with the end
        // of the scan.
        jobs.clear();
        for (uint32_t p = 0; done + jobs.size() + 1 < intervals;) {
            uint32_t code = find_restart(b.bytes, p, n);
            if (code + 1 >= n) break;  // no marker, or one the file or the batch ends at
            uint32_t length = code - 1 - p;
            if (length == 0 || length > kMaxIntervalBytes) break;
            IntervalJob j{};
            j.start = p;
            j.length = length;
            j.marker = code;
            j.first_mcu = (done + static_cast<uint32_t>(jobs.size())) * table_state.restart_interval;
            jobs.push_back(j);
            p = code + 1;
        }
        if (jobs.empty()) break;
        groups.clear();
        const uint32_t group_bytes = n / (8 * static_cast<uint32_t>(workers)) + 1;
        for (uint32_t k = 0; k < jobs.size(); ++k)
            if (groups.empty() || jobs[k].start >= jobs[groups.back()].start + group_bytes) groups.push_back(k);
        const uint32_t group_count = static_cast<uint32_t>(groups.size());
        groups.push_back(static_cast<uint32_t>(jobs.size()));
        b.jobs = jobs.data();
        b.group_start = groups.data();
        pool_start(decode_group, &b, group_count, workers);
        for (uint32_t k = 0, g = 0; k < jobs.size(); ++k) {
            if (k == groups[g]) pool_wait(g++);
            if (stopped) continue;
            const IntervalJob& j = jobs[k];
            if (!j.ok || !marker_found_at(b.bytes, j.end, j.marker, static_cast<uint8_t>(0xD0 + done % 8))) {
                stopped = true;
                pool_cancel();
                continue;
            }
            for (uint32_t m = 0; m < table_state.restart_interval; ++m)
                advance_output(b.grid.mcu_width, b.grid.mcu_height);
            ++done;
            if (error_state.flag) {  // the caller stopped the decode in a progress call
                stopped = true;
                pool_cancel();
            }
            at += j.marker + 1 - j.start;
        }
        pool_finish();
    }
    // A regular file seeks to any offset inside it.
    if (done > 0) seek_input(at);
    worker_state.intervals_done = done;
    return done;
}
