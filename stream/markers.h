// Marker dispatch and the table segments (stream/markers.cpp), and the
// decoder's one allocator of its variable-size blocks.
#pragma once
#include <cstdint>
#include "platform/handles.h"

// The segments that may stand before and after the frame header; any other
// code is reported as misplaced. 0 or -1.
int handle_marker(uint8_t code);

// Resizes (or allocates) a moveable, zero-filled local block through its
// handle variable and returns it locked; nullptr when memory is short.
void* grow_local_block(HLOCAL* handle, uint16_t size);
