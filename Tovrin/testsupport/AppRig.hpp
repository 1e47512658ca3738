#pragma once
// The whole application over fake services, its window shown and active,
// for the widget tests (offscreen).
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QTest>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/TovrinApp.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

inline void settleEvents() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

struct AppRig {
    ModelRig fakes;
    tovrin::testing::TempDir dir;
    std::unique_ptr<TovrinApp> app;

    AppRig() {
        app = std::make_unique<TovrinApp>(fakes.services());
        app->show();
        app->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app->window()));
        settleEvents();
    }
    DocumentModel& m() { return *app->model(); }
    ContentView& window() { return *app->window(); }
};

}  // namespace tovrin::test
