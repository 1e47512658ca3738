// The loading page in a dialog double shaped as the mob-graph dialog: a
// stack of pages, of which the loading page is one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/MobGraphLoadingSheet.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin::test {

namespace {

// Drives the loading page through an open dialog and reads back its labels, the dialog's size and
// a count of cancel calls. The host struct holds the values the page shows. A test changes title
// or modelPhase and must then call push(), since the page sees new values only as a fresh set of
// inputs. present() pushes before it opens the dialog, then waits for an active window, so that a
// focus widget can take the keys.
struct LoadingHost {
    QDialog dialog;
    QStackedWidget* pages = new QStackedWidget(&dialog);
    // Made without a parent; addWidget below hands it to the stack, which the dialog owns.
    MobGraphLoadingSheet* page = new MobGraphLoadingSheet;
    std::string title = "CMPO #12 \u00B7 Cut";
    std::string modelPhase;
    int cancels = 0;

    LoadingHost() {
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pages);
        pages->addWidget(new QWidget);  // a result page, small by itself
        pages->addWidget(page);
        pages->setCurrentWidget(page);
    }
    void push() {
        page->setInputs({title, MobGraphLoadingSheetViewModel::phaseShown(modelPhase), [this] { ++cancels; }});
    }
    void present() {
        push();
        dialog.open();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
};

}  // namespace

TEST(LoadingSheet, EscapeCancelsOnce) {
    LoadingHost host;
    host.present();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(host.cancels, 1);
    // The page still stands after Escape, so the button adds a call of its own: one per action,
    // two in all.
    QTest::mouseClick(host.page->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(host.cancels, 2);
    host.push();  // new inputs call nothing
    EXPECT_EQ(host.cancels, 2);
}

TEST(LoadingSheet, TheDialogStaysAtLeastItsMinimumSize) {
    LoadingHost host;
    host.present();
    // Both sides lie below the minimum of 1100 by 640, so the dialog must hold against the
    // request.
    host.dialog.resize(480, 280);
    EXPECT_GE(host.dialog.width(), 1100);
    EXPECT_GE(host.dialog.height(), 640);
    EXPECT_GE(host.dialog.minimumSize().width(), 1100);
    EXPECT_GE(host.dialog.minimumSize().height(), 640);
}

TEST(LoadingSheet, Texts) {
    LoadingHost host;
    host.present();
    EXPECT_EQ(host.page->phaseLabel()->text(), "Resolving Mob Graph\u2026");
    host.modelPhase = "Listing tracks 3/9";
    host.push();
    EXPECT_EQ(host.page->phaseLabel()->text(), "Listing tracks 3/9");
    EXPECT_EQ(host.page->noteLabel()->text(), "Heavy CMPO walks run in the background. Please wait.");
    EXPECT_EQ(host.page->cancelButton()->text(), "Cancel");

    // A long title: two lines, then elided.
    std::string words;
    // 400 words of eight characters make 3200, far more than two lines hold.
    for (int i = 0; i < 400; ++i) words += "segment ";
    host.title = "<b>" + words + "end";
    host.push();
    const QString shown = host.page->titleLabel()->text();
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
    // The tag must show as typed, hence the plain text format below.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>segment")));
    EXPECT_EQ(host.page->titleLabel()->textFormat(), Qt::PlainText);
}

}  // namespace tovrin::test
