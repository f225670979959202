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

#include "blocks/block_state.h"
#include "blocks/coefficient_store.h"
#include "blocks/mcu.h"
#include "blocks/parallel.h"
#include "core/errors.h"
#include "core/forms.h"
#include "output/bitmap.h"
#include "output/orientation.h"
#include "stream/byte_input.h"
#include "stream/frame.h"
#include "stream/markers.h"
#include "stream/number_of_lines.h"
#include "stream/tables.h"

namespace {

// The sequencer's own record: the call's options, and how far the frame's
// scans have come.
struct CallState {
    DecodeOptions options;
    uint8_t frame_marker;  // the SOFn that read_stream met
    uint8_t scans_seen;    // scans of this frame so far
    // The Exif orientation that the finished picture takes (extended mode),
    // as the segments in front of the frame gave it; 0 or 1: as stored.
    uint8_t orientation;
};
CallState call;

// The stages of the walk through the file; each returns 0 or -1.
int read_stream();  // SOI, then the segments up to SOF0
int read_frame();   // with the bitmap locked: scans and segments up to EOI
int decode_scan();  // the scan header, then the scan interval by interval

// Every stage that keeps something from an earlier call starts afresh where
// it must; the tables stay as the last file left them.
void start_call(const char* path, const DecodeOptions& options) {
    call.options = options;
    call.orientation = 0;
    start_messages(path);
    start_output();
    forget_worker_counts();
    use_word_reader(options.tuning.word_reader);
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

HGLOBAL decode_with_forms(const char* path, const DecodeOptions& options) {
    start_call(path, options);
    InputCallers callers;
    callers.reading = options.reading;
    callers.reading_context = options.progress_context;
    callers.after_read = options.tuning.after_read;
    callers.after_read_context = options.tuning.after_read_context;
    if (open_input(path, callers) == 0) {
        int result = read_stream();
        if (result == 0) result = read_frame_header(options.grey, call.frame_marker, options.extended);
        call.orientation = options.extended ? table_state.exif_orientation : 0;
        if (result == 0) result = alloc_mcu_blocks();
        if (result == 0) set_block_mode(BlockMode::output);
        if (result == 0) result = setup_output(options.size, options.rows, options.progress_context);
        if (result == 0) result = read_frame();
        close_input();
        if (result == 0) result = orient_output_image(call.orientation);
        // The result alone decides: EOI as the file's last byte reports the
        // end of the file on the way and still succeeds.
        if (result == 0) return hand_over_output_image();
    }
    free_output_image();
    return 0;
}

}  // namespace

SizeMode size_mode_of(uint8_t half) {
    if (half == 0) return SizeMode::full;
    return half < 128 ? SizeMode::half : SizeMode::automatic;
}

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

// The frames the extended mode shows besides SOF0: extended 8-bit (SOF1),
// progressive (SOF2), and arithmetic-coded sequential and progressive (SOF9,
// SOF10). The kinds it refuses get a message naming them; the baseline
// decoder reports all of these as misplaced markers.
bool extended_frame(uint8_t m) { return m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA; }

bool refused_kind(uint8_t m) {
    switch (m) {
        case 0xC3: case 0xC7: case 0xCB: case 0xCF:
            error_lossless_refused();
            return true;
        case 0xC5: case 0xC6: case 0xCD: case 0xCE: case 0xDE:  // differential frames, DHP
            error_hierarchical_refused();
            return true;
        case 0xF7: case 0xF8:  // SOF55, LSE
            error_jpeg_ls_refused();
            return true;
        default:
            return false;
    }
}

int read_stream() {
    if (next_marker() != 0xD8) {
        if (!input_stopped()) error_not_jpeg();  // a caller's stop keeps its message
        return -1;
    }
    const bool extended = call.options.extended;
    start_tables_at_soi(extended);
    for (;;) {
        uint8_t m = next_marker();
        if (m == 0xC0 || (extended && extended_frame(m))) {
            call.frame_marker = m;
            return 0;  // the frame header follows
        }
        if (extended && refused_kind(m)) return -1;
        switch (m) {
            case 0xD9:
                // An image ends before any frame: say so rather than leave an
                // earlier file's message standing.
                error_no_image();
                return -1;
            case 0:
                return -1;
            case 0xC8:
                break;  // JPG: nothing to read
            default:
                if (handle_marker(m) != 0) return -1;
        }
    }
}

// The store's last pass: on the workers where the picture is worth them,
// the rest (or all of it) here; -1 when the caller stopped it.
int output_coefficient_store() {
    if (finish_coefficient_store() != 0) return -1;
    const uint32_t rows = stored_output_rows();
    const uint32_t done = output_store_in_parallel(call.options);
    if (done < rows && !output_state.stopped) output_stored_rows(done, rows - done);
    return output_state.stopped ? -1 : 0;
}

int read_frame() {
    lock_output();
    call.scans_seen = 0;
    int result = -1;
    // The DNL segment that gave the frame its height comes right after the
    // first scan; anywhere else it is out of place.
    bool dnl_due = false;
    for (;;) {
        uint8_t m = next_marker();
        const bool dnl = m == 0xDC && dnl_due;
        dnl_due = false;
        if (m == 0xD9) {
            // A picture decoded through the coefficient store is output now.
            result = coefficient_store_in_use() ? output_coefficient_store() : 0;
            break;
        }
        if (m == 0) break;
        if (m == 0xDA) {
            const bool first = call.scans_seen == 0;
            if (decode_scan() != 0) break;
            dnl_due = first && frame_state.lines_from_dnl;
        } else if (dnl) {
            if (read_dnl() != 0) break;
        } else if (handle_marker(m) != 0) {
            break;
        }
    }
    release_coefficient_store();
    unlock_output();
    return result;
}

// A scan's MCUs one restart interval at a time, through decode (count).
int run_intervals(uint32_t mcus, int (*decode)(int32_t count)) {
    const uint16_t interval = table_state.restart_interval;
    if (interval == 0) {
        if (decode != decode_mcus) return decode(static_cast<int32_t>(mcus));
        // The MCUs done on the workers (straight into the bitmap only).
        start_interval();
        uint32_t first = decode_scan_in_parallel(mcus, call.options);
        if (error_state.flag) return -1;  // stopped in a progress call
        return continue_mcus(static_cast<int32_t>(mcus - first));
    }

    uint32_t intervals = mcus / interval;
    uint32_t rest = mcus % interval;
    // The intervals done on the workers (straight into the bitmap only); the
    // reader stands after the marker in front of interval `first`.
    uint32_t first = decode == decode_mcus ? decode_intervals_in_parallel(intervals + (rest != 0), call.options) : 0;
    if (error_state.flag) return -1;  // stopped in a progress call
    for (uint32_t i = first; i < intervals; ++i) {
        if (i > first && expect_restart_marker(i) != 0) return -1;
        if (decode(interval) != 0) return -1;
        if (output_state.image_done) return 0;
    }
    if (rest == 0) return 0;
    if (intervals > first && expect_restart_marker(intervals) != 0) return -1;
    return decode(static_cast<int32_t>(rest));
}

// The caller hears how far the store's scans are read in the extended mode
// only: the default mode's calls are those it has always made.
ScanReadingCaller scan_reading_caller() {
    if (!call.options.extended) return {};
    return {call.options.scan_reading, call.options.progress_context, call.options.tuning.scan_reading_ms};
}

// The first scan decides the road: a scan that gives the output routines
// their MCUs (a sequential Huffman-coded frame's) is decoded straight into
// the bitmap, anything else goes to the coefficient store, whose picture is
// output at EOI. A later scan on the
// straight road is decoded as the first was, into a picture already
// finished; one that carries only some components carries them a second
// time.
int decode_scan() {
    if (read_scan_header() != 0) return -1;
    const bool first = call.scans_seen == 0;
    call.scans_seen = 1;
    // Progressive and arithmetic-coded frames always go through the store.
    const bool straight = frame_state.direct_mcu && scan_carries_frame_in_order() && !frame_state.progressive &&
                          !frame_state.arithmetic;
    if (first && !straight && start_coefficient_store(scan_reading_caller()) != 0) return -1;
    if (coefficient_store_in_use()) {
        uint32_t mcus = 0;
        if (start_stored_scan(&mcus) != 0) return -1;
        return run_intervals(mcus, decode_mcus_into_store);
    }
    if (!scan_carries_frame_in_order()) {
        error_component_twice();
        return -1;
    }
    return run_intervals(frame_state.mcu_count, decode_mcus);
}

}  // namespace

// A picture that is to be turned at the end has no final rows before it.
HGLOBAL image_being_decoded() {
    return output_state.pixel_origin && call.orientation < 2 ? output_state.output_image : 0;
}

const char* decoder_error_text() { return error_state.text; }
uint16_t decoded_width() { return output_state.output_width; }
uint16_t decoded_height() { return output_state.output_height; }
const char* decoded_layout_name() {
    const int layout = frame_state.layout;
    return layout >= 0 && layout < kLayoutCount ? kLayoutNames[layout] : "";
}
bool decoded_half_size() { return output_state.half_size != 0; }
