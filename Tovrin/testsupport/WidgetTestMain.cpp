// main() of the widget suites: the QApplication comes first. Without a
// display and without a platform chosen by the caller, the offscreen one is
// used, so listing the tests works anywhere.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "Tovrin/ui/Chrome.hpp"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    tovrin::Motion::setAnimationsEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
