// Marker dispatch and the table segments (stream/markers.cpp), which write
// the tables' record (stream/tables.h).
#pragma once
#include <cstdint>

// At SOI: no restart intervals and nothing known of the colour coding yet;
// in the extended mode the segments are read for what it shows as well.
void start_tables_at_soi(bool extended);

// The segments that may stand before and after the frame header; any other
// code is reported as misplaced. 0 or -1.
int handle_marker(uint8_t code);
