// The memory layer carries the decoder's promises about its blocks: fresh
// and grown bytes read as zero, an empty block has no address, a freed block
// gives its bytes back, and a test can make exactly the n-th allocation fail.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "tests/support/heap_bytes.h"

namespace {

constexpr uint16_t kLocalFlags = LMEM_MOVEABLE | LMEM_ZEROINIT;

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

class MemoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        fail_allocation(0);
        for (HLOCAL h : locals) LocalFree(h);
        for (HGLOBAL h : globals) GlobalFree(h);
        EXPECT_EQ(live_local_blocks(), local_start);
        EXPECT_EQ(live_global_blocks(), global_start);
    }
    HLOCAL local(uint16_t bytes) {
        HLOCAL h = LocalAlloc(kLocalFlags, bytes);
        if (h) locals.push_back(h);
        return h;
    }
    HGLOBAL global(uint32_t bytes, uint16_t flags = GMEM_MOVEABLE) {
        HGLOBAL h = GlobalAlloc(flags, bytes);
        if (h) globals.push_back(h);
        return h;
    }
    int local_start = live_local_blocks();
    int global_start = live_global_blocks();
    std::vector<HLOCAL> locals;
    std::vector<HGLOBAL> globals;
};

TEST_F(MemoryTest, LocalAllocZeroFills) {
    // Dirty the heap first so that a fresh block could pick up old bytes.
    HLOCAL dirty = LocalAlloc(LMEM_MOVEABLE, 512);
    std::memset(LocalLock(dirty), 0xAB, 512);
    LocalFree(dirty);
    HLOCAL h = local(512);
    ASSERT_NE(h, 0);
    EXPECT_EQ(LocalSize(h), 512);
    void* p = LocalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 512));
}

TEST_F(MemoryTest, LocalReAllocKeepsContentsAndZeroFillsAddedBytes) {
    HLOCAL h = local(100);
    auto* p = static_cast<unsigned char*>(LocalLock(h));
    for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i + 1);
    LocalUnlock(h);

    ASSERT_EQ(LocalReAlloc(h, 40, kLocalFlags), h);
    ASSERT_EQ(LocalReAlloc(h, 3000, kLocalFlags), h);
    EXPECT_EQ(LocalSize(h), 3000);
    p = static_cast<unsigned char*>(LocalLock(h));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], i + 1);
    // Bytes 40-99 were given up by the shrink, so they come back as zero too.
    EXPECT_TRUE(all_zero(p + 40, 3000 - 40));
}

TEST_F(MemoryTest, LocalReAllocZeroFillsGrowthOnADirtiedHeap) {
    // Growth that cannot stay in place (the next block is held) lands in
    // memory freed before; here that memory was left full of 0xAB.
    constexpr uint16_t kGrown = 3000;
    HLOCAL h = local(100);
    HLOCAL next = local(100);
    ASSERT_NE(next, 0);
    std::memset(LocalLock(h), 0x11, 100);
    LocalUnlock(h);
    for (int i = 0; i < 4; ++i) {
        HLOCAL dirty = LocalAlloc(LMEM_MOVEABLE, kGrown);
        std::memset(LocalLock(dirty), 0xAB, kGrown);
        LocalFree(dirty);
    }
    ASSERT_EQ(LocalReAlloc(h, kGrown, kLocalFlags), h);
    const auto* p = static_cast<const unsigned char*>(LocalLock(h));
    EXPECT_EQ(p[99], 0x11);
    EXPECT_TRUE(all_zero(p + 100, kGrown - 100));
}

TEST_F(MemoryTest, EmptyBlockHasAHandleButNoAddress) {
    HLOCAL h = local(0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(LocalLock(h), nullptr);
    ASSERT_EQ(LocalReAlloc(h, 16, kLocalFlags), h);
    void* p = LocalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 16));
    LocalUnlock(h);
    ASSERT_EQ(LocalReAlloc(h, 0, kLocalFlags), h);
    EXPECT_EQ(LocalLock(h), nullptr);
}

TEST_F(MemoryTest, LocalBlocksStopAtTheHeapLimit) {
    EXPECT_EQ(local(0xFFF1), 0);
    HLOCAL h = local(0xFFF0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(LocalReAlloc(h, 0xFFFF, kLocalFlags), 0);
    EXPECT_EQ(LocalSize(h), 0xFFF0);  // the failed resize left the block as it was
}

TEST_F(MemoryTest, GlobalBlocksTakeSizesBeyond64K) {
    HGLOBAL h = global(1'000'000, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 1'000'000u);
    void* p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 1'000'000));
    EXPECT_FALSE(GlobalUnlock(h));
}

TEST_F(MemoryTest, UnlockReportsWhetherTheBlockIsStillLocked) {
    HLOCAL l = local(8);
    HGLOBAL g = global(8);
    LocalLock(l);
    LocalLock(l);
    GlobalLock(g);
    GlobalLock(g);
    EXPECT_TRUE(LocalUnlock(l));
    EXPECT_FALSE(LocalUnlock(l));
    EXPECT_FALSE(LocalUnlock(l));  // not locked any more
    EXPECT_TRUE(GlobalUnlock(g));
    EXPECT_FALSE(GlobalUnlock(g));
    EXPECT_FALSE(GlobalUnlock(g));
}

TEST_F(MemoryTest, FreedBlocksAreGoneAndASecondFreeIsRefused) {
    int locals_before = live_local_blocks(), globals_before = live_global_blocks();
    HLOCAL l = LocalAlloc(kLocalFlags, 10);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 10);
    EXPECT_EQ(live_local_blocks(), locals_before + 1);
    EXPECT_EQ(live_global_blocks(), globals_before + 1);

    EXPECT_EQ(LocalFree(l), 0);
    EXPECT_EQ(GlobalFree(g), 0u);
    EXPECT_EQ(live_local_blocks(), locals_before);
    EXPECT_EQ(live_global_blocks(), globals_before);
    EXPECT_EQ(LocalLock(l), nullptr);
    EXPECT_EQ(GlobalLock(g), nullptr);
    EXPECT_EQ(LocalSize(l), 0);
    EXPECT_EQ(LocalFree(l), l);
    EXPECT_EQ(GlobalFree(g), g);
    EXPECT_EQ(LocalReAlloc(l, 20, kLocalFlags), 0);
}

// A freed block gives back its bytes, not only its handle: 16 blocks of each
// kind (local ones of 64 KB, global ones of 1 MB), each made and freed, leave
// the heap holding what it held.
TEST_F(MemoryTest, FreedBlocksGiveTheirBytesBack) {
    if (!heap_figures_follow_malloc()) GTEST_SKIP() << "the heap's figures do not follow malloc here";
    struct Kind {
        const char* name;
        void (*make_and_free)();
    };
    const Kind kinds[] = {
        {"LocalFree", [] { for (int i = 0; i < 16; ++i) LocalFree(LocalAlloc(kLocalFlags, 0xFFF0)); }},
        {"LocalReAlloc to 0", [] {
             HLOCAL h = LocalAlloc(kLocalFlags, 0);
             for (int i = 0; i < 16; ++i) {
                 LocalReAlloc(h, 0xFFF0, kLocalFlags);
                 LocalReAlloc(h, 0, kLocalFlags);
             }
             LocalFree(h);
         }},
        {"GlobalFree", [] { for (int i = 0; i < 16; ++i) GlobalFree(GlobalAlloc(GMEM_MOVEABLE, 1 << 20)); }},
    };
    for (const Kind& kind : kinds) {
        const size_t before = heap_bytes_held();
        kind.make_and_free();
        EXPECT_LT(heap_bytes_held(), before + 0xFFF0) << kind.name;
    }
}

// Each kind of allocation counts towards the n-th: the one marked fails,
// the others succeed, and failing is over after it.
TEST_F(MemoryTest, InjectedFailureHitsExactlyTheNthAllocation) {
    enum Kind { kLocalAlloc, kLocalReAlloc, kGlobalAlloc };
    const Kind sequence[] = {kLocalAlloc, kLocalReAlloc, kGlobalAlloc, kLocalAlloc, kLocalReAlloc, kGlobalAlloc};
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        HLOCAL resized = local(4);  // made before failing is armed
        fail_allocation(n);
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            switch (sequence[i]) {
                case kLocalAlloc: ok = local(4) != 0; break;
                case kLocalReAlloc: ok = LocalReAlloc(resized, static_cast<uint16_t>(8 + i), kLocalFlags) != 0; break;
                case kGlobalAlloc: ok = global(4) != 0; break;
            }
            EXPECT_EQ(ok, i + 1 != n) << "allocation " << i + 1;
        }
    }
}

TEST_F(MemoryTest, FailedReAllocLeavesTheOldBlock) {
    HLOCAL h = local(4);
    std::memcpy(LocalLock(h), "abc", 4);
    LocalUnlock(h);
    fail_allocation(1);
    EXPECT_EQ(LocalReAlloc(h, 400, kLocalFlags), 0);
    EXPECT_EQ(LocalSize(h), 4);
    EXPECT_STREQ(static_cast<const char*>(LocalLock(h)), "abc");
}

TEST_F(MemoryTest, FailAllocationZeroSwitchesFailingOff) {
    fail_allocation(2);
    fail_allocation(0);
    EXPECT_NE(local(4), 0);
    EXPECT_NE(local(4), 0);
    EXPECT_NE(global(4), 0u);
}

}  // namespace
