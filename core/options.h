// The options of a decode, one record that decode_jpeg_file takes
// (decoder/decoder.h) and every stage reads what it needs of.
#pragma once
#include <cstdint>

// Each returns false to stop the decode.
using RowsCallback = bool (*)(void* context, int row_index, int total_rows);
using ReadingCallback = bool (*)(void* context);
// position: the input's offset; size: the file's length, or 0 when the
// input is not a regular file (a pipe has no share to show).
using ScanReadingCallback = bool (*)(void* context, int64_t position, int64_t size);

enum class SizeMode : uint8_t {
    full,
    half,
    automatic,  // halve pictures wider than 1100 or higher than 900 pixels
};

// Knobs for the tests and fuzzers, which drive the workers on small pictures
// and compare the readers; the defaults are the program's.
struct DecodeTuning {
    bool word_reader = true;               // false: the bitwise bit reader alone
    uint32_t min_parallel_blocks = 20000;  // the least picture, in blocks, worth the workers
    uint32_t batch_bytes = 4u << 20;       // bytes of the file read at a time for the workers
    uint32_t chunk_bytes = 16u << 10;      // a chunk of a scan without restart markers
    // Called after every read of the file, on the thread that made it (the
    // workers' too), so that a test can change the file between two reads.
    void (*after_read)(void* context) = nullptr;
    void* after_read_context = nullptr;
    // The least time between two calls of scan_reading; 0: after every row.
    uint32_t scan_reading_ms = 10;
};

struct DecodeOptions {
    bool grey = false;  // show colour pictures in grey
    SizeMode size = SizeMode::automatic;
    // 0: as many as the processors this process may run on; 1: the caller's
    // thread alone. Large pictures are decoded on the others (restart
    // intervals, or chunks of a scan without them); the result is the same
    // either way.
    int threads = 0;
    // All three called on the caller's thread, with progress_context; any
    // one returning false stops the decode, which then fails with no picture.
    // rows: after every MCU row but the last, with the output row counter
    // after the row (the stored row of the next MCU row's bottom line) and
    // the output height. reading: now and then while the file is read, so
    // that the caller can answer its user during long stretches with no row
    // finished: after every 256 fills of the input buffer and, for a pipe,
    // FIFO or device, every 50 ms that it keeps the reader waiting (such an
    // input is then opened without waiting for a FIFO's writer).
    // scan_reading, in the extended mode only: while the scans of a frame
    // that is output at EOI (progressive, arithmetic-coded, split into
    // several scans) are read, after a row of a scan's MCUs: the frame's
    // first row, then each row that ends tuning.scan_reading_ms or more
    // after the last call. No row is output before EOI, so this is what
    // keeps the caller answering meanwhile and shows how far the file is.
    RowsCallback rows = nullptr;
    ReadingCallback reading = nullptr;
    ScanReadingCallback scan_reading = nullptr;
    void* progress_context = nullptr;
    // Every kind of JPEG a person meets, not the baseline files alone:
    // progressive, arithmetic-coded and extended 8-bit frames, four-component
    // (CMYK and YCCK) files, a height given by a DNL marker, and the Exif
    // orientation applied to the picture. Off, the decoder takes baseline
    // files only, and refuses the rest as it always has.
    bool extended = false;
    bool plain_forms = false;  // the plain forms of every routine that has a vector form
    DecodeTuning tuning{};
};
