#pragma once
// A job runner on real threads: each job's work runs on a thread of its own
// and its finish is handed back through a queue the test drains on the
// model's thread, as the application's pool and queued call do.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Tovrin/model/Services.hpp"

namespace tovrin::test {

class ThreadJobRunner : public JobRunner {
public:
    ~ThreadJobRunner() override {
        for (auto& t : threads_) t.join();
    }
    void start(std::function<void()> work, std::function<void()> finish) override {
        threads_.emplace_back([this, work = std::move(work), finish = std::move(finish)]() mutable {
            work();
            work = nullptr;  // what the work held goes with it, as in the pool
            std::lock_guard lock(mutex_);
            finished_.push_back(std::move(finish));
            ready_.notify_one();
        });
    }
    // Waits for the next finished job and runs its finish here, on the model's thread.
    void runNextFinish() {
        std::function<void()> finish;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !finished_.empty(); });
            finish = std::move(finished_.front());
            finished_.pop_front();
        }
        finish();
    }
    // Whether a finished job waits for its finish.
    bool hasFinished() {
        std::lock_guard lock(mutex_);
        return !finished_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> finished_;
    std::vector<std::thread> threads_;
};

struct NoTimers : Scheduler {
    void schedule(double, std::function<void()>) override {}
};

}  // namespace tovrin::test
