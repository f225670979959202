// Memory blocks reached through handles, in the manner of the local and
// global heaps the viewer and decoder were designed for: a block is
// allocated, locked to get an address, unlocked, resized or freed by handle.
//
// Local blocks take 16-bit sizes and, as in a 64 KB local heap, none can be
// larger than 0xFFF0 bytes; global blocks take 32-bit sizes. Blocks never actually move, but callers must still lock them.
//
// For tests, fail_allocation(n) makes the n-th allocation from now fail
// (1 = the next one). Every LocalAlloc, LocalReAlloc and GlobalAlloc counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/handles.h"

// The largest local block there is.
constexpr uint16_t kLargestLocalBlock = 0xFFF0;

constexpr uint16_t LMEM_FIXED = 0x0000;
constexpr uint16_t LMEM_MOVEABLE = 0x0002;
constexpr uint16_t LMEM_ZEROINIT = 0x0040;
constexpr uint16_t GMEM_FIXED = 0x0000;
constexpr uint16_t GMEM_MOVEABLE = 0x0002;
constexpr uint16_t GMEM_ZEROINIT = 0x0040;

// A block of 0 bytes gets a handle but cannot be locked (LocalLock gives nullptr).
HLOCAL LocalAlloc(uint16_t flags, uint16_t bytes);
// On failure the old block is left as it was and 0 is returned.
// With LMEM_ZEROINIT the bytes added by growth are zero-filled.
HLOCAL LocalReAlloc(HLOCAL block, uint16_t bytes, uint16_t flags);
void* LocalLock(HLOCAL block);
bool LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);      // 0 on success, the handle when it was not valid
uint16_t LocalSize(HLOCAL block);

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes);
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);   // 0 on success, the handle when it was not valid
uint32_t GlobalSize(HGLOBAL block);

// Test support.
void fail_allocation(int n);         // 0 switches failing off
int live_local_blocks();
int live_global_blocks();
