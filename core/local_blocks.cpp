// grow_local_block (core/local_blocks.h): a block is resized in place of being
// freed and allocated again, so that a decode after the first finds its
// blocks where they were.
#include "core/local_blocks.h"

#include "platform/memory.h"

void* grow_local_block(HLOCAL* handle, uint16_t size) {
    if (*handle) {
        LocalUnlock(*handle);
        HLOCAL grown = LocalReAlloc(*handle, size, LMEM_MOVEABLE | LMEM_ZEROINIT);
        // A failed resize frees the old block, so nothing leaks; the next
        // request through this handle variable allocates afresh.
        if (!grown) LocalFree(*handle);
        *handle = grown;
    } else {
        *handle = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size);
    }
    if (!*handle) return nullptr;
    return LocalLock(*handle);
}
