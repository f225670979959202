// Heights given by a DNL segment (stream/number_of_lines.cpp), which the
// extended mode takes for a frame whose header says 0 lines.
#pragma once
#include <cstdint>

// With the reader behind the frame header: the number of lines of the DNL
// segment that ends the frame's first scan, the reader put back where it
// stood. 0 when the input cannot seek (a pipe), when no DNL segment ends the
// first scan, or when the segment says 0 lines.
uint16_t lines_from_dnl();
// Reads the DNL segment after its marker, where the decode meets it (right
// after the first scan); 0 or -1.
int read_dnl();
