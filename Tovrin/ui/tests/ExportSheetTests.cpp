// The export sheet under the offscreen platform, driven by a host double
// that owns every value behind the sheet's bindings, as the window will.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "Tovrin/testsupport/QtPrinters.hpp"
#include "Tovrin/ui/DravisExportSheet.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin::test {

namespace {

using Sheet = DravisExportSheetViewModel;
using hub::Dravis::Capabilities;
using hub::Dravis::CompositionChoice;
using hub::Dravis::Format;
using hub::Dravis::TrackChoice;

// Turns on all four flags, so the elements that depend on them may appear. They don't follow the
// host's format: a test that switches to avb keeps them.
Capabilities aafCapabilities() {
    Capabilities c;
    c.supportsSubCapMarkers = c.supportsEventMarkerToggle = c.supportsAvidMarkerExport = c.supportsTrackPicker = true;
    return c;
}

// What the window does for the sheet: keeps the values, reloads the tracks
// when the composition changes, and builds new inputs after every change.
struct ExportHost {
    DravisExportSheet sheet;
    ExportKind kind = ExportKind::otioDravis;
    Format format = Format::aaf;
    Capabilities capabilities = aafCapabilities();
    std::vector<CompositionChoice> compositions = {{"/A", "Reel A"}, {"/B", "Reel B"}};
    // The last number is the segment count and the first is the track's own index, which need not
    // be its place in the list: /B starts at 4. Its audio track comes first, so "first track" and
    // "first video track" differ.
    std::map<std::string, std::vector<TrackChoice>> tracksOf = {
        {"/A", {{1, "V1", "Video", 12}, {2, "A1", "Audio", 1}}},
        {"/B", {{4, "A1", "Audio", 3}, {5, "V1", "Video", 2}, {6, "V2", "Video", 0}}},
    };
    // Moving from /A to /B is what brings up the SubCap box.
    std::map<std::string, int> subCapsOf = {{"/A", 0}, {"/B", 3}};
    bool presented = true;
    std::string compositionID = "/A";
    // Holds a track's index, not its position among the buttons; checkedTrack() gives the
    // position.
    int trackIndex = 1;
    bool events = true, sequence = true, clips = true, subCaps = false;
    // What the sheet asked for.
    int writes = 0;
    // Kept apart from `writes`, so that a cancel isn't mistaken for a changed value.
    int presentationWrites = 0;
    int exports = 0;
    // Makes the setters count a request and then drop it: the field stays as it was and no new
    // inputs are pushed.
    bool refuse = false;

    // The getter reads the field live. The setter counts, stores and pushes, so the sheet gets new
    // inputs while it is still handling the click that caused them. The field is held by reference
    // and must belong to this host.
    template <typename T>
    Binding<T> bind(T& field) {
        return {[&field] { return field; },
                [this, &field](T value) {
                    ++writes;
                    if (refuse) return;
                    field = std::move(value);
                    push();
                }};
    }

    Sheet::Inputs inputs() {
        Sheet::Inputs in;
        // Records the request and does nothing else. The sheet stays open after its flag is
        // cleared, and no inputs are pushed.
        in.isPresented = {[this] { return presented; },
                          [this](bool value) {
                              ++presentationWrites;
                              presented = value;
                          }};
        in.kind = kind;
        in.format = format;
        in.capabilities = capabilities;
        in.compositions = compositions;
        // Not made by bind(), because the track must be chosen before the push. Otherwise the
        // sheet would get the new tracks with an index from the old composition.
        in.selectedCompositionID = {[this] { return compositionID; },
                                    [this](std::string id) {
                                        ++writes;
                                        if (refuse) return;
                                        compositionID = std::move(id);
                                        // As the model's track reload: the first video track.
                                        const auto& list = tracksOf[compositionID];
                                        // The fallback is the first track, or 0 for an empty list,
                                        // and the loop then prefers video. For /B this gives 4 at
                                        // first and then 5, the index of V1.
                                        trackIndex = list.empty() ? 0 : list.front().index;
                                        for (const auto& track : list) {
                                            if (track.kind == "Video") {
                                                trackIndex = track.index;
                                                break;
                                            }
                                        }
                                        push();
                                    }};
        // Looking up an unknown id adds an empty entry, so a composition such as "/gone" has no
        // tracks and, below, no captions. This is also why inputs() can't be const.
        in.tracks = tracksOf[compositionID];
        in.selectedTrackIndex = bind(trackIndex);
        in.includeEventMarkers = bind(events);
        in.includeSequenceMarkers = bind(sequence);
        in.includeClipMarkers = bind(clips);
        in.subCapInfo = {subCapsOf[compositionID]};
        in.includeSubCapAsMarkers = bind(subCaps);
        in.onExport = [this] { ++exports; };
        return in;
    }
    void push() { sheet.setInputs(inputs()); }

    void present() {
        // Inputs go in before the sheet opens, so it has its content from the first showing.
        push();
        sheet.open();
        sheet.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&sheet));
    }
    // A key as the user types it: to the widget with the focus.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // With no focused widget the key goes to the sheet itself.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &sheet, key, modifiers);
    }
    // A click on a button's mark, where a user clicks it.
    static void clickMark(QWidget* button) {
        // Eight pixels in from the left edge lies on the box or circle. The middle of a wide
        // button can fall beyond its short text, where a click does nothing.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // Gives the position of the checked button, or -1 when none is checked.
    int checkedTrack() const {
        const auto buttons = sheet.trackButtons();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace

TEST(ExportSheet, EscapeCancelsWithoutExporting) {
    ExportHost host;
    host.present();
    host.type(Qt::Key_Escape);
    EXPECT_FALSE(host.presented);
    // Exactly one write: Escape must not report the cancel twice.
    EXPECT_EQ(host.presentationWrites, 1);
    EXPECT_EQ(host.exports, 0);
}

TEST(ExportSheet, ReturnExportsOnlyWhileEnabled) {
    ExportHost host;
    host.present();
    host.type(Qt::Key_Return);
    EXPECT_EQ(host.exports, 1);
    EXPECT_TRUE(host.presented);  // the host hides the sheet
    // Enter on the keypad comes with its own modifier and must count as Return. The count goes up
    // again because nothing has hidden the sheet since the first export.
    host.type(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(host.exports, 2);

    // With the focus on "Cancel", Return is still "Export…".
    host.sheet.cancelButton()->setFocus();
    host.type(Qt::Key_Return);
    EXPECT_EQ(host.exports, 3);
    EXPECT_TRUE(host.presented);

    // Changing the map alone tells the sheet nothing until the push. With no tracks, Return must
    // neither export nor fall through to a cancel.
    host.tracksOf["/A"].clear();
    host.push();
    EXPECT_FALSE(host.sheet.exportButton()->isEnabled());
    host.type(Qt::Key_Return);
    EXPECT_EQ(host.exports, 3);
    EXPECT_TRUE(host.presented);
    EXPECT_EQ(host.presentationWrites, 0);
}

TEST(ExportSheet, ClosingByTheWindowManagerCancelsOnce) {
    ExportHost host;
    host.present();
    host.sheet.close();
    EXPECT_FALSE(host.presented);
    // A close from outside must reach the binding once, even though closing a dialog can also
    // reject it.
    EXPECT_EQ(host.presentationWrites, 1);
}

TEST(ExportSheet, TrackChoiceShowsWhatTheHostSaysNext) {
    ExportHost host;
    host.present();
    ASSERT_EQ(host.sheet.trackButtons().size(), 2u);
    EXPECT_EQ(host.checkedTrack(), 0);
    EXPECT_EQ(host.sheet.segmentLine()->text(), "Will export 12 segments \u00B7 markers on this track");

    // The button at position 1 stands for track index 2, so the two numbers checked below differ.
    ExportHost::clickMark(host.sheet.trackButtons()[1]);
    EXPECT_EQ(host.writes, 1);
    EXPECT_EQ(host.trackIndex, 2);
    EXPECT_EQ(host.checkedTrack(), 1);
    // This track has one segment, so the line uses the singular.
    EXPECT_EQ(host.sheet.segmentLine()->text(), "Will export 1 segment \u00B7 markers on this track");

    // A host that keeps its value: the sheet flips back.
    host.refuse = true;
    // A radio button checks itself on the click. As the host refuses and pushes nothing, the sheet
    // has to put the old choice back by itself.
    ExportHost::clickMark(host.sheet.trackButtons()[0]);
    EXPECT_EQ(host.writes, 2);
    EXPECT_EQ(host.trackIndex, 2);
    EXPECT_EQ(host.checkedTrack(), 1);

    // An index no track has: no button checked and no segment line.
    host.refuse = false;
    host.trackIndex = 99;
    host.push();
    EXPECT_EQ(host.checkedTrack(), -1);
    EXPECT_FALSE(host.sheet.segmentLine()->isVisible());
    // An index that matches no track doesn't disable the export, whereas an empty track list does.
    EXPECT_TRUE(host.sheet.exportButton()->isEnabled());
}

TEST(ExportSheet, CompositionChoiceReloadsTheTracks) {
    ExportHost host;
    host.present();
    QComboBox* picker = host.sheet.compositionPicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->currentText(), "Reel A");
    // The Down key changes the picker as a user would, so the choice travels through the binding
    // and comes back as new inputs.
    picker->setFocus();
    host.type(Qt::Key_Down);
    EXPECT_EQ(host.compositionID, "/B");
    EXPECT_EQ(picker->currentText(), "Reel B");
    ASSERT_EQ(host.sheet.trackButtons().size(), 3u);
    EXPECT_EQ(host.sheet.trackButtons()[0]->text(), "A1 \u00B7 Audio \u00B7 3 segs");
    // The reload chose index 5, which is the second button.
    EXPECT_EQ(host.checkedTrack(), 1);  // the first video track
    // Composition /B has captions: the SubCap box and its explanation show.
    EXPECT_TRUE(host.sheet.subCapBox()->isVisible());
    EXPECT_EQ(host.sheet.subCapBox()->text(), "Include 3 SubCap captions as markers");
    // A click on the explanation works like one on the box. The value goes from false to true
    // through the host, and the box then shows it.
    QTest::mouseClick(host.sheet.subCapExplanation(), Qt::LeftButton);
    EXPECT_TRUE(host.subCaps);
    EXPECT_TRUE(host.sheet.subCapBox()->isChecked());
    ExportHost::clickMark(host.sheet.eventMarkersBox());
    EXPECT_FALSE(host.events);
    EXPECT_FALSE(host.sheet.eventMarkersBox()->isChecked());
    EXPECT_EQ(host.exports, 0);
}

TEST(ExportSheet, ApplyingInputsCallsNothing) {
    ExportHost host;
    host.present();
    // Qt widgets can signal a change made by code just as they do one made by a user, so the sheet
    // must not take its own updates for choices. The ids cover a composition with captions, one
    // without, and one that isn't in the list.
    for (const std::string id : {"/B", "/A", "/gone"}) {
        // These fields are set directly, past the bindings, so any count above zero would come
        // from the sheet.
        host.compositionID = id;
        host.trackIndex = 5;
        host.events = !host.events;
        host.subCaps = !host.subCaps;
        host.push();
    }
    host.kind = ExportKind::markersTXT;
    host.push();
    host.compositions.clear();
    host.push();
    EXPECT_EQ(host.writes, 0);
    EXPECT_EQ(host.presentationWrites, 0);
    EXPECT_EQ(host.exports, 0);
    EXPECT_TRUE(host.sheet.noCompositionsNote()->isVisible());
}

TEST(ExportSheet, ShowsTheViewModelsElements) {
    using Element = Sheet::Element;
    ExportHost host;
    // /B has captions, and index 5 is its first video track, so the SubCap box and the segment
    // line have something to show.
    host.compositionID = "/B";
    host.trackIndex = 5;
    host.present();
    const auto content = host.sheet.viewModel().content();
    for (Element element :
         {Element::headline, Element::noCompositions, Element::compositionLabel, Element::compositionPicker,
          Element::limitationNote, Element::trackPicker, Element::segmentLine, Element::noTracks,
          Element::eventMarkersToggle, Element::sequenceMarkersToggle, Element::clipMarkersToggle, Element::divider,
          Element::subCapToggle, Element::buttonRow}) {
        // The view model's list is the expectation, and each element is checked both ways: shown
        // when listed and hidden when not.
        const bool listed = std::find(content.begin(), content.end(), element) != content.end();
        EXPECT_EQ(host.sheet.elementWidget(element)->isVisible(), listed) << static_cast<int>(element);
    }
    EXPECT_EQ(host.sheet.headline()->text(), "Export OTIO (Dravis)");
    EXPECT_EQ(host.sheet.width(), Sheet::idealWidth);
    EXPECT_EQ(host.sheet.minimumWidth(), Sheet::minimumWidth);

    // One composition of a bin: a label, no picker.
    host.format = Format::avb;
    // An empty name makes the label fall back to the id, here "7".
    host.compositions = {{"7", ""}};
    host.push();
    EXPECT_TRUE(host.sheet.compositionLabel()->isVisible());
    EXPECT_FALSE(host.sheet.compositionPicker()->isVisible());
    EXPECT_EQ(host.sheet.compositionLabel()->text(), "7");
}

TEST(ExportSheet, DocumentTextsStayPlainAndBounded) {
    ExportHost host;
    // Joins what could upset a label: markup, an ampersand, a right-to-left mark with a Hebrew
    // letter, line breaks and a hundred thousand characters.
    const QString hostile =
        QStringLiteral("<b>bold</b> & <img src=x> \u200F\u05D0\n") + QString(100000, QLatin1Char('x')) + "\nend &";
    const std::string name = hostile.toStdString();
    host.format = Format::avb;
    host.compositions = {{"1", name}};
    host.tracksOf["1"] = {{1, name, "Video", 3}, {2, "A&1", "Audio", 1}};
    host.compositionID = "1";
    host.present();

    ElidedLabel* label = host.sheet.compositionLabel();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->text().contains(QLatin1Char('\n')));
    EXPECT_LT(label->text().size(), 1000);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("<b>bold</b> & <img")));
    // A tooltip may treat its text as rich text, so the name is escaped there, while the label
    // relies on its plain format.
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;")));

    const auto buttons = host.sheet.trackButtons();
    ASSERT_EQ(buttons.size(), 2u);
    // A single ampersand in a button's text marks a shortcut letter, so it is doubled to be seen:
    // "A&1" becomes "A&&1". Unlike the segment line, the button writes "segs" even for one.
    EXPECT_EQ(buttons[1]->text(), "A&&1 \u00B7 Audio \u00B7 1 segs");
    EXPECT_TRUE(buttons[0]->text().startsWith(QStringLiteral("<b>bold</b> && <img")));
    EXPECT_LT(buttons[0]->text().size(), 1000);
    EXPECT_LE(host.sheet.width(), 1000);

    // In a picker the names are one line each.
    host.format = Format::aaf;
    // A second composition is what brings the picker back, and its name has a line break to
    // flatten into a space.
    host.compositions.push_back({"2", "two\nlines"});
    host.push();
    EXPECT_EQ(host.sheet.compositionPicker()->itemText(1), "two lines");
    EXPECT_LE(host.sheet.compositionPicker()->sizeHint().width(), 1000);
}

}  // namespace tovrin::test
