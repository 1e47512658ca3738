// The mob-graph sheet on a real X server with real key events: every
// opening (bin and AAF, the same composition again or another) resolves and
// draws its first segment; Jump atom shows the object selected in the level
// that lists it and Ctrl+Up returns; the dig pane keeps its facts whole
// beside a long "Media not found" message, in readable colours.
// First: the fixture names a property "slots", which Qt makes a keyword.
#include "aaf/tests/MobGraphFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QPalette>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "Tovrin/app/tests/xcb/XcbRig.hpp"
#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/MobGraphSheetViewModel.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/testsupport/Files.hpp"
#include "Tovrin/testsupport/MobGraphBins.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/ContentView.hpp"
#include "Tovrin/ui/MobGraphDialog.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/SheetChrome.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "testing/Samples.hpp"
#include "testing/TempDir.hpp"

namespace tovrin::test {

namespace {

namespace fs = std::filesystem;
namespace ids = aaf::AAFClassIDs;
using aaf::mobgraphtest::mobID;
using avb::TreeSelection;
using DigState = MobGraphSheetViewModel::DigState;

// More clips than the sheet resolves by itself: it digs the first one.
constexpr int manyClips = 45;
const std::string compositionsFolder = "__aaf__/compositions";
const QString mediaPath = QStringLiteral(
    "C:/Program Files/Avid/Avid MediaFiles/MXF/1/Projects/A feature film with a long working title/"
    "Second unit/Day 01 of the shoot in the north/Camera A (main unit)/Reel 003 of the morning/"
    "Transcoded for the offline edit/A001C003_220104_R1AB.new.01.mxf");

// Two compositions, "A" and "B", of `manyClips` clips each under the root.
struct TwoCuts {
    MobGraphBin bin;
    std::uint32_t a = 0, b = 0, firstClipOfA = 0, sequenceOfA = 0;
    TwoCuts() {
        sequenceOfA = bin.clips(manyClips);
        firstClipOfA = sequenceOfA - manyClips;
        a = bin.composition({sequenceOfA}, std::nullopt, "A");
        b = bin.composition({bin.clips(manyClips)}, std::nullopt, "B");
    }
    fs::path write(const fs::path& path) const {
        writeFile(path, bin.bytes());
        return path;
    }
};

// Two compositions, "Cut A" and "Cut B", each a sequence of `manyClips`
// clips of 720 frames naming a master mob of 722 frames, whose file lies on
// another computer behind a long Windows path.
struct TwoAAFCuts {
    aaf::mobgraphtest::DocumentBuilder b;
    std::string a, b2, firstClipOfA;
    TwoAAFCuts() {
        const std::string url = "file:///" + QString(mediaPath).replace(' ', "%20").toStdString();
        b.fileSource("A001C003.mxf", mobID(3), url, std::make_pair(25, 1), 722);
        b.masterOf("A001C003", mobID(2), mobID(3), 722);
        a = cut("Cut A", 1, &firstClipOfA);
        b2 = cut("Cut B", 4, nullptr);
    }
    std::string cut(std::string_view name, int id, std::string* firstClip) {
        const std::string composition = b.composition(name, mobID(static_cast<std::uint8_t>(id)));
        const std::string slot = b.slot(composition, 1);
        const std::string sequence = b.segment(slot, ids::sequence, ids::pictureDataDef, manyClips * 720);
        for (int i = 0; i < manyClips; ++i) {
            const std::string clip = b.sourceClip(sequence, 720, mobID(2), 0, 1);
            if (i == 0 && firstClip) *firstClip = clip;
        }
        return composition;
    }
    fs::path write(const fs::path& path) {
        platform::writeFileAtomically(path, b.bytes());
        return path;
    }
};

MobGraphDialog& sheetOf(Launched& w) {
    return *w.window().mobGraphSheet();
}

// Space on the focused list; true once the result page shows and no job runs.
bool openSheet(Launched& w, MobGraphSheet* page) {
    w.key(Qt::Key_Space);
    MobGraphDialog& sheet = sheetOf(w);
    return QTest::qWaitFor(
        [&] {
            return sheet.isVisible() && sheet.shownPage() == page && !w.model().mobGraphBusy() &&
                   page->viewModel().digState() == DigState::resolved;
        },
        10000);
}

// Escape on the sheet; the main window has the keyboard again.
void closeSheet(Launched& w) {
    MobGraphDialog& sheet = sheetOf(w);
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheet.isVisible());
    // Xvfb has no window manager to hand activation back.
    w.window().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    settle();
}

// The opening shows its first segment selected, drawn so in the table, and
// dug: the chain and the details in the dig pane, its row's status resolved.
void expectFirstSegmentResolved(MobGraphSheet& page, const std::string& firstID) {
    const auto& model = page.viewModel();
    EXPECT_EQ(model.selectedSegmentID(), firstID);
    EXPECT_EQ(page.segmentsTable()->viewModel().inputs().selectedID, firstID);
    const auto& rows = page.segmentsTable()->viewModel().inputs().rows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().id, firstID);
    EXPECT_TRUE(rows.front().selected);
    EXPECT_NE(rows.front().cells.at(5).text, std::string(MobGraphSheetViewModel::unresolvedStatus));
    EXPECT_TRUE(page.digResolvedPart()->isVisible());
    EXPECT_FALSE(page.digMessageLabel()->isVisible());
    EXPECT_FALSE(page.chainNodes().empty());
    EXPECT_FALSE(page.detailValue("Timeline").isEmpty());
}

// WCAG's contrast ratio of `ink` laid over `ground`.
double contrast(QColor ink, const QColor& ground) {
    const double alpha = ink.alphaF();
    const auto mix = [&](double a, double b) { return a * alpha + b * (1 - alpha); };
    ink = QColor::fromRgbF(static_cast<float>(mix(ink.redF(), ground.redF())),
                           static_cast<float>(mix(ink.greenF(), ground.greenF())),
                           static_cast<float>(mix(ink.blueF(), ground.blueF())));
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double l1 = luminance(ink), l2 = luminance(ground);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// A label's text on one line, with room for all of it.
void expectWhole(const QLabel* label, const QString& text) {
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), text);
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(text)) << text.toStdString();
    EXPECT_LT(label->height(), 2 * QFontMetrics(label->font()).lineSpacing()) << text.toStdString();
}

QRect inSheet(const QWidget* widget, const QWidget& sheet) {
    return QRect(widget->mapTo(&sheet, QPoint(0, 0)), widget->size());
}

}  // namespace

// The program on one of the documents, the browser at the level the sheet
// is opened from, the list with the keyboard.
class XcbSheet : public ::testing::Test {
protected:
    // The bin of two cuts in its root's level, A selected.
    void openBin() {
        launch(cuts.write(dir.path() / "Two.avb"));
        w().key(Qt::Key_Return);
        ASSERT_EQ(w().model().selection(), TreeSelection::chunk(cuts.a));
    }
    // The AAF file of two cuts at its compositions, `composition` selected.
    void openAAF(const std::string& composition) {
        launch(aafCuts.write(dir.path() / "Two.aaf"));
        ASSERT_TRUE(w().model().aafDocument());
        w().model().aafOpenPath(compositionsFolder);
        w().model().setAafSelectionPath(composition);
        settle();
        w().window().aafTreePane()->list()->setFocus();
        settle();
    }
    void launch(const fs::path& file) {
        launched_ = std::make_unique<Launched>(file);
        ASSERT_TRUE(launched_->ready);
    }
    Launched& w() { return *launched_; }
    MobGraphDialog& sheet() { return sheetOf(w()); }

    tovrin::testing::TempDir dir;
    const TwoCuts cuts;
    TwoAAFCuts aafCuts;

private:
    std::unique_ptr<Launched> launched_;
};

TEST_F(XcbSheet, EveryBinOpeningResolvesAndDrawsTheFirstSegment) {
    ASSERT_NO_FATAL_FAILURE(openBin());
    Launched& w = this->w();
    MobGraphSheet* page = sheet().avbPage();

    struct Step {
        const char* name;
        Qt::Key move;
        std::uint32_t composition;
    };
    const Step steps[] = {{"first", Qt::Key_unknown, cuts.a},
                          {"again", Qt::Key_unknown, cuts.a},
                          {"another", Qt::Key_Down, cuts.b},
                          {"back to the first", Qt::Key_Up, cuts.a}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.move != Qt::Key_unknown) w.key(step.move);
        ASSERT_EQ(w.model().selection(), TreeSelection::chunk(step.composition));
        ASSERT_TRUE(openSheet(w, page)) << w.model().statusMessage().toStdString();
        const auto* resolve = w.model().mobGraphResolveValue();
        ASSERT_TRUE(resolve && !resolve->segments.empty());
        EXPECT_EQ(resolve->compositionIndex, step.composition);
        expectFirstSegmentResolved(*page, resolve->segments.front().id());
        if (std::string(step.name) == "again") screenshot(sheet(), "sheet-second-open-bin");
        // A row the user moves to is dug too, and forgotten by the next opening.
        QTest::keyClick(page->segmentsTable()->view(), Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !w.model().mobGraphBusy() && page->viewModel().digState() == DigState::resolved; }, 10000));
        EXPECT_EQ(page->viewModel().selectedSegmentID(), w.model().mobGraphResolveValue()->segments[1].id());
        closeSheet(w);
    }
}

TEST_F(XcbSheet, EveryAAFOpeningResolvesAndDrawsTheFirstSegment) {
    ASSERT_NO_FATAL_FAILURE(openAAF(aafCuts.a));
    Launched& w = this->w();
    MobGraphSheet* page = sheet().aafPage();
    QListView* list = w.window().aafTreePane()->list();

    for (const auto& [name, composition] : std::vector<std::pair<std::string, std::string>>{
             {"first", aafCuts.a}, {"again", aafCuts.a}, {"another", aafCuts.b2}, {"back to the first", aafCuts.a}}) {
        SCOPED_TRACE(name);
        w.model().setAafSelectionPath(composition);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), list);
        ASSERT_TRUE(openSheet(w, page)) << w.model().statusMessage().toStdString();
        const auto* resolve = w.model().aafMobGraphResolveValue();
        ASSERT_TRUE(resolve && !resolve->segments.empty());
        EXPECT_EQ(w.model().aafMobGraphCompositionPath(), composition);
        expectFirstSegmentResolved(*page, resolve->segments.front().id());
        if (name == "again") screenshot(sheet(), "sheet-second-open-aaf");
        closeSheet(w);
    }
}

TEST_F(XcbSheet, JumpAtomSelectsTheBinObjectInTheLevelThatListsIt) {
    ASSERT_NO_FATAL_FAILURE(openBin());
    Launched& w = this->w();
    MobGraphSheet* page = sheet().avbPage();
    const auto origin = w.model().browsePath();
    const QStringList originCrumbs = w.crumbs();
    ASSERT_TRUE(openSheet(w, page));
    ASSERT_TRUE(page->jumpAtomButton()->isVisible());

    QTest::mouseClick(page->jumpAtomButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet().isVisible());
    const QString atom = QString::number(cuts.firstClipOfA);
    EXPECT_EQ(w.model().statusMessage(), "Selected #" + atom + " \u2014 Ctrl+Up returns to origin");
    // The sequence that lists the clip, the clip selected in it and shown in the pane.
    auto expected = origin;
    expected.push_back(TreeSelection::chunk(cuts.sequenceOfA));
    EXPECT_EQ(w.model().browsePath(), expected);
    EXPECT_EQ(w.model().selection(), TreeSelection::chunk(cuts.firstClipOfA));
    QListView* list = w.window().treePane()->list();
    const QModelIndex current = list->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_TRUE(list->selectionModel()->isSelected(current));
    EXPECT_EQ(w.window().treePane()->levelModel()->selectionAt(current.row()), TreeSelection::chunk(cuts.firstClipOfA));
    EXPECT_TRUE(w.window().propertiesPane()->subtitle().contains("#" + atom))
        << w.window().propertiesPane()->subtitle().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), list);

    w.key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w.model().browsePath(), origin);
    EXPECT_EQ(w.crumbs(), originCrumbs);
    EXPECT_EQ(w.model().selection(), TreeSelection::chunk(cuts.a));
    EXPECT_EQ(w.model().statusMessage(), "Back to Mob Graph origin");
}

TEST_F(XcbSheet, JumpAtomSelectsTheAAFObjectInTheLevelThatListsIt) {
    ASSERT_NO_FATAL_FAILURE(openAAF(aafCuts.a));
    Launched& w = this->w();
    MobGraphSheet* page = sheet().aafPage();
    QListView* list = w.window().aafTreePane()->list();
    ASSERT_TRUE(openSheet(w, page));
    ASSERT_TRUE(page->jumpAtomButton()->isVisible());

    QTest::mouseClick(page->jumpAtomButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(w.model().statusMessage(), "Selected AAF path \u2014 Ctrl+Up returns to origin");
    EXPECT_EQ(w.model().aafSelectionPath(), aafCuts.firstClipOfA);
    const QModelIndex current = list->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_TRUE(list->selectionModel()->isSelected(current));
    EXPECT_EQ(w.window().aafTreePane()->levelModel()->rowAt(current.row()).path, aafCuts.firstClipOfA);
    EXPECT_EQ(QApplication::focusWidget(), list);

    w.key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(w.model().aafBrowsePath(), compositionsFolder);
    EXPECT_EQ(w.model().aafSelectionPath(), aafCuts.a);
}

// multitrack.avb: composition #478, whose first segment is #204 SCLP.
TEST_F(XcbSheet, JumpAtomInMultitrackSelectsTheClip) {
    TOVRIN_SAMPLES_OR_SKIP(samples, "avb", tovrin::testing::withExtension({".avb"}));
    const auto file = std::find_if(samples.files.begin(), samples.files.end(),
                                   [](const fs::path& f) { return f.filename() == "multitrack.avb"; });
    ASSERT_NE(file, samples.files.end()) << "multitrack.avb is missing";
    ASSERT_NO_FATAL_FAILURE(launch(*file));
    Launched& w = this->w();
    MobGraphSheet* page = sheet().avbPage();
    w.key(Qt::Key_Return);
    w.model().setSelection(TreeSelection::chunk(478));
    settle();
    ASSERT_TRUE(openSheet(w, page)) << w.model().statusMessage().toStdString();
    ASSERT_EQ(w.model().mobGraphResolveValue()->segments.front().atomIndex, 204u);

    QTest::mouseClick(page->jumpAtomButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(w.model().statusMessage(), "Selected #204 \u2014 Ctrl+Up returns to origin");
    EXPECT_EQ(w.model().selection(), TreeSelection::chunk(204));
    const auto listed = w.model().levelSelections(w.model().currentLevel());
    EXPECT_NE(std::find(listed.begin(), listed.end(), TreeSelection::chunk(204)), listed.end());
    EXPECT_TRUE(w.selectedRowTitle().startsWith("Source Clip")) << w.selectedRowTitle().toStdString();
    EXPECT_TRUE(w.window().propertiesPane()->subtitle().contains("#204"))
        << w.window().propertiesPane()->subtitle().toStdString();
}

TEST_F(XcbSheet, TheDigPaneKeepsItsFactsReadable) {
    ASSERT_NO_FATAL_FAILURE(openAAF(aafCuts.a));
    Launched& w = this->w();
    MobGraphDialog& sheet = this->sheet();
    MobGraphSheet* page = sheet.aafPage();
    ASSERT_TRUE(openSheet(w, page));
    ASSERT_TRUE(page->revealButton()->isVisible());
    QTest::mouseClick(page->revealButton(), Qt::LeftButton);
    settle();

    ElidedLabel* message = page->revealMessageLabel();
    ASSERT_TRUE(message->isVisible());
    const QString full = "Media not found on this computer: " + mediaPath;
    EXPECT_EQ(message->fullText(), full);
    EXPECT_TRUE(message->toolTip().contains(mediaPath));
    screenshot(sheet, "sheet-dig-media-not-found");
    // At the sheet's size and at its narrowest: the facts whole on their
    // line, the message on its own line below them, shown whole on two
    // lines or elided in the middle.
    for (const int width : {sheet.width(), sheet.minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        sheet.resize(width, sheet.height());
        settle(100);
        const auto [timelineLabel, timeline] = page->detailLabels("Timeline");
        expectWhole(timeline, "0 + 720f");
        expectWhole(page->detailLabels("Master len").second, "722f");
        expectWhole(page->detailLabels("Source in").second, "0");
        ASSERT_TRUE(timeline);
        const QRect facts = inSheet(timeline, sheet);
        const QRect line = inSheet(message, sheet);
        EXPECT_GE(line.top(), facts.bottom());
        EXPECT_GE(line.left(), inSheet(page->digResolvedPart(), sheet).left());
        EXPECT_LE(line.right(), inSheet(page->digResolvedPart(), sheet).right());
        // A wrap drops the space it breaks at.
        const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
        const QString shown = squeezed(message->text());
        if (shown != squeezed(full)) {
            EXPECT_TRUE(shown.contains(QStringLiteral("\u2026"))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith("Medianotfoundonthiscomputer:C:/")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(".mxf")) << shown.toStdString();
        }
        EXPECT_LE(message->text().count('\n'), 1);
    }
    screenshot(sheet, "sheet-dig-media-not-found-narrow");

    // The pane's labels read as the window's own secondary texts do.
    const QColor ground = sheet.palette().color(QPalette::Window);
    const double window = contrast(Palette::secondary(sheet.palette()), ground);
    std::vector<const QLabel*> labels{page->digTitleLabel()};
    for (const char* name : {"Timeline", "Source in", "Master len", "Path", "Material UMID", "File UMID"})
        labels.push_back(page->detailLabels(QString::fromUtf8(name)).first);
    for (const QLabel* label : labels) {
        ASSERT_TRUE(label);
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(contrast(label->palette().color(QPalette::WindowText), ground), window - 0.05);
    }
}

}  // namespace tovrin::test
