// The bytes the process's heap holds, from glibc's own figures: a test of
// memory that counts handles alone does not see a free that returns the
// handle and keeps the data. Header only, so that the tests of the memory
// layer, which link nothing else, can have it too.
#pragma once
#include <malloc.h>

#include <cstddef>
#include <cstdlib>

// In the heap's arenas, and in blocks mapped on their own (large ones, such
// as a bitmap).
inline size_t heap_bytes_held() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Whether those figures see this process's allocations. Under the sanitizers
// the heap is theirs and the figures stand still; LeakSanitizer catches a
// block that is never freed there.
inline bool heap_figures_follow_malloc() {
    constexpr size_t kProbe = 1 << 20;
    static void* volatile probe;  // kept where the compiler cannot drop the allocation
    const size_t before = heap_bytes_held();
    probe = std::malloc(kProbe);
    const size_t during = heap_bytes_held();
    std::free(probe);
    return during >= before + kProbe;
}
