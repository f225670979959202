// The decoder's entry and its sequencer: decode_jpeg_file is the one place
// that sets the order of a decode. SOI and the tables in front of the frame
// (read_stream), the frame header and its geometry (read_frame_header), the
// block buffer (alloc_mcu_blocks), the bitmap (setup_output), then the scans,
// each one restart interval at a time, and the tables between them up to EOI
// (read_frame, decode_scan). A frame whose scans do not give the output
// routines their MCUs one by one goes through the coefficient store from its
// first scan and is output from it at EOI. Every stage returns here; none
// calls the next.
// Any failure leaves its message in error_text and travels back as -1;
// nothing of a partly decoded picture is returned.
#include "decoder/decoder.h"

#include "blocks/coefficient_store.h"
#include "blocks/entropy.h"
#include "blocks/mcu.h"
#include "blocks/parallel.h"
#include "output/bitmap.h"
#include "platform/memory.h"
#include "stream/byte_input.h"
#include "stream/context.h"
#include "core/errors.h"
#include "core/forms.h"
#include "stream/frame.h"
#include "stream/markers.h"

constinit thread_local DecodeContext ctx [[gnu::tls_model("local-exec")]]{};

namespace {

// The stages of the walk through the file; each returns 0 or -1.
int read_stream();  // SOI, then the segments up to SOF0
int read_frame();   // with the bitmap locked: scans and segments up to EOI
int decode_scan();  // the scan header, then the scan interval by interval

void start_call(const char* path, const DecodeOptions& options) {
    ctx.options = options;
    start_messages(path);
    ctx.output_image = 0;  // an earlier image belongs to the caller
}

// Opens the file and makes the first fill of the input buffer; 0 or -1.
int open_input(const char* path) {
    ctx.input_file = open_input_file(path);
    if (!ctx.input_file) {
        error_cannot_open();
        return -1;
    }
    // The refills stay 1000 bytes; a larger stdio buffer only makes fewer
    // system calls behind them. The file is closed before the decode returns.
    static char stdio_buffer[64 * 1024];
    std::setvbuf(ctx.input_file, stdio_buffer, _IOFBF, sizeof stdio_buffer);
    if (alloc_input_buffer() != 0) {
        std::fclose(ctx.input_file);
        ctx.input_file = nullptr;
        return -1;
    }
    start_input();
    return 0;
}

void close_input() {
    std::fclose(ctx.input_file);
    ctx.input_file = nullptr;
}

// The marker in front of interval i (i >= 1) is RST((i - 1) mod 8).
int expect_restart_marker(uint32_t i) {
    uint8_t m = next_marker();
    if (m == 0) return -1;  // end of input: its message stands
    uint8_t expected = static_cast<uint8_t>(0xD0 + (i - 1) % 8);
    if (m != expected) {
        error_rst_mismatch(expected, m);
        return -1;
    }
    return 0;
}

}  // namespace

SizeMode size_mode_of(uint8_t half) {
    if (half == 0) return SizeMode::full;
    return half < 128 ? SizeMode::half : SizeMode::automatic;
}

namespace {

HGLOBAL decode_with_forms(const char* path, const DecodeOptions& options);

}  // namespace

// The forms asked for hold for this decode only: the stages' own tests choose
// theirs apart from it.
HGLOBAL decode_jpeg_file(const char* path, const DecodeOptions& options) {
    const bool forms_before = plain_forms_only;
    use_plain_forms(options.plain_forms);
    HGLOBAL image = decode_with_forms(path, options);
    use_plain_forms(forms_before);
    return image;
}

namespace {

HGLOBAL decode_with_forms(const char* path, const DecodeOptions& options) {
    start_call(path, options);
    forget_worker_counts();
    set_fast_entropy(options.tuning.word_reader);
    if (open_input(path) == 0) {
        int result = read_stream();
        if (result == 0) result = read_frame_header();
        if (result == 0) result = alloc_mcu_blocks();
        if (result == 0) result = setup_output();
        if (result == 0) result = read_frame();
        close_input();
        // The result alone decides: EOI as the file's last byte reports the
        // end of the file on the way and still succeeds.
        if (result == 0) return ctx.output_image;
    }
    if (ctx.output_image) {
        GlobalFree(ctx.output_image);
        ctx.output_image = 0;
    }
    return 0;
}

int read_stream() {
    ctx.image_done = 0;
    if (next_marker() != 0xD8) {
        if (!input_stopped()) error_not_jpeg();  // a caller's stop keeps its message
        return -1;
    }
    ctx.restart_interval = 0;
    ctx.saw_jfif = ctx.saw_adobe = ctx.adobe_transform = 0;
    for (;;) {
        uint8_t m = next_marker();
        switch (m) {
            case 0xD9:
                // An image ends before any frame: say so rather than leave an
                // earlier file's message standing.
                error_no_image();
                return -1;
            case 0:
                return -1;
            case 0xC0:
                return 0;  // the frame header follows
            case 0xC8:
                break;  // JPG: nothing to read
            default:
                if (handle_marker(m) != 0) return -1;
        }
    }
}

int read_frame() {
    ctx.pixel_origin = lock_output_image(ctx.output_image, 0, 0);
    ctx.scans_seen = 0;
    int result = -1;
    for (;;) {
        uint8_t m = next_marker();
        if (m == 0xD9) {
            // A picture decoded through the coefficient store is output now.
            result = ctx.store_handle ? finish_coefficient_store() : 0;
            break;
        }
        if (m == 0) break;
        if (m == 0xDA) {
            if (decode_scan() != 0) break;
        } else if (handle_marker(m) != 0) {
            break;
        }
    }
    release_coefficient_store();
    unlock_output_image(ctx.output_image);
    ctx.pixel_origin = nullptr;
    return result;
}

// A scan's MCUs one restart interval at a time, through decode (count).
int run_intervals(uint32_t mcus, int (*decode)(int32_t count)) {
    if (ctx.restart_interval == 0) {
        if (decode != decode_mcus) return decode(static_cast<int32_t>(mcus));
        // The MCUs done on the workers (straight into the bitmap only).
        start_interval();
        uint32_t first = decode_scan_in_parallel(mcus);
        if (error_state.flag) return -1;  // stopped in a progress call
        return continue_mcus(static_cast<int32_t>(mcus - first));
    }

    uint32_t intervals = mcus / ctx.restart_interval;
    uint32_t rest = mcus % ctx.restart_interval;
    // The intervals done on the workers (straight into the bitmap only); the
    // reader stands after the marker in front of interval `first`.
    uint32_t first = decode == decode_mcus ? decode_intervals_in_parallel(intervals + (rest != 0)) : 0;
    if (error_state.flag) return -1;  // stopped in a progress call
    for (uint32_t i = first; i < intervals; ++i) {
        if (i > first && expect_restart_marker(i) != 0) return -1;
        if (decode(ctx.restart_interval) != 0) return -1;
        if (ctx.image_done) return 0;
    }
    if (rest == 0) return 0;
    if (intervals > first && expect_restart_marker(intervals) != 0) return -1;
    return decode(static_cast<int32_t>(rest));
}

// The first scan decides the road: a scan that gives the output routines
// their MCUs is decoded straight into the bitmap, anything else goes to the
// coefficient store, whose picture is output at EOI. A later scan on the
// straight road is decoded as the first was, into a picture already
// finished; one that carries only some components carries them a second
// time.
int decode_scan() {
    if (read_scan_header() != 0) return -1;
    const bool first = ctx.scans_seen == 0;
    ctx.scans_seen = 1;
    if (first && !(ctx.direct_mcu && scan_carries_frame_in_order()) && start_coefficient_store() != 0) return -1;
    if (ctx.store_handle) {
        uint32_t mcus = 0;
        if (start_stored_scan(&mcus) != 0) return -1;
        return run_intervals(mcus, decode_mcus_into_store);
    }
    if (!scan_carries_frame_in_order()) {
        error_component_twice();
        return -1;
    }
    return run_intervals(ctx.mcu_count, decode_mcus);
}

}  // namespace

HGLOBAL image_being_decoded() { return ctx.pixel_origin ? ctx.output_image : 0; }

const char* decoder_error_text() { return error_state.text; }
uint16_t decoded_width() { return ctx.output_width; }
uint16_t decoded_height() { return ctx.output_height; }
const char* decoded_layout_name() {
    return ctx.layout >= 0 && ctx.layout < kLayoutCount ? kLayoutNames[static_cast<int>(ctx.layout)] : "";
}
bool decoded_half_size() { return ctx.half_size != 0; }
