// A scan without restart markers on the worker threads (blocks/parallel.h).
//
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
#include "blocks/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "blocks/block_state.h"
#include "blocks/mcu.h"
#include "blocks/pool.h"
#include "blocks/workers.h"
#include "core/errors.h"
#include "output/output_state.h"
#include "stream/bit_reader.h"
#include "stream/byte_input.h"
#include "stream/tables.h"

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
    uint32_t chunk_bytes;  // a chunk's length, as the options ask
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
inline uint32_t reader_bit(uint32_t base) { return (base + input_state.pos) * 8 + bits_used(input_state.bit_mask); }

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
    read_from_memory(chunk_copy.data(), static_cast<uint16_t>(length), from.mask);  // going on past the copy reports the end
    clear_error();
    return from.pos + length;
}

void note(Mark* mark, uint32_t bit, uint32_t mcu) {
    mark->bit = bit;
    mark->mcu = mcu;
    std::memcpy(mark->dc, block_state.dc_pred, sizeof mark->dc);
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
    set_block_mode(BlockMode::bits);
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
    const int16_t zero[kMaxComponents] = {};
    set_predictors(zero);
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
            if (input_state.bit_mask == 0x80 || bit >= end * 8) c.broken = 1;
            return;
        }
        if (index != 0 && input_state.bit_mask != 0x80 && c.head_count < kMaxMarks) note(&head[c.head_count++], bit, mcu);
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
    set_predictors(c.resume.dc);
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
    set_block_mode(BlockMode::output);
    const uint32_t to_pos = (c.to_bit - 1) / 8;
    // A few bytes more, so that the word-at-a-time reader keeps going to the end.
    read_copy(b, c.from, to_pos + 9 < b.n ? to_pos + 9 : b.n);
    set_predictors(c.from.dc);
    place_mcu(b.grid, c.from.mcu);
    const int result = continue_mcus(static_cast<int32_t>(c.mcus));
    c.ok = result == 0 && !error_state.flag && !output_state.image_done && reader_bit(c.from.pos) == c.to_bit;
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
uint32_t sync_chunk_bytes(const DecodeOptions& options) {
    constexpr uint32_t kLargest = kMaxCopy - kMaxSyncBytes - 64;
    return std::clamp(options.tuning.chunk_bytes, 16u, kLargest);
}

// Chunk starts: near every chunk_bytes, on a byte that is no 0xFF and follows
// none, so that a guess never starts inside a stuffed pair or a marker.
uint32_t cut_chunks(const SyncBatch& b, uint32_t sync_bytes, std::vector<Chunk>& chunks) {
    const uint32_t n = b.n;
    chunks.clear();
    Chunk first{};
    chunks.push_back(first);
    for (uint32_t p = b.chunk_bytes;; p += b.chunk_bytes) {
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

uint32_t decode_scan_in_parallel(uint32_t mcus, const DecodeOptions& options) {
    SyncBatch b{};
    // The bits are decoded twice, so a machine of two processors gains next
    // to nothing.
    const int workers = table_state.restart_interval == 0 && resolved_threads(options) > 2 ? workers_for_scan(&b.grid, options) : 0;
    if (workers == 0) return 0;
    const int64_t scan_start = input_offset();
    const int64_t scan_bytes = scan_bytes_left(scan_start);
    const uint32_t chunk_bytes = sync_chunk_bytes(options);
    const uint32_t sync_bytes = chunk_bytes / 3 < kMaxSyncBytes ? chunk_bytes / 3 : kMaxSyncBytes;
    if (scan_bytes < 2 * static_cast<int64_t>(chunk_bytes)) return 0;

    // A scan of up to 4 MB is one batch, so that no round waits for the
    // batch before it to be checked; longer ones go 2 MB at a time, which
    // bounds the chunks and their marks (4 KB a chunk) that a batch holds.
    const uint32_t sync_batch = scan_bytes <= kOneSyncBatchBytes ? kOneSyncBatchBytes : kSyncBatchBytes;
    const uint32_t batch_limit = batch_bytes(options) < sync_batch ? batch_bytes(options) : sync_batch;
    std::vector<Chunk> chunks;
    std::vector<Mark> marks;
    b.fd = input_descriptor();
    b.chunk_bytes = chunk_bytes;
    b.sync_bytes = sync_bytes;
    b.decode_number = take_snapshot();

    // The reader stands at the scan's first byte, examined (start_interval).
    TruePoint at{};
    at.mask = input_state.bit_mask;
    at.stuffed = current_byte() == 0xFF;
    std::memcpy(at.dc, block_state.dc_pred, sizeof at.dc);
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
            ++worker_state.chunks_done;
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
    seek_input_bit(batch_start + at.pos, at.mask, at.stuffed);
    set_predictors(at.dc);
    return done;
}
