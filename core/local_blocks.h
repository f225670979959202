// The decoder's one allocator of its variable-size blocks (the input buffer,
// the Huffman tables' blocks, the comment, the MCU's blocks), all from the
// local heap and kept from one decode to the next.
#pragma once
#include <cstdint>
#include "platform/handles.h"

// Resizes (or allocates) a moveable, zero-filled local block through its
// handle variable and returns it locked; nullptr when memory is short.
void* grow_local_block(HLOCAL* handle, uint16_t size);
