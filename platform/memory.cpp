// Handle tables for the local and global heaps. A handle is an index + 1 into
// its table; freed slots are reused. Lock counts are kept so that tests can see
// unbalanced locking, but blocks stay where they are.
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace {

struct Block {
    unsigned char* data = nullptr;
    size_t size = 0;
    int locks = 0;
    bool used = false;
};

std::vector<Block> local_table;
std::vector<Block> global_table;
int allocations_until_failure = 0;

// A local heap lives in one 64 KB segment beside its own bookkeeping, so the
// largest block it can give is a little under 64 KB.
constexpr size_t kLocalBlockLimit = kLargestLocalBlock;

// True when the allocation being made is the one a test asked to fail.
bool injected_failure() {
    if (allocations_until_failure <= 0) return false;
    return --allocations_until_failure == 0;
}

size_t new_slot(std::vector<Block>& table, size_t limit) {
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i].used) return i;
    if (table.size() >= limit) return limit;
    table.emplace_back();
    return table.size() - 1;
}

Block* find(std::vector<Block>& table, uint32_t handle) {
    if (handle == 0 || handle > table.size()) return nullptr;
    Block& b = table[handle - 1];
    return b.used ? &b : nullptr;
}

// A big block (the bitmap of a big picture) is asked to live in 2 MB pages
// where the system has them, so that writing it first costs a few page
// faults instead of thousands. Only whole pages inside the block are
// advised; the advice is a hint and may be ignored.
void prefer_huge_pages(unsigned char* data, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (bytes < 4 * kHugePage) return;
    uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
#if defined(MADV_HUGEPAGE)
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)first;
    (void)end;
#endif
}

// The failure injection has been consulted by the caller.
uint32_t allocate_counted(std::vector<Block>& table, size_t limit, uint16_t flags, size_t bytes) {
    size_t slot = new_slot(table, limit);
    if (slot == limit) return 0;
    unsigned char* data = nullptr;
    if (bytes > 0) {
        data = static_cast<unsigned char*>((flags & LMEM_ZEROINIT) ? std::calloc(bytes, 1)
                                                                   : std::malloc(bytes));
        if (!data) return 0;
        prefer_huge_pages(data, bytes);
    }
    table[slot] = Block{data, bytes, 0, true};
    return static_cast<uint32_t>(slot + 1);
}

uint32_t release(std::vector<Block>& table, uint32_t handle) {
    Block* b = find(table, handle);
    if (!b) return handle;
    std::free(b->data);
    *b = Block{};
    return 0;
}

int count_live(const std::vector<Block>& table) {
    int n = 0;
    for (const Block& b : table) n += b.used;
    return n;
}

}  // namespace

HLOCAL LocalAlloc(uint16_t flags, uint16_t bytes) {
    if (injected_failure() || bytes > kLocalBlockLimit) return 0;
    return static_cast<HLOCAL>(allocate_counted(local_table, 0xFFFF, flags, bytes));
}

HLOCAL LocalReAlloc(HLOCAL block, uint16_t bytes, uint16_t flags) {
    Block* b = find(local_table, block);
    if (!b) return 0;
    if (injected_failure() || bytes > kLocalBlockLimit) return 0;
    if (bytes == 0) {
        std::free(b->data);
        b->data = nullptr;
        b->size = 0;
        return block;
    }
    auto* data = static_cast<unsigned char*>(std::realloc(b->data, bytes));
    if (!data) return 0;
    if ((flags & LMEM_ZEROINIT) && bytes > b->size) std::memset(data + b->size, 0, bytes - b->size);
    b->data = data;
    b->size = bytes;
    return block;
}

void* LocalLock(HLOCAL block) {
    Block* b = find(local_table, block);
    if (!b || !b->data) return nullptr;
    ++b->locks;
    return b->data;
}

bool LocalUnlock(HLOCAL block) {
    Block* b = find(local_table, block);
    if (!b || b->locks == 0) return false;
    return --b->locks > 0;
}

HLOCAL LocalFree(HLOCAL block) { return static_cast<HLOCAL>(release(local_table, block)); }

uint16_t LocalSize(HLOCAL block) {
    Block* b = find(local_table, block);
    return b ? static_cast<uint16_t>(b->size) : 0;
}

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes) {
    if (injected_failure()) return 0;
    return allocate_counted(global_table, 0xFFFFFFFEu, flags, bytes);
}

void* GlobalLock(HGLOBAL block) {
    Block* b = find(global_table, block);
    if (!b || !b->data) return nullptr;
    ++b->locks;
    return b->data;
}

bool GlobalUnlock(HGLOBAL block) {
    Block* b = find(global_table, block);
    if (!b || b->locks == 0) return false;
    return --b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL block) { return release(global_table, block); }

uint32_t GlobalSize(HGLOBAL block) {
    Block* b = find(global_table, block);
    return b ? static_cast<uint32_t>(b->size) : 0;
}

void fail_allocation(int n) { allocations_until_failure = n; }
int live_local_blocks() { return count_live(local_table); }
int live_global_blocks() { return count_live(global_table); }
