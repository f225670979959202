// Handle types shared by the decoder, the memory blocks and the window layer.
#pragma once
#include <cstdint>

struct WindowRecord;                 // defined by the window layer
using HWND = WindowRecord*;          // 0 = no window

using HLOCAL = uint16_t;             // local-memory handle, 0 = none
using HGLOBAL = uint32_t;            // global-memory handle, 0 = none
