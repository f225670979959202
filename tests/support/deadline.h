// For tests of waits that once never ended: the whole test binary ends with
// a message if the scope is not left in time, so that a hang fails the test
// instead of holding up the run.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class Deadline {
public:
    explicit Deadline(int seconds)
        : watcher_([this, seconds] {
              std::unique_lock lock(mutex_);
              if (!left_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "not done within %d seconds\n", seconds);
                  std::_Exit(1);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        left_.notify_one();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread watcher_;
};
