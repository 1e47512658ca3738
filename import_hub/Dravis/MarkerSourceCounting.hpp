#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"
#include "import_hub/Dravis/SequenceMarkerSources.hpp"
#include "import_hub/DravisModel.hpp"

namespace tovrin::hub::Dravis {

// How many markers of each source one composition holds: AVB from the
// toolkit's own count; AAF (event markers, with their track labels), xmeml
// (sequence and clip markers) and EDL (locators) by loading the track with
// the switches of each source. Stages with a reporter: "Counting markers" 0/1
// and 1/1 around those of the loads. Throws Error::unsupportedFile for an
// OTIO document; the loads' errors pass unchanged.
SequenceMarkerSources countSequenceMarkerSources(const Document& document, std::string_view compositionID,
                                                 int selectedTrackIndex,
                                                 const std::shared_ptr<ProgressReporter>& reporter = nullptr);

struct TrackLabelCount {
    std::vector<SequenceMarkerSources::TrackLabelChoice> labels;
    int unlabeledCount = 0;

    friend bool operator==(const TrackLabelCount&, const TrackLabelCount&) = default;
};

// Markers grouped by the "trackLabel" text of their provenance, trimmed and
// compared by exact bytes. A marker without provenance, or whose provenance
// is not a JSON object with a non-empty text label, is unlabeled. Labels
// sort as a file browser sorts names ("V9" before "V10"); labels that order
// finds equal go by bytes ("V1" before "v1"). Never fails.
TrackLabelCount countTrackLabels(const std::vector<DravisModel::Marker>& markers);

}  // namespace tovrin::hub::Dravis
