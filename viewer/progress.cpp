// The decoder calls report_progress after each row of MCUs, through
// decoder_progress. It writes the share done into the
// title every 64 rows (the title is slow to redraw), then lets every waiting
// message through, so the window keeps answering while a picture decodes on
// this one thread. While the decoder reads a long stretch with no row done
// (bytes before a marker, a pipe that is slow to fill) it calls
// decoder_reading now and then, which lets the messages through alone.
//
// In the extended mode a progressive or arithmetic-coded picture is output
// only at its end, after its scans have been read into the decoder's store,
// which takes most of the time: meanwhile decoder_scan_reading shows the
// share of the file read, in the same title form, and lets the messages
// through. The rows' share that follows is shown once it passes the share
// read, so that the title never goes back.
#include <cstdio>
#include <string>

#include "decoder/decoder.h"
#include "viewer/viewer.h"

namespace {

constexpr int16_t kTitleEveryRows = 64;

void pump_messages() {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

void show_percent(HWND window, int percent) {
    const std::string title = progress_title(viewer.file_name, viewer.file_ext, percent, Controls::stand_in);
    std::snprintf(viewer.title_text, sizeof viewer.title_text, "%s", title.c_str());
    SetWindowText(window, viewer.title_text);
}

}  // namespace

void report_progress(HWND window, int row_index, int total_rows) {
    const int16_t done = static_cast<int16_t>(total_rows - row_index);
    if (done % kTitleEveryRows == 0) {
        const int percent = static_cast<int>(done * 100.0f / static_cast<float>(total_rows));
        if (percent >= viewer.read_percent) show_percent(window, percent);
    }
    pump_messages();
}

// The decoder's callback: the window rides as its context. A window
// destroyed meanwhile ends the decode, which no one would see.
bool decoder_progress(void* window, int row_index, int total_rows) {
    HWND owner = static_cast<HWND>(window);
    report_progress(owner, row_index, total_rows);
    return IsWindow(owner);
}

bool decoder_reading(void* window) {
    pump_messages();
    return IsWindow(static_cast<HWND>(window));
}

// The title is written only when the share read reaches a whole per cent
// more than it shows; a position past the size (a file cut short while it
// is read) counts as the whole file.
bool decoder_scan_reading(void* window, int64_t position, int64_t size) {
    HWND owner = static_cast<HWND>(window);
    if (size > 0 && position > 0) {
        const auto percent = static_cast<int16_t>(position < size ? position * 100 / size : 100);
        if (percent > viewer.read_percent) {
            viewer.read_percent = percent;
            show_percent(owner, percent);
        }
    }
    pump_messages();
    return IsWindow(owner);
}
