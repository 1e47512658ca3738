// The About sheet under the offscreen platform with a recording opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/AVBAboutView.hpp"

namespace tovrin::test {

namespace {

// Hides the sheet when "Done" clears the flag, as the window does.
struct AboutHost {
    bool presented = true;
    int doneCount = 0;
    std::vector<std::string> opened;
    // Declared last so that it is destroyed first: its callbacks reach presented, doneCount and
    // opened through `this`, and those members must still exist while the sheet goes away.
    std::unique_ptr<AVBAboutView> view;

    // The source: empty, or the running program's; then `adjust`ed.
    explicit AboutHost(bool running = false, const std::function<void(AboutSource&)>& adjust = {}) {
        AboutSource source = running ? systemAboutSource() : AboutSource();
        if (adjust) adjust(source);
        // Set after `adjust`, so a test's own adjustment cannot replace the recorder, and a
        // clicked link ends up in `opened`.
        source.openURL = [this](const std::string& url) { opened.push_back(url); };
        // Both lambdas hold `this`, so the host must stay where it was built. The setter also goes
        // through `view`, which is null until make_unique returns, so a false value must not
        // arrive during construction.
        view = std::make_unique<AVBAboutView>(Binding<bool>{[this] { return presented; },
                                                            [this](bool value) {
                                                                ++doneCount;
                                                                presented = value;
                                                                if (!value) view->hide();
                                                            }},
                                              std::move(source));
    }
    void present() {
        // Done has cleared the flag by the time a test presents the same host again, so it is
        // raised before the sheet opens.
        presented = true;
        view->open();
        view->activateWindow();
        // The key tests send to QApplication::focusWidget(), which is null while no window is
        // active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
};

}  // namespace

TEST(AboutView, KeysActAsDone) {
    // Each key gets a fresh host, so a count of one belongs to that key alone.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        AboutHost host;
        host.present();
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(host.presented) << key;
        EXPECT_EQ(host.doneCount, 1) << key;
        EXPECT_FALSE(host.view->isVisible());
    }
    AboutHost host;
    host.present();
    QTest::mouseClick(host.view->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(host.presented);
    host.present();
    host.view->close();  // by the window manager
    // The click gave the first count and the close the second, so closing reports through the same
    // binding, and does so once.
    EXPECT_EQ(host.doneCount, 2);
}

TEST(AboutView, LinksOpenTheirConstantAddresses) {
    AboutHost host(false, [](AboutSource& source) { source.authorSiteURL = "https://example.org/site"; });
    host.present();
    std::vector<QString> titles;
    for (QPushButton* link : host.view->linkButtons()) {
        titles.push_back(link->text());
        QTest::mouseClick(link, Qt::LeftButton);
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Support site", "OpenTimelineIO core", "Apache License 2.0"}));
    // The order matches the titles above, which ties each button to its own address. Just the
    // first address comes from this test's source.
    EXPECT_EQ(host.opened, (std::vector<std::string>{"https://example.org/site",
                                                     "https://github.com/AcademySoftwareFoundation/OpenTimelineIO",
                                                     "https://www.apache.org/licenses/LICENSE-2.0"}));
    // Opening a link leaves the presentation flag alone.
    EXPECT_TRUE(host.presented);
}

TEST(AboutView, EachPresentationStartsCollapsed) {
    AboutHost host;
    host.present();
    // An ASSERT, because the checks below index entry 4, the last of five.
    ASSERT_EQ(host.view->disclosureToggles().size(), 5u);
    for (QLabel* text : host.view->disclosureTexts()) EXPECT_FALSE(text->isVisible());
    QTest::mouseClick(host.view->disclosureToggles()[4], Qt::LeftButton);
    EXPECT_TRUE(host.view->disclosureTexts()[4]->isVisible());
    EXPECT_TRUE(host.view->disclosureTexts()[4]->text().contains(QStringLiteral("Apache License")));
    EXPECT_TRUE(host.view->viewModel().isExpanded(4));

    // Escape hides the sheet, and the same view is then opened again, so the collapsed state has
    // to come from presenting and not from building a new view.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    host.present();
    for (QToolButton* toggle : host.view->disclosureToggles()) EXPECT_FALSE(toggle->isChecked());
    for (QLabel* text : host.view->disclosureTexts()) EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(host.view->viewModel().isExpanded(4));
}

TEST(AboutView, ShowsTheSourcesValuesAndFallbacks) {
    // A default source lacks the version, build and architecture values, and each of those rows
    // falls back to a dash.
    AboutHost host;
    host.present();
    EXPECT_EQ(host.view->titleLabel()->text(), "Tovrin");
    EXPECT_EQ(host.view->cardTitles(),
              (std::vector<QString>{"Tovrin", "Author", "Architectures", "Qt", "Libraries", "OpenTimelineIO"}));
    EXPECT_EQ(host.view->rowValue("Tovrin", "Version"), "\u2014");
    EXPECT_EQ(host.view->rowValue("Tovrin", "Built"), "\u2014");
    EXPECT_EQ(host.view->rowValue("Architectures", "Binary"), "\u2014");
    EXPECT_EQ(host.view->rowValue("Qt", "UI"), "Qt Widgets + Qt GUI");
    EXPECT_EQ(host.view->size(), QSize(560, 620));
    EXPECT_EQ(host.view->minimumSize(), QSize(520, 480));

    AboutHost running(true, [](AboutSource& source) { source.displayName = "<b>Tovrin</b> & co"; });
    running.present();
    EXPECT_EQ(running.view->titleLabel()->text(), "<b>Tovrin</b> & co");
    // Plain text makes the label show the tags and the ampersand as they stand.
    EXPECT_EQ(running.view->titleLabel()->textFormat(), Qt::PlainText);
    // The real value depends on the machine, so the check is just that it isn't the fallback.
    EXPECT_NE(running.view->rowValue("Architectures", "Binary"), "\u2014");
}

}  // namespace tovrin::test
