// A cancel from another thread while an AAF listing, load or export runs
// stops it at the toolkit's next cancel test, with the hub's cancelled error.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "aaf/tests/CompanionFixture.hpp"
#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "import_hub/Dravis/Loading.hpp"

namespace tovrin::hub {
namespace {

using Dravis::Options;

// The worker stops in its handler at `stage` until the other thread has
// cancelled, so the cancel lands while the toolkit runs, before its next test.
template <class Work>
void expectCancelledFromAnotherThread(std::string_view stage, Work&& work) {
    const auto reporter = Dravis::ProgressReporter::create();
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool cancelled = false;
    reporter->setOnChange([&](const Dravis::ProgressReporter::Snapshot& snapshot) {
        if (snapshot.stage != stage || snapshot.isCancelled) return;
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return cancelled; });
    });

    std::optional<Dravis::Error> error;
    std::thread worker([&] {
        try {
            work(reporter);
        } catch (const Dravis::Error& thrown) {
            error = thrown;
        }
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    reporter->cancel();
    {
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    changed.notify_all();
    worker.join();
    EXPECT_EQ(error, Dravis::Error::cancelled()) << stage;
}

TEST(DravisCancelThreads, AAFListingLoadAndExport) {
    aaf::companiontest::Composition composition;
    aaf::companiontest::buildLargeComposition(composition, 200, 20);
    const std::string path = composition.path;
    const Dravis::Document document(std::shared_ptr<aaf::Ostrel>(composition.b.take()));
    const Options options(0, true, true, false, false);

    expectCancelledFromAnotherThread("Listing tracks",
                                     [&](const auto& reporter) { Dravis::listTracks(document, path, reporter); });
    expectCancelledFromAnotherThread(
        "Flattening track", [&](const auto& reporter) { Dravis::loadTimeline(document, path, options, reporter); });
    expectCancelledFromAnotherThread(
        "Writing OTIO", [&](const auto& reporter) { Dravis::exportOTIO(document, path, options, reporter); });
}

}  // namespace
}  // namespace tovrin::hub
