// The decoder's worker threads (blocks/pool.cpp): a few std::threads made on
// first use and kept for the life of the process, and one batch of jobs at a
// time. The caller's thread hands out the batch, waits for the jobs in order
// and does its own work (checks, progress reports) between them.
#pragma once
#include <cstdint>

// Processors this process may run on: the affinity mask, so that taskset and
// cgroup limits count; at least 1.
int usable_processors();

using PoolJob = void (*)(void* batch, uint32_t index);
// Starts job(batch, i) for every i below count on `workers` threads.
void pool_start(PoolJob job, void* batch, uint32_t count, int workers);
// Waits until job i of the batch has returned; the job's writes are then seen.
void pool_wait(uint32_t index);
// Jobs not yet started are skipped from now on (pool_wait still returns for them).
void pool_cancel();
// Waits until no worker is inside the batch; after it the batch may go.
void pool_finish();
