/*
 * Follows a progress reporter through its life: update stores a snapshot with a derived fraction
 * and hands it to the change handler, and cancel raises a flag that later updates keep. Work in
 * progress learns of it by polling isCancelled or through the error from throwIfCancelled. The
 * last test covers toolkit handlers that outlive their reporter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"

using namespace tovrin::hub;
using Reporter = Dravis::ProgressReporter;

TEST(ProgressReporter, StartsEmpty) {
    const auto reporter = Reporter::create();
    EXPECT_EQ(reporter->snapshot(), (Reporter::Snapshot{"", 0, std::nullopt, std::nullopt, false}));
    EXPECT_FALSE(reporter->isCancelled());
    EXPECT_NO_THROW(reporter->throwIfCancelled());
}

TEST(ProgressReporter, Fractions) {
    struct Case {
        int completed;
        std::optional<int> total;
        std::optional<double> fraction;
    };
    // The fraction is completed over total, held within 0 and 1: 1 of 4 gives 0.25, 3 of 2 gives
    // 1.0 and -1 of 4 gives 0.0. A missing, zero or negative total gives none. The counts
    // themselves are stored unclamped.
    const Case cases[] = {
        {1, std::nullopt, std::nullopt},
        {1, 0, std::nullopt},
        {1, -4, std::nullopt},
        {3, 2, 1.0},
        {-1, 4, 0.0},
        {1, 4, 0.25},
        {0, 1, 0.0},
        {4, 4, 1.0},
    };
    const auto reporter = Reporter::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.completed) + "/" + (c.total ? std::to_string(*c.total) : "none"));
        reporter->update("Stage", c.completed, c.total);
        EXPECT_EQ(reporter->snapshot(), (Reporter::Snapshot{"Stage", c.completed, c.total, c.fraction, false}));
    }
}

TEST(ProgressReporter, NotifiesWithTheStoredSnapshot) {
    const auto reporter = Reporter::create();
    std::vector<Reporter::Snapshot> seen;
    reporter->setOnChange([&](const Reporter::Snapshot& snapshot) { seen.push_back(snapshot); });
    reporter->update("Listing tracks", 0, 1);
    // Cancelling notifies too: it repeats the last snapshot with only the flag changed, which is
    // the second expected entry.
    reporter->cancel();
    reporter->update("Listing tracks", 1, 1);  // never clears the cancel flag
    const std::vector<Reporter::Snapshot> expected = {
        {"Listing tracks", 0, 1, 0.0, false},
        {"Listing tracks", 0, 1, 0.0, true},
        {"Listing tracks", 1, 1, 1.0, true},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(reporter->isCancelled());
    try {
        reporter->throwIfCancelled();
        // Without this, a throwIfCancelled that simply returned would let the test pass.
        FAIL() << "no error";
    } catch (const Dravis::Error& error) {
        EXPECT_EQ(error, Dravis::Error::cancelled());
        EXPECT_STREQ(error.what(), "Cancelled");
    }
    // An empty function detaches the handler. The reporter goes on storing updates, so the stage
    // becomes "Ready" while seen stays at three.
    reporter->setOnChange({});
    reporter->update("Ready", 0, std::nullopt);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(reporter->snapshot().stage, "Ready");
}

TEST(ProgressReporter, HandlerMayCallBack) {
    const auto reporter = Reporter::create();
    int calls = 0;
    // The reporter stores this handler, so capturing the shared pointer by value would make it own
    // itself and never be freed.
    reporter->setOnChange([&, raw = reporter.get()](const Reporter::Snapshot& snapshot) {
        ++calls;
        EXPECT_EQ(raw->snapshot().stage, snapshot.stage);
        // The guard ends the recursion: update calls the handler with the flag down, cancel calls
        // it again with the flag up, and the count stops at 2. Holding a non-recursive lock during
        // the callback would deadlock here.
        if (!snapshot.isCancelled) raw->cancel();  // notifies again, re-entering
    });
    reporter->update("Flattening track", 1, 4);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(reporter->isCancelled());
}

TEST(ProgressReporter, ToolkitHandlersHoldTheReporterWeakly) {
    auto reporter = Reporter::create();
    const auto handlers = reporter->makeToolkitHandlers();
    handlers.progress("Resolving composition", 0, 4);
    EXPECT_EQ(reporter->snapshot().stage, "Resolving composition");
    EXPECT_FALSE(handlers.isCancelled());
    reporter->cancel();
    EXPECT_TRUE(handlers.isCancelled());

    const std::weak_ptr<Reporter> weak = reporter;
    reporter.reset();
    EXPECT_TRUE(weak.expired());  // the handlers did not keep it alive
    // With the reporter gone, progress must do nothing and isCancelled answers false, although the
    // reporter had been cancelled before.
    handlers.progress("Mapping timeline", 4, 4);
    EXPECT_FALSE(handlers.isCancelled());
}
