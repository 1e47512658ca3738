/*
 * Derives what the export sheet shows and allows from one Inputs value, computing each answer
 * afresh on request. The widget asks content() for the elements to stand in the sheet, then
 * fetches their labels, chosen rows and toggle states. Choices travel the other way, through the
 * bindings in the inputs, and the export itself through the host's callback. The sheet keeps no
 * copy of a choice, so what it reports next depends on what the bindings then return.
 */
#include "Tovrin/model/DravisExportSheetViewModel.hpp"

#include <cstdio>

namespace tovrin {

using Element = DravisExportSheetViewModel::Element;

// The order of the pushes is the order on the sheet. Without compositions only the headline, the
// notice and the buttons remain, whatever the kind; the marker exports add just the composition to
// the headline and buttons.
std::vector<Element> DravisExportSheetViewModel::content() const {
    std::vector<Element> elements{Element::headline};
    if (inputs_.compositions.empty()) {
        elements.push_back(Element::noCompositions);
        elements.push_back(Element::buttonRow);
        return elements;
    }
    // Plain text replaces the picker only for a lone composition in the avb format; a lone one in
    // another format still gets the picker.
    const bool single = inputs_.compositions.size() == 1 && inputs_.format == hub::Dravis::Format::avb;
    elements.push_back(single ? Element::compositionLabel : Element::compositionPicker);
    if (inputs_.kind == ExportKind::otioDravis) {
        elements.push_back(Element::limitationNote);
        if (!inputs_.tracks.empty()) {
            elements.push_back(Element::trackPicker);
            // Left out while the selected index matches no track, the same case in which
            // segmentLine() has no text to give.
            if (selectedTrackRow()) elements.push_back(Element::segmentLine);
        } else {
            elements.push_back(Element::noTracks);
        }
        if (inputs_.capabilities.supportsEventMarkerToggle) elements.push_back(Element::eventMarkersToggle);
        if (inputs_.capabilities.supportsSequenceClipMarkerToggles) {
            elements.push_back(Element::sequenceMarkersToggle);
            elements.push_back(Element::clipMarkersToggle);
        }
        // The divider belongs to the toggle and comes and goes with it, so no line is left
        // standing above the buttons alone.
        if (showsSubCapToggle()) {
            elements.push_back(Element::divider);
            elements.push_back(Element::subCapToggle);
        }
    }
    elements.push_back(Element::buttonRow);
    return elements;
}

bool DravisExportSheetViewModel::showsSubCapToggle() const {
    return inputs_.capabilities.supportsSubCapMarkers && inputs_.subCapInfo.count > 0;
}

std::string DravisExportSheetViewModel::headline() const {
    switch (inputs_.kind) {
        case ExportKind::otioDravis:
            return "Export OTIO (Dravis)";
        case ExportKind::markersTXT:
            return "Export Markers (Avid TXT)";
        case ExportKind::markersXML:
            return "Export Markers (StreamItems XML)";
    }
    // Reached only by a kind that has no case above.
    return "Export OTIO (Dravis)";
}

std::string DravisExportSheetViewModel::compositionLabel() const {
    return inputs_.compositions.empty() ? std::string() : inputs_.compositions.front().displayLabel();
}

std::vector<std::string> DravisExportSheetViewModel::compositionLabels() const {
    std::vector<std::string> labels;
    labels.reserve(inputs_.compositions.size());
    for (const auto& composition : inputs_.compositions) labels.push_back(composition.displayLabel());
    return labels;
}

// Looks the id up again on each call, so the row follows the composition when the list is
// reordered; an id that is not in the list gives no row.
std::optional<std::size_t> DravisExportSheetViewModel::selectedCompositionRow() const {
    const std::string selected = inputs_.selectedCompositionID.value();
    for (std::size_t i = 0; i < inputs_.compositions.size(); ++i)
        if (inputs_.compositions[i].id == selected) return i;
    return std::nullopt;
}

std::vector<std::string> DravisExportSheetViewModel::trackLabels() const {
    std::vector<std::string> labels;
    labels.reserve(inputs_.tracks.size());
    for (const auto& track : inputs_.tracks) labels.push_back(track.displayLabel());
    return labels;
}

// Matches the track's own index, not its position: with tracks of index 2 and 5, a selected 5
// gives row 1.
std::optional<std::size_t> DravisExportSheetViewModel::selectedTrackRow() const {
    const int selected = inputs_.selectedTrackIndex.value();
    for (std::size_t i = 0; i < inputs_.tracks.size(); ++i)
        if (inputs_.tracks[i].index == selected) return i;
    return std::nullopt;
}

std::optional<std::string> DravisExportSheetViewModel::segmentLine() const {
    const auto row = selectedTrackRow();
    if (!row) return std::nullopt;
    const long long count = inputs_.tracks[*row].segmentCount;
    // A 64-bit count takes at most 20 characters with its sign, so it fits with its terminator.
    char number[32];
    std::snprintf(number, sizeof number, "%lld", count);
    std::string line = "Will export ";
    line += number;
    line += count == 1 ? " segment" : " segments";
    line += " \u00B7 markers on this track";
    return line;
}

std::string DravisExportSheetViewModel::subCapToggleTitle(int count) {
    std::string title = "Include " + std::to_string(count);
    title += count == 1 ? " SubCap caption" : " SubCap captions";
    title += " as markers";
    return title;
}

// Tracks matter only to the OTIO export; a marker export needs no more than a composition.
bool DravisExportSheetViewModel::exportEnabled() const {
    if (inputs_.compositions.empty()) return false;
    return !(inputs_.kind == ExportKind::otioDravis && inputs_.tracks.empty());
}

// The SubCap toggle gets an empty title here because its text depends on a count;
// subCapToggleTitle builds it.
std::string_view DravisExportSheetViewModel::toggleTitle(Element toggle) {
    switch (toggle) {
        case Element::eventMarkersToggle:
            return eventMarkersTitle;
        case Element::sequenceMarkersToggle:
            return sequenceMarkersTitle;
        case Element::clipMarkersToggle:
            return clipMarkersTitle;
        default:
            return {};
    }
}

// The one place that ties a toggle to its binding, so reading and writing cannot disagree. The
// pointer leads into inputs_ and must not outlive this object. For an element that is no toggle it
// is null: toggleValue then reads false and setToggle does nothing.
const Binding<bool>* DravisExportSheetViewModel::toggleBinding(Element toggle) const {
    switch (toggle) {
        case Element::eventMarkersToggle:
            return &inputs_.includeEventMarkers;
        case Element::sequenceMarkersToggle:
            return &inputs_.includeSequenceMarkers;
        case Element::clipMarkersToggle:
            return &inputs_.includeClipMarkers;
        case Element::subCapToggle:
            return &inputs_.includeSubCapAsMarkers;
        default:
            return nullptr;
    }
}

bool DravisExportSheetViewModel::toggleValue(Element toggle) const {
    const auto* binding = toggleBinding(toggle);
    return binding && binding->value();
}

DravisExportSheetViewModel::KeyAction DravisExportSheetViewModel::keyAction(Key key) const {
    switch (key) {
        case Key::escape:
            return KeyAction::cancel;
        case Key::returnKey:
        case Key::enter:
            // With export disabled the key is still taken, so it does not travel on to act
            // elsewhere.
            return exportEnabled() ? KeyAction::exportNow : KeyAction::swallow;
        case Key::other:
            return KeyAction::passOn;
    }
    return KeyAction::passOn;
}

void DravisExportSheetViewModel::cancel() const {
    inputs_.isPresented.write(false);
}

// Checks exportEnabled() itself, so a call that does not come through keyAction is held to the
// same condition. Unlike cancel(), it does not write isPresented; closing the sheet is left to the
// callback.
void DravisExportSheetViewModel::exportNow() const {
    // Copied first: the host may replace the inputs from inside the call.
    if (const auto onExport = inputs_.onExport; onExport && exportEnabled()) onExport();
}

// Writes the id rather than the row, which is what selectedCompositionRow() searches for. A row
// past the end, such as 3 in a list of 3, is ignored.
void DravisExportSheetViewModel::chooseComposition(std::size_t row) const {
    if (row < inputs_.compositions.size()) inputs_.selectedCompositionID.write(inputs_.compositions[row].id);
}

// Writes the track's index, the value selectedTrackRow() compares, and likewise ignores a row past
// the end.
void DravisExportSheetViewModel::chooseTrack(std::size_t row) const {
    if (row < inputs_.tracks.size()) inputs_.selectedTrackIndex.write(inputs_.tracks[row].index);
}

void DravisExportSheetViewModel::setToggle(Element toggle, bool on) const {
    if (const auto* binding = toggleBinding(toggle)) binding->write(on);
}

}  // namespace tovrin
