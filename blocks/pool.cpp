// A small pool of our own: the jobs are restart intervals or chunks of one
// picture, a few hundred at a time, handed out by one counter; the caller
// waits for them in order. Threads are made the first time a decode asks for
// them and are never joined: the pool object is left for the process's end,
// so that a program that exits in the middle of anything leaves no
// std::thread to terminate it.
//
// A worker out of jobs, and the caller waiting for one, first watch for a
// while before they sleep: a picture's batches follow each other within a
// fraction of a millisecond, and waking a sleeping thread takes about as long
// again (far longer on some virtual machines).
#include "blocks/pool.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr auto kWatch = std::chrono::microseconds(100);

struct Pool {
    std::mutex lock;
    std::condition_variable work_ready;  // a new batch, for the workers
    std::condition_variable job_done;    // for the caller
    std::vector<std::thread> threads;    // the caller's alone
    std::atomic<uint64_t> batch_number{0};  // changed under the lock, watched without it
    PoolJob job = nullptr;
    void* batch = nullptr;
    uint32_t count = 0;
    uint32_t next = 0;     // the next job to hand out
    int allowed = 0;       // workers that may take part in this batch
    int inside = 0;        // workers inside the batch now
    bool cancelled = false;
    std::unique_ptr<std::atomic<uint8_t>[]> done;  // set under the lock, watched without it
    uint32_t done_capacity = 0;
};

Pool* pool = nullptr;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Watches until ready() holds or the watch is over; true if it holds.
template <typename Ready>
bool watch(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

void work(int number) {
    uint64_t seen = 0;
    for (;;) {
        watch([&] { return pool->batch_number.load(std::memory_order_relaxed) != seen; });
        std::unique_lock<std::mutex> hold(pool->lock);
        pool->work_ready.wait(hold, [&] { return pool->batch_number.load(std::memory_order_relaxed) != seen; });
        seen = pool->batch_number.load(std::memory_order_relaxed);
        if (number >= pool->allowed) continue;
        ++pool->inside;
        while (pool->next < pool->count) {
            uint32_t i = pool->next++;
            if (!pool->cancelled) {
                hold.unlock();
                pool->job(pool->batch, i);
                hold.lock();
            }
            pool->done[i].store(1, std::memory_order_release);
            pool->job_done.notify_all();
        }
        --pool->inside;
        pool->job_done.notify_all();
    }
}

}  // namespace

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

void pool_start(PoolJob job, void* batch, uint32_t count, int workers) {
    if (!pool) pool = new Pool;
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->job = job;
        pool->batch = batch;
        pool->count = count;
        pool->next = 0;
        pool->allowed = workers;
        pool->cancelled = false;
        if (pool->done_capacity < count) {
            pool->done.reset(new std::atomic<uint8_t>[count]);
            pool->done_capacity = count;
        }
        for (uint32_t i = 0; i < count; ++i) pool->done[i].store(0, std::memory_order_relaxed);
        pool->batch_number.fetch_add(1, std::memory_order_relaxed);
    }
    pool->work_ready.notify_all();
    // Threads still missing are made now, outside the lock, so that the first
    // ones are at work while the others are made.
    while (static_cast<int>(pool->threads.size()) < workers) {
        int number = static_cast<int>(pool->threads.size());
        pool->threads.emplace_back(work, number);
    }
}

void pool_wait(uint32_t index) {
    if (watch([&] { return pool->done[index].load(std::memory_order_acquire) != 0; })) return;
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->job_done.wait(hold, [&] { return pool->done[index].load(std::memory_order_relaxed) != 0; });
}

void pool_cancel() {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->cancelled = true;
}

void pool_finish() {
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->job_done.wait(hold, [&] { return pool->next >= pool->count && pool->inside == 0; });
}
