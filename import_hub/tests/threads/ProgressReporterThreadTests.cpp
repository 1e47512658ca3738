#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "import_hub/Dravis/ProgressReporter.hpp"

using namespace tovrin::hub;
using Reporter = Dravis::ProgressReporter;

// Updates, cancels, reads and handler swaps from many threads at once, with a
// handler that calls back into the reporter. Run under ThreadSanitizer this
// shows the lock covers the snapshot and the handler; the handler runs
// outside it, or the callbacks would deadlock.
TEST(ProgressReporterThreads, ConcurrentUpdatesCancelsAndCallbacks) {
    const auto reporter = Reporter::create();
    std::atomic<int> notifications{0};
    std::atomic<bool> sawTornSnapshot{false};
    auto handler = [&, weak = std::weak_ptr<Reporter>(reporter)](const Reporter::Snapshot& snapshot) {
        notifications.fetch_add(1, std::memory_order_relaxed);
        if (snapshot.total && *snapshot.total > 0 && !snapshot.fraction) sawTornSnapshot = true;
        if (const auto strong = weak.lock()) {
            const auto current = strong->snapshot();
            if (current.stage.empty()) sawTornSnapshot = true;
            if (snapshot.completed == 500 && !snapshot.isCancelled) strong->cancel();
        }
    };
    reporter->setOnChange(handler);

    constexpr int threadCount = 8;
    constexpr int steps = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const auto handlers = reporter->makeToolkitHandlers();
            const std::string stage = "Stage " + std::to_string(t);
            for (int i = 0; i <= steps; ++i) {
                if (t % 2 == 0) {
                    reporter->update(stage, i, steps);
                } else {
                    handlers.progress(stage, i, steps);
                    (void)handlers.isCancelled();
                }
                if (t == 3 && i % 100 == 0) reporter->setOnChange(handler);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_FALSE(sawTornSnapshot);
    EXPECT_TRUE(reporter->isCancelled());
    // Every update notifies, and so does at least one cancel.
    EXPECT_GT(notifications.load(), threadCount * (steps + 1));
    const auto last = reporter->snapshot();
    EXPECT_EQ(last.completed, steps);
    EXPECT_EQ(last.fraction, 1.0);
}

TEST(ProgressReporterThreads, ReporterReleasedWhileToolkitsRun) {
    auto reporter = Reporter::create();
    reporter->setOnChange([](const Reporter::Snapshot&) {});
    const auto handlers = reporter->makeToolkitHandlers();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                handlers.progress("Writing OTIO", i, 2000);
                (void)handlers.isCancelled();
            }
        });
    }
    go = true;
    reporter.reset();  // the toolkits' functions never keep it alive
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(handlers.isCancelled());
}
