// Marker dispatch and the table segments (stream/markers.cpp).
#pragma once
#include <cstdint>
#include "platform/handles.h"

// The segments that may stand before and after the frame header; any other
// code is reported as misplaced. 0 or -1.
int handle_marker(uint8_t code);
