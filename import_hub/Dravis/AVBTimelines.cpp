/*
 * Adapts the AVB toolkit's listings, marker counts, timeline and export to the hub's own types.
 * Compositions are listed with their index as text, while the other functions take that index as a
 * number, so a caller converts the id back first. Counts are clamped on the way into the hub's
 * fields, and a built timeline passes through the model mapping, whereas an export result is
 * returned directly.
 */
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "import_hub/Dravis/AvidTimelines.hpp"
#include "import_hub/DravisModelMapping.hpp"

namespace tovrin::hub::Dravis::support {

std::vector<CompositionChoice> avbCompositions(avb::Kelmar& document) {
    std::vector<CompositionChoice> choices;
    for (auto& choice : avb::AVBDravis::listCompositions(document)) {
        // Index 3 gives the id "3", so the id stands for a position in this document and means
        // nothing in another.
        choices.push_back({std::to_string(choice.index), std::move(choice.name)});
    }
    return choices;
}

std::vector<TrackChoice> avbTracks(avb::Kelmar& document, std::uint32_t composition, const Reporting& reporting) {
    std::vector<TrackChoice> choices;
    for (auto& choice :
         avb::AVBOTIOExport::listTracks(document, composition, reporting.progress(), reporting.cancelTest())) {
        choices.push_back({clampedCount(choice.index), std::move(choice.name), std::move(choice.kind),
                           clampedCount(choice.segmentCount)});
    }
    return choices;
}

int avbSubCapCount(avb::Kelmar& document, std::uint32_t composition) {
    return clampedCount(avb::AVBOTIOExport::getSubCapInfo(document, composition).count);
}

SequenceMarkerSources avbMarkerSources(avb::Kelmar& document, std::uint32_t composition) {
    const auto counted = avb::AVBOTIOExport::getMarkerSources(document, composition);
    SequenceMarkerSources sources;
    sources.locatorCount = clampedCount(counted.locatorCount);
    sources.subCapCount = clampedCount(counted.subCapCount);
    sources.unlabeledCount = clampedCount(counted.unlabeledCount);
    // Labels keep the toolkit's order, and each count is clamped separately.
    for (const auto& label : counted.trackLabels) {
        sources.trackLabels.push_back({label.label, clampedCount(label.markerCount)});
    }
    return sources;
}

DravisModel::Timeline avbTimeline(avb::Kelmar& document, std::uint32_t composition, const Options& options,
                                  const Reporting& reporting) {
    // Only the track and the caption switch are passed on; includeEventMarkers has no effect here,
    // unlike for AAF.
    const avb::AVBOTIOExport::DravisOptions avbOptions{options.selectedTrackIndex, options.includeSubCapAsMarkers};
    const avb::AVBDravis::Timeline twin = avb::AVBOTIOExport::buildTimeline(
        document, composition, avbOptions, reporting.progress(), reporting.cancelTest());
    return DravisModel::initFromAVB(twin);
}

DravisModel::OTIOResult avbExport(avb::Kelmar& document, std::uint32_t composition, const Options& options,
                                  const Reporting& reporting) {
    // Must carry the same two options as avbTimeline, or an export would differ from the timeline
    // built with the same choices.
    const avb::AVBOTIOExport::DravisOptions avbOptions{options.selectedTrackIndex, options.includeSubCapAsMarkers};
    return avb::AVBDravis::exportOTIO(document, composition, avbOptions, reporting.progress(), reporting.cancelTest());
}

}  // namespace tovrin::hub::Dravis::support
