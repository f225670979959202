// The decoder on the worker threads, in two ways: restart intervals, here,
// and scans without restart markers, in chunks joined where their decodings
// meet, further down. Both share the workers' state and the checks.
//
// Restart intervals are independent: the bit reader and the DC predictors
// start again at each, and each covers its own MCUs of the bitmap. So the
// workers decode them at once, every one with its own copy of the decoder's
// state (ctx is per thread) reading its own stretch of the file, straight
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

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "blocks/entropy.h"
#include "blocks/mcu.h"
#include "blocks/pool.h"
#include "output/routines.h"
#include "stream/byte_input.h"
#include "stream/context.h"
#include "decoder/decoder.h"

namespace {

constexpr int kMaxMcuBlocks = 10;
constexpr uint64_t kBlocksPerWorker = 32768;
constexpr uint32_t kMaxIntervalBytes = 65535;  // input_end is 16 bits

// Where the MCUs of the scan go in the bitmap.
struct Grid {
    int32_t mcus_per_row;
    int mcu_width, mcu_height;
    int32_t start_y;  // out_y at the scan's first MCU
};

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

DecodeContext snapshot;       // the caller's state at the scan, copied by the workers
uint64_t decode_number = 0;   // one for every decode that uses the workers
// What the last decode took from the workers: intervals, or chunks of a
// scan without markers.
uint32_t last_done = 0;
uint32_t chunks_done = 0;

thread_local uint64_t copied_decode = 0;  // the decode whose state this thread's ctx holds
thread_local CoefBlock worker_blocks[kMaxMcuBlocks];

// The caller's state at the scan, as this worker's own, once per decode.
void use_snapshot(uint64_t number) {
    if (copied_decode == number) return;
    ctx = snapshot;
    copied_decode = number;
    ctx.mcu_blocks = worker_blocks;
    ctx.input_file = nullptr;
    ctx.quiet = 1;
}

// The output position of MCU number mcu of the scan.
void place_output(const Grid& grid, uint32_t mcu) {
    ctx.out_x = static_cast<int32_t>(mcu % static_cast<uint32_t>(grid.mcus_per_row)) * grid.mcu_width;
    ctx.out_y = grid.start_y - static_cast<int32_t>(mcu / static_cast<uint32_t>(grid.mcus_per_row)) * grid.mcu_height;
}

void decode_interval(const Batch& b, uint32_t index) {
    IntervalJob& j = b.jobs[index];
    ctx.input_buffer = b.bytes + j.start;
    ctx.input_pos = 0;
    ctx.input_end = static_cast<uint16_t>(j.length);
    ctx.input_eof = 1;  // the bytes end before the marker: going on reports the end
    clear_error();
    ctx.image_done = 0;
    place_output(b.grid, j.first_mcu);
    int result = decode_mcus(ctx.restart_interval);
    j.ok = result == 0 && !error_state.flag && !ctx.image_done;
    j.end = j.start + ctx.input_pos;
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

// One scan carrying every component in frame order, in a layout whose MCU
// size is known here: the MCUs then fill the bitmap in order, each in its own
// place.
bool one_interleaved_scan() {
    if (ctx.layout != kLayoutGrey && ctx.layout != kLayout422 && ctx.layout != kLayout411 &&
        ctx.layout != kLayout444 && ctx.layout != kLayout440)
        return false;
    if (ctx.scan_component_count != ctx.component_count || ctx.component_count > kMaxComponents) return false;
    for (int i = 0; i < ctx.scan_component_count; ++i)
        if (ctx.scan_components[i] != i) return false;
    return true;
}

int resolved_threads() { return ctx.options.threads > 0 ? ctx.options.threads : usable_processors(); }

// At least 16 bytes at a time, so that a batch holds an interval.
uint32_t batch_bytes() { return ctx.options.tuning.batch_bytes > 16 ? ctx.options.tuning.batch_bytes : 16; }

// The workers worth waking for this scan (0 when it is better done here),
// and where its MCUs go. The scan must stand at its start, be one
// interleaved scan over the whole picture, and come from a regular file.
int workers_for_scan(Grid* grid) {
    // A worker is worth waking for about 32,000 blocks (some milliseconds of
    // work): waking it and warming its caches cost a good part of one, and
    // past about eight workers for a 12-megapixel picture the caller's own
    // work in order (the checks, the progress calls) sets the pace.
    const uint64_t blocks = static_cast<uint64_t>(ctx.mcu_count) * ctx.blocks_in_mcu;
    const uint64_t worth = blocks / kBlocksPerWorker > 2 ? blocks / kBlocksPerWorker : 2;
    const int workers = static_cast<int>(worth < static_cast<uint64_t>(resolved_threads()) ? worth : resolved_threads());
    if (workers < 2 || !one_interleaved_scan() || error_state.flag || ctx.out_x != 0 || ctx.image_done ||
        ctx.blocks_in_mcu > kMaxMcuBlocks || blocks < ctx.options.tuning.min_parallel_blocks)
        return 0;
    struct stat st;
    if (!ctx.input_file || fstat(fileno(ctx.input_file), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    grid->mcu_width = ctx.layout == kLayout422 || ctx.layout == kLayout411 ? 16 : 8;
    grid->mcu_height = ctx.layout == kLayout411 || ctx.layout == kLayout440 ? 16 : 8;
    if (ctx.half_size) {
        grid->mcu_width /= 2;
        grid->mcu_height /= 2;
    }
    grid->mcus_per_row = ctx.padded_width / grid->mcu_width;
    grid->start_y = ctx.out_y;
    return grid->mcus_per_row > 0 ? workers : 0;
}

// The bytes of the scan from the reader's byte on (input_offset), or 0.
int64_t scan_bytes_left(int64_t scan_start) {
    struct stat st;
    if (scan_start < 0 || fstat(fileno(ctx.input_file), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size) > scan_start ? static_cast<int64_t>(st.st_size) - scan_start : 0;
}

}  // namespace

uint32_t intervals_from_workers() { return last_done; }

void forget_worker_counts() { last_done = chunks_done = 0; }

uint32_t decode_intervals_in_parallel(uint32_t intervals) {
    Batch b{};
    const int workers = ctx.restart_interval != 0 && intervals >= 2 ? workers_for_scan(&b.grid) : 0;
    if (workers == 0) return 0;
    const int64_t scan_start = input_offset();
    const int64_t scan_bytes = scan_bytes_left(scan_start);
    if (scan_bytes <= 0) return 0;

    const uint32_t buffer_bytes = scan_bytes < batch_bytes() ? static_cast<uint32_t>(scan_bytes) : batch_bytes();
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[buffer_bytes]);
    std::vector<IntervalJob> jobs;
    std::vector<uint32_t> groups;
    b.bytes = bytes.get();
    snapshot = ctx;
    b.decode_number = ++decode_number;

    uint32_t done = 0;
    int64_t at = scan_start;  // the next interval's first byte in the file
    bool stopped = false;
    while (!stopped && done + 1 < intervals) {
        ssize_t got = pread(fileno(ctx.input_file), b.bytes, buffer_bytes, at);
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
            j.first_mcu = (done + static_cast<uint32_t>(jobs.size())) * ctx.restart_interval;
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
            for (uint32_t m = 0; m < ctx.restart_interval; ++m)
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
    last_done = done;
    return done;
}

// A scan without restart markers is one stretch of Huffman codes, but codes
// resynchronise: decoding started at a guessed bit soon falls into step with
// the true decoding, and from a point where both stand at the same bit at
// the start of an MCU they read the same bits for ever after. So the bytes
// are cut into chunks, decoded in three rounds on the workers:
// 1. Each chunk from a guess at its first byte (the bits only, nothing
//    transformed) through its first few kilobytes, its head, noting the MCU
//    starts met there, each with the MCUs decoded and the sums of the DC
//    differences so far.
// 2. Each chunk on from there, through the rest of it and into the next
//    chunk, until it stands on a mark of the next chunk's head: there the
//    two decodings meet, and from there on the next chunk's is the true
//    decoding if this one's is.
// 3. The caller's thread follows the true decoding from the first chunk,
//    which starts where the reader stands: each meeting gives the next
//    chunk's verified start, and the sums its predictors and MCU number.
//    Each chunk so joined is decoded from its verified start to the next,
//    straight into the bitmap, and checked in order as the intervals are.
// An error in a chunk's head is the guess's: the marks before it are
// dropped. An error later on is the true decoding's (or cuts the chunk off
// from the next), and the chain stops there; so does a chunk that meets no
// mark of the next one, and the end of the scan, which a marker ends. The
// sequential decoder takes over from the last verified start, with the
// reader, the predictors and the output where it would have had them.
namespace {

constexpr uint32_t kMaxMarks = 256;  // MCU starts kept in a head
constexpr uint32_t kMaxSyncBytes = 4096;
constexpr uint32_t kSyncBatchBytes = 2u << 20;
constexpr uint32_t kOneSyncBatchBytes = 4u << 20;

// An MCU start met by a chunk's decoding: the bit, in the batch (8 times the
// byte and the bits of it used, 1 to 8), the MCUs decoded since the chunk's
// start and the predictors' sums since then.
struct Mark {
    uint32_t bit;
    uint32_t mcu;
    int16_t dc[kMaxComponents];
};

// A verified point of the true decoding: the reader in the batch, the
// number of the MCU that starts there and the predictors.
struct TruePoint {
    uint32_t pos;     // the current byte
    uint8_t mask;     // bit_mask
    uint8_t stuffed;  // the byte is a stuffed 0xFF (the 00 of FF 00), which the reader sees as 0xFF
    uint32_t mcu;
    int16_t dc[kMaxComponents];
};

struct Chunk {
    uint32_t start;  // its first byte; the next chunk starts at end
    uint32_t end;
    // Its head, the first round
    uint32_t head_count;
    Mark resume;     // the first MCU start after the head
    uint8_t resume_stuffed;  // its byte is a stuffed 0xFF
    uint8_t broken;  // an error between the head and the tail, or no way on
    // Where it meets the next chunk's head, the second round
    uint8_t met;
    Mark meet;
    uint8_t meet_stuffed;
    uint32_t meet_head;  // the index of the mark in the next chunk's head
    // Joined (join_chunks) and decoded into the bitmap, the third round
    TruePoint from;
    uint32_t mcus;
    uint32_t to_bit;
    TruePoint to;  // the next chunk's verified start
    uint8_t ok;
};

struct SyncBatch {
    uint64_t decode_number;
    int fd;
    int64_t offset;  // the file offset of the batch's first byte
    uint32_t n;
    Chunk* chunks;
    uint32_t count;
    Mark* marks;  // kMaxMarks for the head of every chunk
    TruePoint first;
    uint32_t sync_bytes;
    Grid grid;
};

// Each job reads its chunk's bytes from the file itself, side by side with
// the others, so that nothing waits for the whole batch to be read: once as
// the file has them (to tell a stuffed byte) and once copied for the reader,
// which writes the 0xFF of each stuffed byte it enters. Taken from the heap
// on a worker's first chunk: a thread-local array would be cleared for every
// thread at its start, the main thread's too, which never decodes a chunk.
constexpr uint32_t kMaxCopy = 65535;  // input_end is 16 bits
thread_local std::vector<uint8_t> file_bytes, chunk_copy;
thread_local uint32_t file_bytes_from = 0, file_bytes_count = 0;  // bytes of the batch in file_bytes

// Bytes [from, from + length) of the batch into to; fewer if the file ends
// sooner (a file cut while it is decoded).
uint32_t read_batch_bytes(const SyncBatch& b, uint32_t from, uint32_t length, uint8_t* to) {
    uint32_t got = 0;
    while (got < length) {
        ssize_t k = pread(b.fd, to + got, length - got, b.offset + from + got);
        after_file_read();
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<uint32_t>(k);
    }
    return got;
}

inline uint32_t bits_used(uint8_t mask) { return mask ? 7 - static_cast<uint32_t>(__builtin_ctz(mask)) : 8; }

// The reader's bit in the batch, its copy starting at byte base.
inline uint32_t reader_bit(uint32_t base) { return (base + ctx.input_pos) * 8 + bits_used(ctx.bit_mask); }

// The point a mark's bit stands for (never a fresh byte: bits of it used);
// whether its byte is stuffed is the caller's to say.
TruePoint point_at(uint32_t bit) {
    TruePoint p{};
    p.pos = (bit - 1) / 8;
    const uint32_t left = 8 - (bit - 8 * p.pos);
    p.mask = static_cast<uint8_t>(left ? 1u << (left - 1) : 0);
    return p;
}

// Whether the byte of the batch at the bit's point is the 00 of a stuffed
// FF 00, by the bytes this thread read last (which hold it and the byte
// before it: the point lies past the start of what was read).
uint8_t stuffed_at(uint32_t bit) {
    const uint32_t pos = (bit - 1) / 8;
    if (pos <= file_bytes_from || pos >= file_bytes_from + file_bytes_count) return 0;
    return file_bytes[pos - file_bytes_from] == 0x00 && file_bytes[pos - 1 - file_bytes_from] == 0xFF;
}

// The reader on a copy of bytes [from.pos, end) of the batch, at from;
// returns where the copy ends (sooner than end if the file was cut).
uint32_t read_copy(const SyncBatch& b, const TruePoint& from, uint32_t end) {
    if (chunk_copy.empty()) {
        chunk_copy.resize(kMaxCopy);
        file_bytes.resize(kMaxCopy);
    }
    const uint32_t length = read_batch_bytes(b, from.pos, end - from.pos, file_bytes.data());
    file_bytes_from = from.pos;
    file_bytes_count = length;
    std::memcpy(chunk_copy.data(), file_bytes.data(), length);
    if (from.stuffed) chunk_copy[0] = 0xFF;
    ctx.input_buffer = chunk_copy.data();
    ctx.input_pos = 0;
    ctx.input_end = static_cast<uint16_t>(length);
    ctx.input_eof = 1;  // the copy ends: going on reports the end
    ctx.bit_mask = from.mask;
    clear_error();
    ctx.image_done = 0;
    return from.pos + length;
}

void note(Mark* mark, uint32_t bit, uint32_t mcu) {
    mark->bit = bit;
    mark->mcu = mcu;
    std::memcpy(mark->dc, ctx.dc_pred, sizeof mark->dc);
}

// Where the chunk's bytes, copied, end: a few kilobytes into the next chunk.
uint32_t copy_end(const SyncBatch& b, uint32_t index) {
    const Chunk& c = b.chunks[index];
    uint32_t end = index + 1 == b.count ? c.end : (c.end + b.sync_bytes < b.n ? c.end + b.sync_bytes : b.n);
    return end - c.start > kMaxCopy ? c.start + kMaxCopy : end;  // a long run of 0xFF (not data)
}

// The decoding of the first two rounds: the bits only.
void decode_bits_only(uint64_t decode_number) {
    use_snapshot(decode_number);
    for (ComponentSpec& component : ctx.components) {
        component.transform_component = 0;
        component.coefficients_unread = 1;
    }
}

// The first round: chunk index decoded from its guess through its head, for
// the head's marks. The first chunk of the batch starts at a true point.
void find_head(void* arg, uint32_t index) {
    const SyncBatch& b = *static_cast<const SyncBatch*>(arg);
    Chunk& c = b.chunks[index];
    decode_bits_only(b.decode_number);
    Mark* head = b.marks + static_cast<size_t>(kMaxMarks) * index;
    c.head_count = 0;
    c.broken = 0;
    c.met = 0;
    std::memset(ctx.dc_pred, 0, sizeof ctx.dc_pred);
    uint32_t end = copy_end(b, index);
    if (index == 0) {
        TruePoint start = b.first;
        start.pos = c.start;
        end = read_copy(b, start, end);
        note(&head[c.head_count++], reader_bit(c.start), 0);
    } else {
        TruePoint guess{};
        guess.pos = c.start;
        guess.mask = 0x80;
        end = read_copy(b, guess, end);
        if (end == c.start) {  // the file was cut
            c.broken = 1;
            return;
        }
        examine_new_byte();  // never 0xFF: the chunk was started where none is
    }
    const uint32_t head_end = (c.start + b.sync_bytes) * 8;
    for (uint32_t mcu = 0;; ++mcu) {
        const uint32_t bit = reader_bit(c.start);
        if (bit >= head_end || bit >= end * 8) {
            note(&c.resume, bit, mcu);
            c.resume_stuffed = stuffed_at(bit);
            // A fresh byte (the reader stopped at a marker) is no point to go on from.
            if (ctx.bit_mask == 0x80 || bit >= end * 8) c.broken = 1;
            return;
        }
        if (index != 0 && ctx.bit_mask != 0x80 && c.head_count < kMaxMarks) note(&head[c.head_count++], bit, mcu);
        decode_mcu();
        if (error_state.flag) {
            if (index == 0) {
                c.broken = 1;
                return;
            }
            // The guess's: nothing before it can be the true decoding's.
            clear_error();
            c.head_count = 0;
        }
    }
}

// The second round: chunk index on from its head, through the rest of it and
// into the next chunk, until it meets a mark of the next chunk's head.
void find_meeting(void* arg, uint32_t index) {
    const SyncBatch& b = *static_cast<const SyncBatch*>(arg);
    Chunk& c = b.chunks[index];
    if (c.broken) return;
    decode_bits_only(b.decode_number);
    const Mark* next_head = b.marks + static_cast<size_t>(kMaxMarks) * (index + 1);
    const uint32_t next_count = b.chunks[index + 1].head_count;
    TruePoint from = point_at(c.resume.bit);
    from.stuffed = c.resume_stuffed;
    const uint32_t end = read_copy(b, from, copy_end(b, index));
    std::memcpy(ctx.dc_pred, c.resume.dc, sizeof ctx.dc_pred);
    const uint32_t tail_start = c.end * 8;
    uint32_t j = 0;
    for (uint32_t mcu = c.resume.mcu;; ++mcu) {
        const uint32_t bit = reader_bit(from.pos);
        if (bit >= end * 8) return;
        if (bit >= tail_start) {
            while (j < next_count && next_head[j].bit < bit) ++j;
            if (j == next_count) return;  // past the next chunk's marks
            if (next_head[j].bit == bit) {
                note(&c.meet, bit, mcu);
                c.meet_stuffed = stuffed_at(bit);
                c.meet_head = j;
                c.met = 1;
                return;
            }
        }
        decode_mcu();
        if (error_state.flag) {
            // In the next chunk's head, an error only ends the search;
            // before it, it is the true decoding's if any.
            if (bit < tail_start) c.broken = 1;
            return;
        }
    }
}

// The second round: a joined chunk from its verified start into the bitmap.
void decode_chunk(void* arg, uint32_t index) {
    const SyncBatch& b = *static_cast<const SyncBatch*>(arg);
    Chunk& c = b.chunks[index];
    use_snapshot(b.decode_number);
    for (int i = 0; i < kMaxComponents; ++i) {
        ctx.components[i].transform_component = snapshot.components[i].transform_component;
        ctx.components[i].coefficients_unread = snapshot.components[i].coefficients_unread;
    }
    const uint32_t to_pos = (c.to_bit - 1) / 8;
    // A few bytes more, so that the word-at-a-time reader keeps going to the end.
    read_copy(b, c.from, to_pos + 9 < b.n ? to_pos + 9 : b.n);
    std::memcpy(ctx.dc_pred, c.from.dc, sizeof ctx.dc_pred);
    place_output(b.grid, c.from.mcu);
    const int result = continue_mcus(static_cast<int32_t>(c.mcus));
    c.ok = result == 0 && !error_state.flag && !ctx.image_done && reader_bit(c.from.pos) == c.to_bit;
}

// Follows the true decoding through the batch's chunks from its first;
// returns how many are joined (each knows its verified start and its MCUs).
uint32_t join_chunks(SyncBatch& b, uint32_t mcus_left) {
    TruePoint at = b.first;
    const Mark* at_mark = b.marks;  // the first chunk's start
    uint32_t joined = 0;
    for (uint32_t c = 0; c + 1 < b.count; ++c) {
        Chunk& chunk = b.chunks[c];
        if (chunk.broken || !chunk.met) break;
        const Mark& meet = chunk.meet;
        chunk.from = at;
        chunk.mcus = meet.mcu - at_mark->mcu;
        chunk.to_bit = meet.bit;
        if (chunk.mcus >= mcus_left) break;  // the end of the scan is the sequential decoder's
        if ((meet.bit - 1) / 8 + 9 - at.pos > kMaxCopy) break;
        mcus_left -= chunk.mcus;
        TruePoint next = point_at(meet.bit);
        next.stuffed = chunk.meet_stuffed;
        next.mcu = at.mcu + chunk.mcus;
        for (int k = 0; k < kMaxComponents; ++k)
            next.dc[k] = static_cast<int16_t>(at.dc[k] + meet.dc[k] - at_mark->dc[k]);
        chunk.to = next;
        at = next;
        at_mark = b.marks + static_cast<size_t>(kMaxMarks) * (c + 1) + chunk.meet_head;
        ++joined;
    }
    return joined;
}

// The first byte of the batch from p (1 or more) on that is no 0xFF and
// follows none, or n; read from the file a few bytes at a time.
uint32_t clear_byte_from(const SyncBatch& b, uint32_t p) {
    uint8_t window[64];
    while (p < b.n) {
        const uint32_t got = read_batch_bytes(b, p - 1, std::min<uint32_t>(sizeof window, b.n - (p - 1)), window);
        if (got < 2) break;
        for (uint32_t i = 1; i < got; ++i)
            if (window[i] != 0xFF && window[i - 1] != 0xFF) return p - 1 + i;
        p += got - 1;
    }
    return b.n;
}

// A chunk and the next one's head fit a copy.
uint32_t sync_chunk_bytes() {
    constexpr uint32_t kLargest = kMaxCopy - kMaxSyncBytes - 64;
    return std::clamp(ctx.options.tuning.chunk_bytes, 16u, kLargest);
}

// Chunk starts: near every chunk_bytes, on a byte that is no 0xFF and follows
// none, so that a guess never starts inside a stuffed pair or a marker.
uint32_t cut_chunks(const SyncBatch& b, uint32_t sync_bytes, std::vector<Chunk>& chunks) {
    const uint32_t n = b.n;
    chunks.clear();
    Chunk first{};
    chunks.push_back(first);
    const uint32_t chunk_bytes = sync_chunk_bytes();
    for (uint32_t p = chunk_bytes;; p += chunk_bytes) {
        const uint32_t least = chunks.back().start + 2 * sync_bytes + 1;
        if (p < least) p = least;
        if (p >= n) break;
        p = clear_byte_from(b, p);
        if (p + sync_bytes >= n) break;
        chunks.back().end = p;
        Chunk c{};
        c.start = p;
        chunks.push_back(c);
    }
    chunks.back().end = n;
    return static_cast<uint32_t>(chunks.size());
}

}  // namespace


uint32_t chunks_from_workers() { return chunks_done; }

uint32_t decode_scan_in_parallel(uint32_t mcus) {
    SyncBatch b{};
    // The bits are decoded twice, so a machine of two processors gains next
    // to nothing.
    const int workers = ctx.restart_interval == 0 && resolved_threads() > 2 ? workers_for_scan(&b.grid) : 0;
    if (workers == 0) return 0;
    const int64_t scan_start = input_offset();
    const int64_t scan_bytes = scan_bytes_left(scan_start);
    const uint32_t sync_bytes = sync_chunk_bytes() / 3 < kMaxSyncBytes ? sync_chunk_bytes() / 3 : kMaxSyncBytes;
    if (scan_bytes < 2 * static_cast<int64_t>(sync_chunk_bytes())) return 0;

    // A scan of up to 4 MB is one batch, so that no round waits for the
    // batch before it to be checked; longer ones go 2 MB at a time, which
    // bounds the chunks and their marks (4 KB a chunk) that a batch holds.
    const uint32_t sync_batch = scan_bytes <= kOneSyncBatchBytes ? kOneSyncBatchBytes : kSyncBatchBytes;
    const uint32_t batch_limit = batch_bytes() < sync_batch ? batch_bytes() : sync_batch;
    std::vector<Chunk> chunks;
    std::vector<Mark> marks;
    b.fd = fileno(ctx.input_file);
    b.sync_bytes = sync_bytes;
    snapshot = ctx;
    b.decode_number = ++decode_number;

    // The reader stands at the scan's first byte, examined (start_interval).
    TruePoint at{};
    at.mask = ctx.bit_mask;
    at.stuffed = current_byte() == 0xFF;
    std::memcpy(at.dc, ctx.dc_pred, sizeof at.dc);
    int64_t batch_start = scan_start;  // the file offset of at's byte is batch_start + at.pos
    uint32_t done = 0;  // MCUs
    for (;;) {
        batch_start += at.pos;
        at.pos = 0;
        const int64_t left = scan_bytes - (batch_start - scan_start);
        if (left <= 0) break;
        b.offset = batch_start;
        b.n = left < batch_limit ? static_cast<uint32_t>(left) : batch_limit;
        b.count = cut_chunks(b, sync_bytes, chunks);
        if (b.count < 2) break;
        b.chunks = chunks.data();
        marks.resize(static_cast<size_t>(kMaxMarks) * b.count);
        b.marks = marks.data();
        b.first = at;

        pool_start(find_head, &b, b.count, workers);
        for (uint32_t c = 0; c < b.count; ++c) pool_wait(c);
        pool_finish();
        pool_start(find_meeting, &b, b.count - 1, workers);
        for (uint32_t c = 0; c + 1 < b.count; ++c) pool_wait(c);
        pool_finish();
        const uint32_t joined = join_chunks(b, mcus - done);
        if (joined == 0) break;

        pool_start(decode_chunk, &b, joined, workers);
        bool failed = false;
        for (uint32_t c = 0; c < joined; ++c) {
            pool_wait(c);
            if (failed) continue;
            const Chunk& chunk = b.chunks[c];
            if (!chunk.ok) {
                failed = true;
                pool_cancel();
                continue;
            }
            for (uint32_t m = 0; m < chunk.mcus; ++m)
                advance_output(b.grid.mcu_width, b.grid.mcu_height);
            done += chunk.mcus;
            at = chunk.to;
            ++chunks_done;
            if (error_state.flag) {  // the caller stopped the decode in a progress call
                failed = true;
                pool_cancel();
            }
        }
        pool_finish();
        // The batch's last chunk starts the next batch.
        if (failed || joined + 1 < b.count) break;
    }
    if (done == 0) return 0;
    // A regular file seeks to any offset inside it.
    seek_input(batch_start + at.pos);
    ctx.bit_mask = at.mask;
    if (at.stuffed && ctx.input_pos < ctx.input_end) ctx.input_buffer[ctx.input_pos] = 0xFF;
    std::memcpy(ctx.dc_pred, at.dc, sizeof ctx.dc_pred);
    return done;
}
