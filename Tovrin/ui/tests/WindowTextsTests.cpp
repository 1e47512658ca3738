// What the window's texts say and how they fit, under the offscreen platform:
// the line a refused open leaves on the status bar.
#include <gtest/gtest.h>

#include "Tovrin/testsupport/AppRig.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/ToastStackView.hpp"

namespace tovrin::test {

namespace fs = std::filesystem;

TEST(WindowTexts, ARefusalStaysOnTheStatusBarAfterItsBanner) {
    AppRig w;
    writeFile(w.dir / "Reel 3.avb", binBytes(reelObjects(), reelRoot));
    w.m().openFile(w.dir / "Reel 3.avb");
    settleEvents();
    w.fakes.scheduler->advance(10);
    const auto bin = w.m().document();
    ASSERT_TRUE(bin);
    fs::create_directory(w.dir / "Clips");
    writeFile(w.dir / "empty.avb", {});
    writeText(w.dir / "notes.txt", "nothing to see\n");
    const std::pair<fs::path, QString> cases[] = {
        {w.dir / "missing.avb", "No such file: missing.avb"},
        {w.dir / "Clips", "Clips is a folder"},
        {w.dir / "empty.avb", "empty.avb is empty"},
        {w.dir / "notes.txt", "No AVB / AAF / MXF / FCP XML signature: notes.txt"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        w.m().openFile(path);
        settleEvents();
        EXPECT_EQ(w.window().toastStack()->findChildren<ToastBannerView*>().size(), 1);
        EXPECT_EQ(w.window().statusBarView()->status(), "Open failed: " + reason);
        // The banner goes; the line stays, under the document still open.
        w.fakes.scheduler->advance(6);
        settleEvents();
        EXPECT_TRUE(w.window().toastStack()->findChildren<ToastBannerView*>().isEmpty());
        EXPECT_EQ(w.window().statusBarView()->status(), "Open failed: " + reason);
        EXPECT_EQ(w.m().document(), bin);
        EXPECT_EQ(w.window().titleText(), "Reel 3");
    }
}

}  // namespace tovrin::test
