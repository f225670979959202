// The decoder's entry: one call decodes one file into a new OutputImage.
// The walk is split in two: read_stream checks SOI and reads the segments in
// front of the frame header; read_frame reads the frame and everything after
// it up to EOI. Any failure leaves its message in error_text and travels up
// as -1; nothing of a partly decoded picture is returned.
#include "stream/decoder.h"

#include "platform/memory.h"
#include "stream/context.h"

DecodeContext ctx;

namespace {

void no_progress(HWND, int, int) {}
ProgressHook progress_hook = no_progress;

}  // namespace

void set_progress_hook(ProgressHook hook) { progress_hook = hook ? hook : no_progress; }

void report_progress(HWND window, int row_index, int total_rows) { progress_hook(window, row_index, total_rows); }

HGLOBAL decode_jpeg_file(HWND window, const char* path, uint8_t grey, uint8_t half) {
    ctx.owner_window = window;
    ctx.grey_requested = grey;
    ctx.half_size = half;
    ctx.error_flag = 0;
    ctx.output_image = 0;  // an earlier image belongs to the caller
    ctx.file_name = path;

    ctx.input_file = std::fopen(path, "rb");
    // The refills stay 1000 bytes; a larger stdio buffer only makes fewer
    // system calls behind them. The file is closed before this returns.
    static char stdio_buffer[64 * 1024];
    if (ctx.input_file) std::setvbuf(ctx.input_file, stdio_buffer, _IOFBF, sizeof stdio_buffer);
    if (!ctx.input_file) {
        error_cannot_open();
    } else if (alloc_input_buffer() != 0) {
        std::fclose(ctx.input_file);
    } else {
        start_input();
        int result = read_stream();
        std::fclose(ctx.input_file);
        ctx.input_file = nullptr;
        // The result alone decides: EOI as the file's last byte reports the
        // end of the file on the way and still succeeds.
        if (result == 0) return ctx.output_image;
    }
    ctx.input_file = nullptr;
    if (ctx.output_image) {
        GlobalFree(ctx.output_image);
        ctx.output_image = 0;
    }
    return 0;
}

int read_stream() {
    ctx.image_done = 0;
    if (next_marker() != 0xD8) {
        error_not_jpeg();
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
                return read_frame();
            case 0xC8:
                break;  // JPG: nothing to read
            default:
                if (handle_marker(m) != 0) return -1;
        }
    }
}

int read_frame() {
    if (read_frame_header() != 0) return -1;
    ctx.pixel_origin = lock_output_image(ctx.output_image, 0, 0);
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

const char* decoder_error_text() { return ctx.error_text; }
uint16_t decoded_width() { return ctx.image_width; }
uint16_t decoded_height() { return ctx.image_height; }
const char* decoded_layout_name() {
    return ctx.layout >= 0 && ctx.layout < kLayoutCount ? kLayoutNames[static_cast<int>(ctx.layout)] : "";
}
bool decoded_half_size() { return ctx.half_size != 0; }
