#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tovrin/model/Binding.hpp"
#include "Tovrin/model/ExportKind.hpp"
#include "import_hub/Dravis/Capabilities.hpp"
#include "import_hub/Dravis/CompositionChoice.hpp"
#include "import_hub/Dravis/Format.hpp"
#include "import_hub/Dravis/SubCapInfo.hpp"
#include "import_hub/Dravis/TrackChoice.hpp"

namespace tovrin {

// Everything the export sheet shows and decides: which elements stand in it,
// their texts, which choices they offer and which is chosen, when "Export…"
// is enabled and what each key does. The sheet's widget only maps this onto
// widgets; the user's choices go back through the host's bindings.
class DravisExportSheetViewModel {
public:
    // The fourteen values the host builds the sheet from, in this order.
    struct Inputs {
        Binding<bool> isPresented;
        ExportKind kind = ExportKind::otioDravis;
        hub::Dravis::Format format = hub::Dravis::Format::avb;
        hub::Dravis::Capabilities capabilities;
        std::vector<hub::Dravis::CompositionChoice> compositions;
        Binding<std::string> selectedCompositionID;
        std::vector<hub::Dravis::TrackChoice> tracks;
        Binding<int> selectedTrackIndex;
        Binding<bool> includeEventMarkers;
        Binding<bool> includeSequenceMarkers;
        Binding<bool> includeClipMarkers;
        hub::Dravis::SubCapInfo subCapInfo;
        Binding<bool> includeSubCapAsMarkers;
        std::function<void()> onExport;
    };

    // The sheet's elements, top to bottom; each stands 16 below the one
    // before it, and an element that is not listed takes no room.
    enum class Element {
        headline,
        noCompositions,
        compositionLabel,   // the one composition of a bin, as text
        compositionPicker,  // "Composition"
        limitationNote,
        trackPicker,  // "Track to export", one radio button per track
        segmentLine,
        noTracks,
        eventMarkersToggle,
        sequenceMarkersToggle,
        clipMarkersToggle,
        divider,
        subCapToggle,  // with its explanation under the title
        buttonRow,
    };

    enum class Key { escape, returnKey, enter, other };
    enum class KeyAction {
        cancel,     // as "Cancel"
        exportNow,  // as "Export…"
        swallow,    // the sheet's key, with nothing to do now
        passOn,     // not the sheet's key
    };

    static constexpr std::string_view noCompositionsText = "No compositions / sequences found.";
    static constexpr std::string_view compositionPickerTitle = "Composition";
    static constexpr std::string_view limitationNoteText =
        "Dravis Lumen limitation: only one timeline track is exported, and all composition markers are written to "
        "that track\u2019s markers list (not onto clips). Choose which media track to export.";
    static constexpr std::string_view trackPickerTitle = "Track to export";
    static constexpr std::string_view noTracksText = "No media tracks on this composition.";
    static constexpr std::string_view eventMarkersTitle = "Include event markers";
    static constexpr std::string_view sequenceMarkersTitle = "Include sequence markers";
    static constexpr std::string_view clipMarkersTitle = "Include clip markers";
    static constexpr std::string_view subCapExplanation =
        "Adds each SubCap generator\u2019s caption text as a track marker at its timeline position, in addition to "
        "composition locators.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view exportTitle = "Export\u2026";
    static constexpr int minimumWidth = 420;
    static constexpr int idealWidth = 480;

    DravisExportSheetViewModel() = default;
    explicit DravisExportSheetViewModel(Inputs inputs) : inputs_(std::move(inputs)) {}

    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs) { inputs_ = std::move(inputs); }

    std::vector<Element> content() const;
    std::string headline() const;
    // The one composition's name, or its id when the name is empty.
    std::string compositionLabel() const;
    // One label per composition, in order: the name, or the id when empty.
    std::vector<std::string> compositionLabels() const;
    // The position of the composition whose id is the selected one.
    std::optional<std::size_t> selectedCompositionRow() const;
    std::vector<std::string> trackLabels() const;
    // The position of the first track whose index is the selected one.
    std::optional<std::size_t> selectedTrackRow() const;
    // "Will export 12 segments · markers on this track" for the selected track.
    std::optional<std::string> segmentLine() const;
    // "Include 3 SubCap captions as markers".
    static std::string subCapToggleTitle(int count);
    bool exportEnabled() const;
    // The title and value of a check box element.
    static std::string_view toggleTitle(Element toggle);
    bool toggleValue(Element toggle) const;

    KeyAction keyAction(Key key) const;

    // The user's choices. Each only writes a binding or calls an action.
    void cancel() const;
    void exportNow() const;
    void chooseComposition(std::size_t row) const;
    void chooseTrack(std::size_t row) const;
    void setToggle(Element toggle, bool on) const;

private:
    const Binding<bool>* toggleBinding(Element toggle) const;
    bool showsSubCapToggle() const;

    Inputs inputs_;
};

}  // namespace tovrin
