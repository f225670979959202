// The decoder's messages (core/errors.cpp): one error flag and one text per
// decode, the last message written being the one the user sees. Each builder
// sets the flag and writes one of the decoder's messages; every stage
// reports through them, and only this file writes the record.
#pragma once
#include <cstdint>

// Room for any message with the longest path of this platform.
constexpr int kErrorTextSize = 4096 + 128;

struct ErrorState {
    int16_t flag;  // 0, or -1 once a failure has been reported
    char text[kErrorTextSize];
    const char* file_name;  // the path as given, for the messages
};
// One for each thread: the workers keep their own.
extern thread_local constinit ErrorState error_state [[gnu::tls_model("local-exec")]];

// A decode's start: the name its messages carry, and no error yet.
void start_messages(const char* file_name);
// The flag alone cleared, the text kept (a worker's fresh start on a stretch).
void clear_error();

void error_cannot_open();
void error_not_jpeg();
void error_bad_marker(uint8_t code);
void error_rst_mismatch(uint8_t expected, uint8_t found);
void error_unexpected_eof();
void error_no_memory();
void error_video_format();
void error_scan_component();
void error_no_image();
void error_bad_table();
void error_too_big();
void error_missing_component();
void error_component_twice();
void error_bad_data();
void error_stopped();
// The kinds the extended mode refuses, each named in its message.
void error_precision_refused(uint8_t bits);
void error_lossless_refused();
void error_hierarchical_refused();
void error_jpeg_ls_refused();
