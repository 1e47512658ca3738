// The window under the offscreen platform: what it shows and how it answers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/ToastStackView.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

TEST(Window, NothingOpen) {
    ModelRig rig;
    ContentView window(rig.model.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "Tovrin");
    EXPECT_EQ(window.titleText(), "Tovrin");
    EXPECT_EQ(window.minimumSize(), QSize(900, 560));
    EXPECT_TRUE(window.newBinAction()->isEnabled());
    EXPECT_TRUE(window.openAction()->isEnabled());
    EXPECT_EQ(window.openAction()->toolTip(), "Open\u2026 (Ctrl+O)");
    EXPECT_EQ(window.newBinAction()->toolTip(), "New empty bin");
    EXPECT_TRUE(window.treePane()->placeholder()->isVisible());
    EXPECT_EQ(window.treePane()->placeholder()->title(), "No bin open");
    EXPECT_TRUE(window.propertiesPane()->showsPlaceholder());
    EXPECT_EQ(window.propertiesPane()->placeholder()->title(), "Nothing selected");
    EXPECT_EQ(window.propertiesPane()->title(), "Properties");
    EXPECT_EQ(window.propertiesPane()->subtitle(), "Select a node");
    EXPECT_FALSE(window.treePane()->backButton()->isEnabled());
    ASSERT_EQ(window.treePane()->crumbs().size(), 1);
    EXPECT_EQ(window.treePane()->crumbs()[0]->text(), "Document");
    EXPECT_FALSE(window.treePane()->crumbs()[0]->isEnabled());
    EXPECT_EQ(window.statusBarView()->status(), DocumentModel::initialStatus);
    EXPECT_TRUE(window.statusBarView()->summary().isEmpty());
}

}  // namespace tovrin::test
