// The error text builders (stream/errors.cpp): each sets error_flag and
// writes one of the decoder's messages into error_text. Every stage reports
// through them.
#pragma once
#include <cstdint>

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
