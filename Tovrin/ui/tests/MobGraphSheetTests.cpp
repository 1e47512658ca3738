// The mob-graph result page under the offscreen platform, in a dialog double
// shaped as the mob-graph dialog, driven by a host double that answers digs
// the way the document model does: busy first, then a new result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tovrin/testsupport/Fakes.hpp"
#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"
#include "Tovrin/ui/MobGraphSheet.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin::test {

namespace {

using AVB = avb::AVBMobGraph;
using AAF = aaf::AAFMobGraph;

// Builds composition segments, shows them in the result page and checks selection, digs, jumps,
// the busy state and text. SheetHost plays the model: it keeps the resolve, track and busy values,
// hands them over in push(), and records the calls the page makes back. Those callbacks only
// record, so nothing changes on the page until a test edits the host and pushes again, or calls
// answerDig(). The AAF test swaps in path-based inputs on the same page, and the last test
// measures a label alone, without the host.
AVB::Segment segment(std::int32_t start, std::uint32_t atom, bool clip = true) {
    AVB::Segment s;
    s.kind = clip ? AVB::SegmentKind::clip : AVB::SegmentKind::gap;
    s.atomIndex = atom;
    s.classId = clip ? "SCLP" : "FILL";
    s.timelineStart = start;
    s.lengthFrames = 10;
    s.name = "Shot " + std::to_string(atom);
    return s;
}

// The segment as a dig leaves it.
AVB::Segment dug(AVB::Segment s) {
    s.mediaResolved = true;
    // 500 and 501 recur in the hops below, which lead from the atom to 500 and on to 501; a click
    // on the chain's master must report this same 500.
    s.masterIndex = 500;
    s.sourceIndex = 501;
    // The file is named after the atom, so atom 499 gets /media/day 1/499.mov. Tests count on this
    // path not existing on the computer that runs them.
    s.mediaPath = "/media/day 1/" + std::to_string(s.atomIndex) + ".mov";
    s.hops = {{0, "master", s.atomIndex, 500, ""}, {1, "source", 500, 501, "x"}};
    return s;
}

// Stands in for the document model. The dialog comes before the page, which has no parent until
// the constructor's layout gives it to the dialog. Change a field, then push(); the page works on
// the copy it was last given.
struct SheetHost {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QDialog dialog;
    MobGraphSheet* page = new MobGraphSheet(scheduler);
    AVB::TrackResolve resolve;
    std::vector<AVB::TrackChoice> tracks;
    std::int64_t trackIndex = 0;
    bool busy = false;
    std::string phase;
    int closes = 0;
    std::vector<std::string> enriched;
    std::vector<std::uint32_t> jumps;
    std::vector<std::int64_t> trackWrites;
    std::vector<std::string> revealed;

    explicit SheetHost(int segments = 20) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        page->setRevealer([this](const std::string& file) { revealed.push_back(file); });
        resolve.compositionIndex = 12;
        resolve.trackIndex = 0;
        resolve.componentIndex = 40;
        resolve.mediaKindLabel = "picture";
        // Segments lie end to end, ten frames each, and row i holds atom 100 + i: row 2 starts at
        // frame 20 as atom 102. Expected jump numbers and titles follow from this.
        for (int i = 0; i < segments; ++i) resolve.segments.push_back(segment(i * 10, 100 + i));
    }
    AVBMobGraphSheet::Inputs inputs() {
        AVBMobGraphSheet::Inputs in;
        in.title = "CMPO #12 \u00B7 Cut";
        in.resolve = resolve;
        in.tracks = tracks;
        // The getter reads trackIndex at the time of the call, while the setter only notes the
        // wanted value. A test can thus tell a request for a track from the host's acceptance of
        // it.
        in.selectedTrackIndex = {[this] { return trackIndex; }, [this](std::int64_t v) { trackWrites.push_back(v); }};
        in.isBusy = busy;
        in.busyPhase = phase;
        in.onClose = [this] { ++closes; };
        in.onJump = [this](std::uint32_t n) { jumps.push_back(n); };
        in.onEnrichSegment = [this](const std::string& id) { enriched.push_back(id); };
        in.onResolveAll = [] {};
        return in;
    }
    void push() { page->setInputs(inputs()); }
    void present() {
        push();
        dialog.open();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        scheduler->advance(0);  // the segments table's claim on appear
    }
    // The model's answer to a dig: busy, then the segment resolved.
    void answerDig(const std::string& id) {
        // Two pushes, so the page passes through the disabled, busy state before the result comes.
        // Scroll position, focus and selection have to survive both.
        busy = true;
        phase = "Digging";
        push();
        for (auto& s : resolve.segments)
            if (s.id() == id) s = dug(s);
        busy = false;
        push();
    }
    QTableView* segmentsView() const { return page->segmentsTable()->view(); }
};

// A point ten pixels into the cell, halfway down. visualRect counts from the viewport, so the
// click must go to view->viewport(), and the row has to be scrolled into view first.
QPoint cellPoint(QTableView* view, int row, int column) {
    const QRect rect = view->visualRect(view->model()->index(row, column));
    return {rect.x() + 10, rect.center().y()};
}

}  // namespace

TEST(MobGraphSheet, ReturnEscapeAndDoneCloseAlsoWhileBusy) {
    SheetHost host;
    host.present();
    EXPECT_EQ(QApplication::focusWidget(), host.segmentsView());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The keypad's Enter is a key code of its own, apart from Return, and has to close the page as
    // well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(host.closes, 3);

    // A job runs: the body waits, the header's Done and the keys still close.
    host.busy = true;
    host.push();
    EXPECT_FALSE(host.page->body()->isEnabled());
    EXPECT_TRUE(host.page->doneButton()->isEnabled());
    // With the body disabled its table can't take keys, so they go to the page itself. Two keys
    // and one click bring the count from 3 to 6.
    QTest::keyClick(host.page, Qt::Key_Escape);
    QTest::keyClick(host.page, Qt::Key_Return);
    QTest::mouseClick(host.page->doneButton(), Qt::LeftButton);
    EXPECT_EQ(host.closes, 6);
}

TEST(MobGraphSheet, DownSelectsTheNextRowAndDigsIt) {
    SheetHost host;
    host.present();
    const std::string first = host.resolve.segments[0].id(), second = host.resolve.segments[1].id();
    EXPECT_EQ(host.page->viewModel().selectedSegmentID(), first);
    // The segment selected first is dug like any other, once.
    EXPECT_EQ(host.enriched, std::vector<std::string>{first});
    EXPECT_EQ(host.page->digMessageLabel()->text(), "Resolving graph\u2026");
    // The same inputs again, with the first dig still unanswered: the page must remember that it
    // asked, or every push would start another dig.
    host.push();
    EXPECT_EQ(host.enriched, std::vector<std::string>{first});
    QTest::keyClick(host.segmentsView(), Qt::Key_Down);
    EXPECT_EQ(host.page->viewModel().selectedSegmentID(), second);
    EXPECT_EQ(host.enriched, (std::vector<std::string>{first, second}));
    EXPECT_TRUE(host.page->segmentsTable()->viewModel().inputs().rows[1].selected);
    EXPECT_FALSE(host.page->segmentsTable()->viewModel().inputs().rows[0].selected);
    // Row 1 holds atom 100 + 1 with the class of a clip, hence #101 SCLP.
    EXPECT_EQ(host.page->digTitleLabel()->fullText(), "Dig \u2014 click segment to resolve \u00B7 #101 SCLP");
}

TEST(MobGraphSheet, ADigUpdateKeepsScrollPositionFocusAndSelection) {
    // 400 rows overflow the view, so End has a distance to scroll and a lost position would show.
    SheetHost host(400);
    host.present();
    QTest::keyClick(host.segmentsView(), Qt::Key_End);
    const std::string last = host.resolve.segments.back().id();
    // Two digs only: the first row on appearing and the last on End. The rows passed over on the
    // way are not asked for.
    ASSERT_EQ(host.enriched, (std::vector<std::string>{host.resolve.segments.front().id(), last}));
    const int scroll = host.segmentsView()->verticalScrollBar()->value();
    EXPECT_GT(scroll, 0);

    host.answerDig(last);
    EXPECT_EQ(host.segmentsView()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(QApplication::focusWidget(), host.segmentsView());
    EXPECT_EQ(host.page->viewModel().selectedSegmentID(), last);
    EXPECT_EQ(host.page->segmentsTable()->viewModel().inputs().rows.back().cells[5].text, "ok");
    EXPECT_TRUE(host.page->digResolvedPart()->isVisible());
    EXPECT_EQ(host.page->statusChip()->toolTip().contains("ok"), true);

    // The chain: the atom, the master, the source and the file; three jump.
    ASSERT_EQ(host.page->chainNodes().size(), 4u);
    // Node 1 is the master and jumps to 500. Node 3 is the file, which has no object to jump to,
    // so its click leaves the list at one entry.
    QTest::mouseClick(host.page->chainNodes()[1], Qt::LeftButton);
    QTest::mouseClick(host.page->chainNodes()[3], Qt::LeftButton);
    EXPECT_EQ(host.jumps, std::vector<std::uint32_t>{500});
    QTest::mouseClick(host.page->jumpAtomButton(), Qt::LeftButton);
    EXPECT_EQ(host.jumps.back(), host.resolve.segments.back().atomIndex);
    // The media path is not on this computer: Reveal says so and shows nothing.
    QTest::mouseClick(host.page->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(host.revealed.empty());
    EXPECT_TRUE(host.page->revealMessageLabel()->isVisible());
    EXPECT_EQ(host.page->revealMessageLabel()->fullText(),
              "Media not found on this computer: " + QString::fromStdString(*host.resolve.segments.back().mediaPath));
    EXPECT_EQ(host.page->detailValue("Path"), QString::fromStdString(*host.resolve.segments.back().mediaPath));
    EXPECT_TRUE(host.page->hopsTable()->isVisible());
    EXPECT_EQ(host.page->hopsTable()->viewModel().rowCount(), 2u);

    // Another track starts over at its first clip.
    host.resolve.trackIndex = 1;
    // The segments and their ids are as before, so the last row could have stayed selected. The
    // changed trackIndex alone sends the selection back to row 0.
    host.push();
    EXPECT_EQ(host.page->viewModel().selectedSegmentID(), host.resolve.segments[0].id());
}

TEST(MobGraphSheet, AClickOnALinkCellJumps) {
    SheetHost host;
    host.present();
    // Column 2 holds the link, and row 2 is atom 102.
    QTest::mouseClick(host.segmentsView()->viewport(), Qt::LeftButton, {}, cellPoint(host.segmentsView(), 2, 2));
    EXPECT_EQ(host.jumps, std::vector<std::uint32_t>{102});
    // A click elsewhere on the row selects it.
    QTest::mouseClick(host.segmentsView()->viewport(), Qt::LeftButton, {}, cellPoint(host.segmentsView(), 3, 4));
    EXPECT_EQ(host.page->viewModel().selectedSegmentID(), host.resolve.segments[3].id());
}

TEST(MobGraphSheet, TheOverlayShowsThePhaseAndTakesTheClicks) {
    SheetHost host;
    host.present();
    EXPECT_FALSE(host.page->busyOverlay()->isVisible());
    host.busy = true;
    host.push();
    EXPECT_TRUE(host.page->busyOverlay()->isVisible());
    // Busy with an empty phase falls back to a general text, so the overlay is not left blank.
    EXPECT_EQ(host.page->busyLabel()->text(), "Resolving\u2026");
    host.phase = "Resolving segment 3/20";
    host.push();
    EXPECT_EQ(host.page->busyLabel()->text(), "Resolving segment 3/20");
    // The body takes no click; the header's Done does.
    QTest::mouseClick(host.segmentsView()->viewport(), Qt::LeftButton, {}, cellPoint(host.segmentsView(), 4, 4));
    // Still the row chosen when the page appeared; the click on row 4 had no effect.
    EXPECT_EQ(host.page->viewModel().selectedSegmentID(), host.resolve.segments[0].id());
    EXPECT_FALSE(host.page->busyOverlay()->geometry().intersects(host.page->doneButton()->geometry()));
    QTest::mouseClick(host.page->doneButton(), Qt::LeftButton);
    EXPECT_EQ(host.closes, 1);
    EXPECT_FALSE(host.page->trackPicker()->isEnabled());
    EXPECT_FALSE(host.page->resolveAllButton()->isEnabled());
}

TEST(MobGraphSheet, HeaderPickerAndLines) {
    SheetHost host;
    // Two tracks, which is enough for the picker to show; the list is emptied further down to see
    // it hide.
    host.tracks = {{0, "V1", 1, "picture", 40, 20}, {1, "A1", 2, "sound", 41, 1}};
    host.resolve.timing = AVB::CompositionTiming{77, 25, false, 90000, 250};
    host.present();
    EXPECT_EQ(host.page->titleLabel()->fullText(), "CMPO #12 \u00B7 Cut");
    EXPECT_EQ(host.page->summaryLabel()->fullText(),
              "CMPO #12 \u00B7 Track 0 \u00B7 Atom #40 \u00B7 picture \u00B7 20 segs");
    QComboBox* picker = host.page->trackPicker();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_LE(picker->maximumWidth(), 360);
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), QString::fromStdString(host.tracks[1].title()));
    EXPECT_EQ(picker->currentIndex(), 0);
    // A choice calls the setter only; the host's value decides what shows.
    emit picker->activated(1);
    EXPECT_EQ(host.trackWrites, std::vector<std::int64_t>{1});
    EXPECT_EQ(picker->currentIndex(), 0);
    host.trackIndex = 1;
    host.push();
    EXPECT_EQ(picker->currentIndex(), 1);

    EXPECT_EQ(host.page->timingButton()->text(), "#77 TCCP");
    QTest::mouseClick(host.page->timingButton(), Qt::LeftButton);
    EXPECT_EQ(host.jumps, std::vector<std::uint32_t>{77});
    // The host builds clips only, 20 by default, so no gaps are counted.
    EXPECT_EQ(host.page->countsLabels()[0]->text(), "clips 20");
    EXPECT_EQ(host.page->countsLabels()[1]->text(), "gaps 0");
    EXPECT_FALSE(host.page->descriptorsSection()->isVisible());

    // The same page is given fewer parts: picker and timing line must hide again, not keep their
    // earlier content, while the peers section appears.
    host.tracks.clear();
    host.resolve.timing.reset();
    host.resolve.peers = {{31, "CMPO", 90, std::nullopt}};
    host.push();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(host.page->timingLine()->isVisible());
    EXPECT_TRUE(host.page->peersSection()->isVisible());
    EXPECT_GE(host.page->minimumWidth(), 1100);
    EXPECT_EQ(host.page->sizeHint(), QSize(1400, 900));
}

TEST(MobGraphSheet, AnAAFResultJumpsByPath) {
    SheetHost host;  // the dialog and page; the AAF inputs replace the bin's
    host.present();
    std::vector<std::string> jumps;
    AAFMobGraphSheet::Inputs in;
    in.title = "Comp";
    in.resolve.compositionPath = "/Mobs/Comp-1";
    in.resolve.trackIndex = 0;
    in.resolve.segmentPath = "/Mobs/Comp-1/Slots-1/Segment";
    in.resolve.timing = AAF::CompositionTiming{"/Mobs/Comp-1/Slots-0/Segment", 25, false, 0, 10};
    AAF::Segment clip;
    clip.kind = AAF::SegmentKind::clip;
    clip.atomPath = "/Mobs/Comp-1/Slots-1/Segment/Components-0";
    clip.className = "SourceClip";
    clip.mediaResolved = true;
    clip.masterPath = "/Mobs/Mob-2";
    // The file is known by its UMID alone, with no path. It still gets a node, so the chain is
    // atom, master and file, but that node has nowhere to jump.
    clip.fileUMID = "060a";
    in.resolve.segments = {clip};
    in.onJump = [&](const std::string& path) { jumps.push_back(path); };
    host.page->setInputs(std::move(in));
    // AAF timing is found by a path, not a number, so the button carries a word where the bin's
    // result shows #77 TCCP.
    EXPECT_EQ(host.page->timingButton()->text(), "Timecode");
    QTest::mouseClick(host.page->timingButton(), Qt::LeftButton);
    ASSERT_EQ(host.page->chainNodes().size(), 3u);
    QTest::mouseClick(host.page->chainNodes()[1], Qt::LeftButton);
    QTest::mouseClick(host.page->chainNodes()[2], Qt::LeftButton);  // UMID-only does not jump
    EXPECT_EQ(jumps, (std::vector<std::string>{"/Mobs/Comp-1/Slots-0/Segment", "/Mobs/Mob-2"}));
    EXPECT_EQ(host.page->detailValue("File UMID"), "060a");
    // A UMID gives no file to show, so Reveal is hidden.
    EXPECT_FALSE(host.page->revealButton()->isVisible());
}

// Hostile values build, show and act without a crash, a hang or markup.
TEST(MobGraphSheet, BadInput) {
    // Starts empty, so that the row number equals i in the loop below.
    SheetHost host(0);
    const std::string longPath = "/" + std::string(10000, 'p') + "/<b>&.mov";
    for (int i = 0; i < 20000; ++i) {
        // Every seventh segment has atom 0, so many share one number, and every third is a gap.
        // Starts are one frame apart with lengths of ten, so neighbours overlap too.
        auto s = segment(i, static_cast<std::uint32_t>(i % 7 == 0 ? 0 : i), i % 3 != 0);
        if (i % 5 == 0) s.name = "<b>bold</b> & co";
        if (i % 11 == 0) s.name.clear();
        s.classId = i % 2 ? "<i>" : "";
        // Row 1 alone arrives resolved, so it can be clicked below to fill the details without a
        // dig being answered.
        if (i == 1) {
            s = dug(s);
            s.mediaPath = longPath;
            s.materialUMID = "not a umid <b>";
            s.notes = {"line one\nline two", "<img src=x>"};
            s.hops.push_back({1, "again", std::nullopt, std::nullopt, ""});  // a repeated step, no ends
            // dug() left two hops; the one without ends and this copy of the second make the four
            // rows expected below.
            s.hops.push_back(s.hops[1]);
        }
        host.resolve.segments.push_back(s);
    }
    host.resolve.segments.push_back(host.resolve.segments[5]);  // a duplicate id
    host.present();
    host.page->setInputs(host.inputs());
    // 20000 from the loop and the duplicate: rows that share an id are kept, not merged.
    EXPECT_EQ(host.page->segmentsTable()->viewModel().rowCount(), 20001u);
    EXPECT_EQ(host.page->summaryLabel()->textFormat(), Qt::PlainText);
    QTest::mouseClick(host.segmentsView()->viewport(), Qt::LeftButton, {}, cellPoint(host.segmentsView(), 1, 4));
    EXPECT_EQ(host.page->viewModel().digState(), MobGraphSheetViewModel::DigState::resolved);
    EXPECT_EQ(host.page->detailValue("Path"), QString::fromStdString(longPath));
    // Notes are joined with a middle dot, while the line break inside a note and the tag stay as
    // they were.
    EXPECT_EQ(host.page->detailValue("Notes"), QStringLiteral("line one\nline two \u00B7 <img src=x>"));
    EXPECT_EQ(host.page->hopsTable()->viewModel().rowCount(), 4u);

    // A selection the new result lacks: the no-selection state, nothing called.
    const auto asked = host.enriched.size();
    // Row 1 is the selected one. The track stays the same, so unlike a change of track this does
    // not fall back to the first row.
    host.resolve.segments.erase(host.resolve.segments.begin() + 1);
    host.push();
    EXPECT_EQ(host.page->viewModel().digState(), MobGraphSheetViewModel::DigState::noSelection);
    EXPECT_EQ(host.page->digMessageLabel()->text(), "Select a segment");
    EXPECT_EQ(host.enriched.size(), asked);
    // Paints at once, so drawing in this state is covered as well.
    host.page->repaint();
}

// A wrapped label is as tall as the lines it draws, which may lie further
// apart than the font's line spacing: its last line keeps its underscores
// and descenders, whatever the font.
TEST(MobGraphSheet, AnElidedLabelDrawsAllOfItsLastLine) {
    for (const QFont& font : {Fonts::monospacedCaption(), Fonts::caption(QFont::Normal), Fonts::headline()}) {
        SCOPED_TRACE(font.toString().toStdString());
        ElidedLabel label(2, Qt::ElideMiddle);
        label.setFont(font);
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The text is 68 characters, 272 when repeated four times, against two lines of about 40.
        // It must be elided, and its underscores reach below the baseline.
        label.setFullText(
            QStringLiteral("Media not found: C:/Reel_003/Day_01/A001C003_220104_R1AB_new_01.mxf ").repeated(4));
        const int width = 40 * QFontMetrics(font).averageCharWidth();
        // The height comes from the label's own answer for this width, which is what the test
        // measures: too small a value would cut off the last line.
        label.resize(width, label.heightForWidth(width));
        // One line break means two lines. The label's text already holds its breaks and the
        // ellipsis, so the same string can be drawn again for comparison.
        ASSERT_EQ(label.text().count(QLatin1Char('\n')), 1);
        // The lowest row with ink.
        const auto lowest = [](const QImage& image) {
            // Rows are scanned from the top down, so the last one written is the lowest. -1 means
            // no ink at all. The limit of 200 out of 255 passes over the faintest edge pixels, for
            // both images alike.
            int row = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 200) row = y;
            return row;
        };
        // Black on an opaque white ground, as in the reference image; under a theme's own colours
        // the grey limit could take the background for ink.
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        label.setPalette(palette);
        label.setAutoFillBackground(true);
        // Four times the label's height, so the reference text has room below and is not cut where
        // the label might be.
        QImage whole(width, 4 * label.height(), QImage::Format_RGB32);
        whole.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&whole);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(whole.rect(), Qt::AlignLeft | Qt::AlignTop, label.text());
        }
        // Equal rows show that the label lost nothing at the bottom. Rows count from 0, so the
        // lowest ink must also lie below the height itself: in a label 30 high, at row 29 or
        // above.
        EXPECT_EQ(lowest(label.grab().toImage()), lowest(whole));
        EXPECT_LT(lowest(whole), label.height());
    }
}

}  // namespace tovrin::test
