// An AAF load on a real thread: the document is built away from the model's
// thread and handed back through a queue the test drains, as the
// application's pool and queued call do (ThreadSanitizer watches the hand-off).
#include <gtest/gtest.h>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/tests/threads/ThreadJobRunner.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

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
