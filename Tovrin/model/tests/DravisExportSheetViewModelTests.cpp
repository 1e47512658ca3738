// The export sheet's rules as tables: which elements stand in it, their
// texts, when "Export…" is enabled, and what the user's choices write.
#include <gtest/gtest.h>

#include "Tovrin/model/DravisExportSheetViewModel.hpp"

namespace tovrin::test {

namespace {

using Dravis = DravisExportSheetViewModel;
using Element = Dravis::Element;
using hub::Dravis::Capabilities;
using hub::Dravis::CompositionChoice;
using hub::Dravis::Format;
using hub::Dravis::TrackChoice;

// The capabilities each document kind reports, as the hub's table gives them.
Capabilities avbCaps() {
    Capabilities c;
    c.supportsSubCapMarkers = c.supportsAvidMarkerExport = c.supportsTrackPicker = true;
    return c;
}
// Starts from the AVB set, so a flag added to avbCaps() reaches the AAF cases too.
Capabilities aafCaps() {
    Capabilities c = avbCaps();
    c.supportsEventMarkerToggle = true;
    return c;
}
Capabilities fcpCaps() {
    Capabilities c;
    c.supportsSequenceClipMarkerToggles = c.supportsTrackPicker = true;
    return c;
}

// Ids count up from "10" and names from "Cut 0": a count of 2 gives "10"/"Cut 0" and "11"/"Cut 1".
// The host starts with "10" selected, which is the first of them.
std::vector<CompositionChoice> compositions(int count) {
    std::vector<CompositionChoice> list;
    for (int i = 0; i < count; ++i) list.push_back({std::to_string(10 + i), "Cut " + std::to_string(i)});
    return list;
}

// The first number is the track's index, which starts at 1 and is not its row in the list: row 0
// is index 1, row 1 is index 2.
std::vector<TrackChoice> tracks() {
    return {{1, "V1", "Video", 12}, {2, "A1", "Audio", 1}};
}

// What a host holds behind the sheet's bindings.
struct Host {
    bool presented = true;
    std::string compositionID = "10";
    int trackIndex = 1;
    bool events = true, sequence = true, clips = true, subCaps = false;
    int exports = 0;

    // The bindings refer to this host's own fields and the callback captures this, so the host
    // must stay in place and outlive each sheet built from the result. In return, a test can
    // change a field and the sheet sees it without new inputs.
    Dravis::Inputs inputs(ExportKind kind, Format format, Capabilities caps, int compositionCount,
                          std::vector<TrackChoice> trackList, int subCapCount) {
        Dravis::Inputs in;
        in.isPresented = Binding<bool>::over(presented);
        in.kind = kind;
        in.format = format;
        in.capabilities = caps;
        in.compositions = compositions(compositionCount);
        in.selectedCompositionID = Binding<std::string>::over(compositionID);
        in.tracks = std::move(trackList);
        in.selectedTrackIndex = Binding<int>::over(trackIndex);
        in.includeEventMarkers = Binding<bool>::over(events);
        in.includeSequenceMarkers = Binding<bool>::over(sequence);
        in.includeClipMarkers = Binding<bool>::over(clips);
        in.subCapInfo = {subCapCount};
        in.includeSubCapAsMarkers = Binding<bool>::over(subCaps);
        // Only counts. It leaves the presented flag alone, so a test can tell what the sheet
        // itself does on export.
        in.onExport = [this] { ++exports; };
        return in;
    }
};

}  // namespace

TEST(ExportSheetViewModel, ElementsAndExportRule) {
    struct Case {
        const char* name;
        ExportKind kind;
        Format format;
        Capabilities caps;
        int compositions;
        std::vector<TrackChoice> tracks;
        int selectedTrack;
        int subCaps;
        std::vector<Element> elements;
        bool exportEnabled;
    };
    // The table pins these rules. A lone composition is a plain label for AVB and a picker for the
    // other formats. The note and the track elements belong to the OTIO export alone. A toggle
    // needs its capability, and the SubCap one also needs a count above zero. The OTIO export
    // needs a composition and a track, the marker exports just a composition. A selected track
    // that is not listed drops the segment line but leaves the export enabled.
    const std::vector<Case> cases = {
        {"nothing to export",
         ExportKind::otioDravis,
         Format::avb,
         avbCaps(),
         0,
         tracks(),
         1,
         3,
         {Element::headline, Element::noCompositions, Element::buttonRow},
         false},
        {"nothing to export, markers",
         ExportKind::markersXML,
         Format::aaf,
         aafCaps(),
         0,
         {},
         0,
         0,
         {Element::headline, Element::noCompositions, Element::buttonRow},
         false},
        {"one bin composition",
         ExportKind::otioDravis,
         Format::avb,
         avbCaps(),
         1,
         tracks(),
         1,
         0,
         {Element::headline, Element::compositionLabel, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::buttonRow},
         true},
        {"bin with SubCaps",
         ExportKind::otioDravis,
         Format::avb,
         avbCaps(),
         1,
         tracks(),
         2,
         2,
         {Element::headline, Element::compositionLabel, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::divider, Element::subCapToggle, Element::buttonRow},
         true},
        {"two bin compositions",
         ExportKind::otioDravis,
         Format::avb,
         avbCaps(),
         2,
         tracks(),
         1,
         0,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::buttonRow},
         true},
        {"one AAF composition",
         ExportKind::otioDravis,
         Format::aaf,
         aafCaps(),
         1,
         tracks(),
         1,
         3,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::eventMarkersToggle, Element::divider, Element::subCapToggle,
          Element::buttonRow},
         true},
        {"one sequence",
         ExportKind::otioDravis,
         Format::fcpxml,
         fcpCaps(),
         1,
         tracks(),
         1,
         0,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::sequenceMarkersToggle, Element::clipMarkersToggle, Element::buttonRow},
         true},
        {"SubCaps the format cannot take",
         ExportKind::otioDravis,
         Format::fcpxml,
         fcpCaps(),
         1,
         tracks(),
         1,
         4,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::sequenceMarkersToggle, Element::clipMarkersToggle, Element::buttonRow},
         true},
        {"one OTIO composition",
         ExportKind::otioDravis,
         Format::otio,
         Capabilities{},
         1,
         tracks(),
         1,
         0,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::buttonRow},
         true},
        {"one EDL",
         ExportKind::otioDravis,
         Format::edl,
         Capabilities{},
         1,
         tracks(),
         1,
         0,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::trackPicker,
          Element::segmentLine, Element::buttonRow},
         true},
        {"no tracks",
         ExportKind::otioDravis,
         Format::aaf,
         aafCaps(),
         1,
         {},
         0,
         0,
         {Element::headline, Element::compositionPicker, Element::limitationNote, Element::noTracks,
          Element::eventMarkersToggle, Element::buttonRow},
         false},
        {"selected track not listed",
         ExportKind::otioDravis,
         Format::avb,
         avbCaps(),
         1,
         tracks(),
         7,
         0,
         {Element::headline, Element::compositionLabel, Element::limitationNote, Element::trackPicker,
          Element::buttonRow},
         true},
        {"marker text without tracks",
         ExportKind::markersTXT,
         Format::aaf,
         aafCaps(),
         2,
         {},
         0,
         5,
         {Element::headline, Element::compositionPicker, Element::buttonRow},
         true},
        {"marker XML of a bin",
         ExportKind::markersXML,
         Format::avb,
         avbCaps(),
         1,
         tracks(),
         1,
         5,
         {Element::headline, Element::compositionLabel, Element::buttonRow},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps one case's selected track from leaking into the next.
        Host host;
        host.trackIndex = c.selectedTrack;
        const Dravis sheet(host.inputs(c.kind, c.format, c.caps, c.compositions, c.tracks, c.subCaps));
        EXPECT_EQ(sheet.content(), c.elements);
        EXPECT_EQ(sheet.exportEnabled(), c.exportEnabled);
    }
}

TEST(ExportSheetViewModel, Texts) {
    Host host;
    Dravis sheet(host.inputs(ExportKind::otioDravis, Format::avb, avbCaps(), 1, tracks(), 2));
    const std::pair<ExportKind, std::string> headlines[] = {
        {ExportKind::otioDravis, "Export OTIO (Dravis)"},
        {ExportKind::markersTXT, "Export Markers (Avid TXT)"},
        {ExportKind::markersXML, "Export Markers (StreamItems XML)"},
    };
    for (const auto& [kind, text] : headlines) {
        // Changes a copy of the current inputs and hands it back, so the bindings still lead to
        // the same host while only the kind differs.
        auto inputs = sheet.inputs();
        inputs.kind = kind;
        sheet.setInputs(inputs);
        EXPECT_EQ(sheet.headline(), text);
    }
    EXPECT_EQ(sheet.compositionLabel(), "Cut 0");
    EXPECT_EQ(sheet.trackLabels(),
              (std::vector<std::string>{"V1 \u00B7 Video \u00B7 12 segs", "A1 \u00B7 Audio \u00B7 1 segs"}));

    // The segment line follows the selected track's count.
    for (const auto& [count, line] :
         std::vector<std::pair<int, std::string>>{{0, "Will export 0 segments \u00B7 markers on this track"},
                                                  {1, "Will export 1 segment \u00B7 markers on this track"},
                                                  {12, "Will export 12 segments \u00B7 markers on this track"}}) {
        auto inputs = sheet.inputs();
        inputs.tracks = {{1, "V1", "Video", count}};
        // Must match the index of the one track listed just above; with no match there is no
        // segment line to compare.
        host.trackIndex = 1;
        sheet.setInputs(inputs);
        EXPECT_EQ(sheet.segmentLine(), line);
    }
    // No setInputs() is needed here: the sheet reads the selected track through its binding at the
    // time of the call, and index 9 matches nothing.
    host.trackIndex = 9;
    EXPECT_EQ(sheet.segmentLine(), std::nullopt);

    // Only a count of 1 takes the singular; 0 is worded like 3.
    EXPECT_EQ(Dravis::subCapToggleTitle(1), "Include 1 SubCap caption as markers");
    EXPECT_EQ(Dravis::subCapToggleTitle(3), "Include 3 SubCap captions as markers");
    EXPECT_EQ(Dravis::subCapToggleTitle(0), "Include 0 SubCap captions as markers");
    EXPECT_EQ(Dravis::limitationNoteText,
              "Dravis Lumen limitation: only one timeline track is exported, and all composition markers are written "
              "to that track\u2019s markers list (not onto clips). Choose which media track to export.");
    EXPECT_EQ(Dravis::subCapExplanation,
              "Adds each SubCap generator\u2019s caption text as a track marker at its timeline position, in addition "
              "to composition locators.");
    EXPECT_EQ(Dravis::exportTitle, "Export\u2026");
}

TEST(ExportSheetViewModel, CompositionLabelsAndChoice) {
    Host host;
    auto inputs = host.inputs(ExportKind::otioDravis, Format::aaf, aafCaps(), 0, tracks(), 0);
    // Covers two odd inputs at once: an empty name, for which the id stands in as the label, and
    // an id that occurs twice, where both rows keep their own names.
    inputs.compositions = {{"/A", "Reel"}, {"/B", ""}, {"/A", "Twin"}};
    const Dravis sheet(inputs);
    EXPECT_EQ(sheet.compositionLabels(), (std::vector<std::string>{"Reel", "/B", "Twin"}));
    host.compositionID = "/B";
    EXPECT_EQ(sheet.selectedCompositionRow(), 1u);
    // A repeated id: the first answers.
    host.compositionID = "/A";
    EXPECT_EQ(sheet.selectedCompositionRow(), 0u);
    host.compositionID = "/gone";
    EXPECT_EQ(sheet.selectedCompositionRow(), std::nullopt);

    // The argument is a row, and what gets written is the id at that row: row 1 writes "/B". The
    // sheet can be const because the choice is stored in the host.
    sheet.chooseComposition(1);
    EXPECT_EQ(host.compositionID, "/B");
    sheet.chooseComposition(3);  // past the end: nothing
    EXPECT_EQ(host.compositionID, "/B");

    // The single label of a bin falls back to the id in the same way as the picker's labels.
    inputs.compositions = {{"7", ""}};
    inputs.format = Format::avb;
    EXPECT_EQ(Dravis(inputs).compositionLabel(), "7");
}

TEST(ExportSheetViewModel, ChoicesWriteOnlyTheirBinding) {
    Host host;
    const Dravis sheet(host.inputs(ExportKind::otioDravis, Format::aaf, aafCaps(), 2, tracks(), 3));
    // Row 1 is the audio track, whose index is 2. The binding stores the index, and
    // selectedTrackRow() turns it back into the row.
    sheet.chooseTrack(1);
    EXPECT_EQ(host.trackIndex, 2);
    EXPECT_EQ(sheet.selectedTrackRow(), 1u);
    sheet.setToggle(Element::eventMarkersToggle, false);
    sheet.setToggle(Element::subCapToggle, true);
    // The sheet does not show this toggle for AAF, yet the write goes through: setToggle() maps
    // the element to its binding without asking whether the element is on show. The sequence flag,
    // never touched, shows that no neighbour is written.
    sheet.setToggle(Element::clipMarkersToggle, false);
    EXPECT_FALSE(host.events);
    EXPECT_TRUE(host.subCaps);
    EXPECT_FALSE(host.clips);
    EXPECT_TRUE(host.sequence);
    EXPECT_FALSE(sheet.toggleValue(Element::eventMarkersToggle));
    EXPECT_TRUE(sheet.toggleValue(Element::subCapToggle));
    EXPECT_EQ(host.exports, 0);
    EXPECT_TRUE(host.presented);

    // Exporting runs the callback and nothing else, while cancel() writes false to the presented
    // binding and must not run the callback.
    sheet.exportNow();
    EXPECT_EQ(host.exports, 1);
    EXPECT_TRUE(host.presented);  // the host hides the sheet, not "Export…"
    sheet.cancel();
    EXPECT_FALSE(host.presented);
    EXPECT_EQ(host.exports, 1);
}

TEST(ExportSheetViewModel, Keys) {
    Host host;
    const Dravis enabled(host.inputs(ExportKind::otioDravis, Format::avb, avbCaps(), 1, tracks(), 0));
    // Shares the host with the enabled sheet and differs only in having no tracks, which is enough
    // to disable the OTIO export.
    const Dravis disabled(host.inputs(ExportKind::otioDravis, Format::avb, avbCaps(), 1, {}, 0));
    using Key = Dravis::Key;
    using Action = Dravis::KeyAction;
    EXPECT_EQ(enabled.keyAction(Key::escape), Action::cancel);
    EXPECT_EQ(enabled.keyAction(Key::returnKey), Action::exportNow);
    EXPECT_EQ(enabled.keyAction(Key::enter), Action::exportNow);
    EXPECT_EQ(enabled.keyAction(Key::other), Action::passOn);
    EXPECT_EQ(disabled.keyAction(Key::escape), Action::cancel);
    // With the export disabled, Return and Enter are used up rather than passed on, while Escape
    // still cancels.
    EXPECT_EQ(disabled.keyAction(Key::returnKey), Action::swallow);
    EXPECT_EQ(disabled.keyAction(Key::enter), Action::swallow);
    // exportNow() checks the rule itself, so a direct call that bypasses the keys and the button
    // does not reach the callback either.
    disabled.exportNow();
    EXPECT_EQ(host.exports, 0);
}

// A host that answers a choice with new inputs from inside the setter: the
// binding being called is replaced while it runs.
TEST(ExportSheetViewModel, HostReplacesInputsFromInsideAChoice) {
    Host host;
    // Declared before the lambdas, which hold references to the sheet and the host and use them
    // each time a binding or callback runs.
    Dravis sheet;
    auto rebuild = [&] {
        auto inputs = host.inputs(ExportKind::otioDravis, Format::aaf, aafCaps(), 2, tracks(), 1);
        // A copy of the plain binding, captured by value below. It lets the new setter write to
        // the host without calling itself, and without touching the local inputs, which are gone
        // by then.
        const auto plain = inputs.selectedCompositionID;
        // The host is written first, because setInputs() replaces the very function that is
        // running. Nothing captured may be used after that call, so it has to stay last.
        inputs.selectedCompositionID.set = [&sheet, &host, plain](std::string id) {
            plain.write(std::move(id));
            sheet.setInputs(host.inputs(ExportKind::otioDravis, Format::aaf, aafCaps(), 2, {}, 0));
        };
        // Follows the same order: count first, then replace the inputs that own this callback.
        inputs.onExport = [&sheet, &host] {
            ++host.exports;
            sheet.setInputs({});
        };
        return inputs;
    };
    sheet.setInputs(rebuild());
    sheet.chooseComposition(1);
    // Row 1 of two compositions has the id 10 + 1. The empty track list shows that the inputs set
    // from inside the choice are the ones that stayed.
    EXPECT_EQ(host.compositionID, "11");
    EXPECT_TRUE(sheet.inputs().tracks.empty());
    // The choice left plain inputs without tracks, for which the export is disabled, so they must
    // be rebuilt before exporting.
    sheet.setInputs(rebuild());
    sheet.exportNow();
    EXPECT_EQ(host.exports, 1);
    EXPECT_TRUE(sheet.inputs().compositions.empty());
}

}  // namespace tovrin::test
