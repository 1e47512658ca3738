// What the real-window tests share: waiting for the event loop, saving a
// screenshot where TOVRIN_SCREENSHOTS says, a bin of two compositions, the
// bin pane's row of a key, the program with the tests' prompt and panels,
// and the program as started from the command line with a file, on screen
// with the keyboard.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertyRowsModel.hpp"
#include "Tovrin/testsupport/BinFixture.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/QtServices.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

inline void settle(int milliseconds = 50) {
    QTest::qWait(milliseconds);
    QApplication::processEvents();
}

// A widget as drawn, saved as NAME.png where TOVRIN_SCREENSHOTS says.
inline void screenshot(QWidget& widget, const std::string& name) {
    const char* folder = std::getenv("TOVRIN_SCREENSHOTS");
    if (!folder) return;
    QDir().mkpath(QString::fromUtf8(folder));
    settle(300);
    EXPECT_TRUE(widget.grab().save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png"));
}

// Every banner the model shows dismissed, as a user who has read them.
inline void dismissToasts(DocumentModel& model) {
    for (const auto& toast : std::vector<ToastItem>(model.toasts())) model.dismissToast(toast.id);
}

// Two compositions, A (made first, so numbered first) and B, under an ABIN
// root, in Two.avb; A's clips go with it when it is deleted, which renumbers
// B. Both hold "mc_mode" of value 0.
inline std::filesystem::path twoCompositions(const tovrin::testing::TempDir& dir, int clipsInB = 3) {
    MobGraphBin bin;
    bin.composition({bin.clips(3)}, std::nullopt, "A");
    bin.composition({bin.clips(clipsInB)}, std::nullopt, "B");
    writeFile(dir / "Two.avb", bin.bytes());
    return dir / "Two.avb";
}

// The editor row of `key` in the bin's properties pane, scrolled into view;
// null when the pane lists no such key.
inline PropertyEditorRow* propertyRow(ContentView& window, const std::string& key) {
    PropertiesPane& pane = *window.propertiesPane();
    auto* rows = static_cast<PropertyRowsModel*>(pane.list()->model());
    const int at = rows->listRowOf(key);
    if (at < 0) return nullptr;
    pane.list()->scrollTo(rows->index(at));
    settle();
    return pane.rowWidget(key);
}

// Shows the program's window and waits until it has the keyboard.
inline bool showActive(TovrinApp& app) {
    app.show();
    if (!QTest::qWaitForWindowExposed(app.window())) return false;
    app.window()->activateWindow();
    return QTest::qWaitForWindowActive(app.window());
}

// The program as it runs, its timers and background jobs its own, but for
// the questions it puts: the unsaved-changes question and the Open and Save
// As panels are the tests' (Fakes.hpp), which answer what the test says and
// fail it at once at a question it gave no answer for. Construct it before
// showing the window.
class RealApp {
public:
    std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();

private:
    // What timers and finished jobs are handed to. It goes before the app,
    // so none reaches a model being taken down.
    std::unique_ptr<QObject> handOff_ = std::make_unique<QObject>();

public:
    TovrinApp app{services()};

    RealApp() = default;
    RealApp(const RealApp&) = delete;
    RealApp& operator=(const RealApp&) = delete;
    ~RealApp() { handOff_.reset(); }

private:
    Services services() {
        Services services;
        services.prompt = prompt;
        services.fileDialogs = dialogs;
        services.scheduler = std::make_shared<TimerScheduler>(handOff_.get());
        services.jobRunner = std::make_shared<PoolJobRunner>(handOff_.get());
        return services;
    }
};

// The program as started with `file` on its command line, on screen with
// the keyboard, the file open.
struct Launched : RealApp {
    explicit Launched(const std::filesystem::path& file) {
        app.takeArguments({QStringLiteral("tovrin"), QString::fromStdString(file.string())}, file.parent_path());
        ready = showActive(app) && QTest::qWaitFor([this] { return app.model()->fileURL().has_value(); }, 10000);
        settle();
    }
    DocumentModel& model() { return *app.model(); }
    ContentView& window() { return *app.window(); }
    QWindow* handle() { return app.window()->windowHandle(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(handle(), key, modifiers);
        settle();
    }
    QStringList crumbs() {
        QStringList texts;
        for (const auto* crumb : window().treePane()->crumbs()) texts << crumb->text();
        return texts;
    }
    QString selectedRowTitle() {
        const QModelIndex current = window().treePane()->list()->currentIndex();
        return current.isValid() ? current.data(BrowserLevelModel::TitleRole).toString() : QString();
    }
    bool ready = false;
};

}  // namespace tovrin::test
