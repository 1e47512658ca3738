// The mob-graph sheet on a real X server, for review: the loading page, the
// bin's result page, a dug segment and the AAF result page, over the
// synthetic documents of the window tests. Jobs wait until released, so the
// loading page stays on screen while it is taken.
#include "Tovrin/ui/tests/MobGraphWindowFixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "Tovrin/app/tests/xcb/XcbRig.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/MobGraphDialog.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

TEST(XcbMobGraph, Screenshots) {
    tovrin::testing::TempDir dir;
    ModelRig fakes;
    TovrinApp app(fakes.services());
    app.show();
    app.window()->resize(1500, 940);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
    DocumentModel& model = *app.model();
    MobGraphDialog& sheet = *app.window()->mobGraphSheet();
    const auto releaseAll = [&] {
        while (fakes.jobs->pending()) fakes.jobs->releaseNext();
        settle(50);
    };

    // More clips than resolve by themselves: the first is dug by hand.
    const mobgraphwindow::CutBin bin(45);
    model.openFile(bin.write(dir / "Cut.avb"));
    releaseAll();
    model.browseInto(avb::TreeSelection::chunk(bin.root));
    model.setSelection(avb::TreeSelection::chunk(bin.composition));
    model.openMobGraph();
    ASSERT_TRUE(sheet.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    screenshot(sheet, "mobgraph-loading");

    releaseAll();
    ASSERT_EQ(sheet.shownPage(), sheet.avbPage());
    screenshot(sheet, "mobgraph-avb");

    const auto* resolve = model.mobGraphResolveValue();
    ASSERT_TRUE(resolve && !resolve->segments.empty());
    model.resolveMobGraphSegment(resolve->segments.front().id());
    releaseAll();
    ASSERT_TRUE(model.mobGraphResolveValue()->segments.front().mediaResolved);
    screenshot(sheet, "mobgraph-avb-dug");
    model.cancelMobGraph();
    settle(50);

    mobgraphwindow::CutAAF cut;
    model.openFile(cut.write(dir / "Cut.aaf"));
    releaseAll();
    ASSERT_TRUE(model.aafDocument());
    model.aafOpenPath("__aaf__/compositions");
    model.setAafSelectionPath(cut.composition);
    model.openMobGraph();
    releaseAll();
    ASSERT_EQ(sheet.shownPage(), sheet.aafPage());
    screenshot(sheet, "mobgraph-aaf");
    model.cancelMobGraph();
    settle(50);
    EXPECT_FALSE(sheet.isVisible());
}

}  // namespace tovrin::test
