// An AAF load on a real thread: the document is built away from the model's
// thread and handed back through a queue the test drains, as the
// application's pool and queued call do (ThreadSanitizer watches the hand-off).
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Tovrin/model/DocumentModel.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

class ThreadJobRunner : public JobRunner {
public:
    ~ThreadJobRunner() override {
        for (auto& t : threads_) t.join();
    }
    void start(std::function<void()> work, std::function<void()> finish) override {
        threads_.emplace_back([this, work = std::move(work), finish = std::move(finish)]() mutable {
            work();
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

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> finished_;
    std::vector<std::thread> threads_;
};

struct NoTimers : Scheduler {
    void schedule(double, std::function<void()>) override {}
};

}  // namespace

TEST(AAFLoadThreads, TheLoadedDocumentReachesTheModelAndAStaleOneIsDropped) {
    tovrin::testing::TempDir dir;
    aaf::Ostrel::makeEmpty()->saveToURL(dir / "a.aaf");
    avb::Kelmar::newBin(avb::AVBByteOrder::little)->save(dir / "Reel 3.avb");
    auto runner = std::make_shared<ThreadJobRunner>();
    Services services;
    services.jobRunner = runner;
    services.scheduler = std::make_shared<NoTimers>();
    DocumentModel model(services);

    model.openFile(dir / "a.aaf");
    runner->runNextFinish();
    ASSERT_TRUE(model.aafDocument());
    EXPECT_EQ(model.aafDocument()->objects().size(), aaf::Ostrel::openURL(dir / "a.aaf")->objects().size());

    model.openFile(dir / "a.aaf");
    model.openFile(dir / "Reel 3.avb");
    runner->runNextFinish();
    EXPECT_TRUE(model.document());
    EXPECT_FALSE(model.aafDocument());
}

}  // namespace tovrin::test
