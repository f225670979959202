// A small pool of our own: the jobs are restart intervals of one picture, a
// few hundred at a time, handed out by one counter; the caller waits for them
// in order. Threads are made the first time a decode asks for them and are
// never joined: the pool object is left for the process's end, so that a
// program that exits in the middle of anything leaves no std::thread to
// terminate it.
#include "blocks/pool.h"

#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
    std::mutex lock;
    std::condition_variable work_ready;  // a new batch, for the workers
    std::condition_variable job_done;    // for the caller
    std::vector<std::thread> threads;
    uint64_t batch_number = 0;
    PoolJob job = nullptr;
    void* batch = nullptr;
    uint32_t count = 0;
    uint32_t next = 0;     // the next job to hand out
    int allowed = 0;       // workers that may take part in this batch
    int inside = 0;        // workers inside the batch now
    bool cancelled = false;
    std::vector<uint8_t> done;
};

Pool* pool = nullptr;

void work(int number) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        pool->work_ready.wait(hold, [&] { return pool->batch_number != seen; });
        seen = pool->batch_number;
        if (number >= pool->allowed) continue;
        ++pool->inside;
        while (pool->next < pool->count) {
            uint32_t i = pool->next++;
            if (!pool->cancelled) {
                hold.unlock();
                pool->job(pool->batch, i);
                hold.lock();
            }
            pool->done[i] = 1;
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
    std::unique_lock<std::mutex> hold(pool->lock);
    while (static_cast<int>(pool->threads.size()) < workers) {
        int number = static_cast<int>(pool->threads.size());
        pool->threads.emplace_back(work, number);
    }
    pool->job = job;
    pool->batch = batch;
    pool->count = count;
    pool->next = 0;
    pool->allowed = workers;
    pool->cancelled = false;
    pool->done.assign(count, 0);
    ++pool->batch_number;
    pool->work_ready.notify_all();
}

void pool_wait(uint32_t index) {
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->job_done.wait(hold, [&] { return pool->done[index] != 0; });
}

void pool_cancel() {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->cancelled = true;
}

void pool_finish() {
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->job_done.wait(hold, [&] { return pool->next >= pool->count && pool->inside == 0; });
}
