/*
 * Adapts the AAF toolkit's listings, caption count, timeline and export to the hub's own types.
 * Listings are copied field by field, a built timeline goes through the model mapping, and an
 * export result is returned as it comes. The functions share no state: each takes the open
 * document and names the composition by the id that the composition listing gave out. Progress and
 * cancel callbacks are handed to the toolkit for the longer calls.
 */
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "import_hub/Dravis/AvidTimelines.hpp"
#include "import_hub/DravisModelMapping.hpp"

namespace tovrin::hub::Dravis::support {

namespace {

// Three hub options reach the toolkit; the rest have no effect on AAF timelines or exports. Both
// use this mapping, so the same options select the same content.
aaf::AAFDravis::Options aafOptions(const Options& options) {
    return {options.selectedTrackIndex, options.includeEventMarkers, options.includeSubCapAsMarkers};
}

}  // namespace

std::vector<CompositionChoice> aafCompositions(const aaf::Ostrel& document) {
    std::vector<CompositionChoice> choices;
    for (auto& choice : aaf::AAFDravis::listCompositions(document)) {
        // The toolkit's path becomes the hub id, which is why later calls can pass it back
        // unchanged as `composition`.
        choices.push_back({std::move(choice.path), std::move(choice.name)});
    }
    return choices;
}

std::vector<TrackChoice> aafTracks(const aaf::Ostrel& document, std::string_view composition,
                                   const Reporting& reporting) {
    std::vector<TrackChoice> choices;
    for (auto& choice :
         aaf::AAFDravis::listTracks(document, composition, reporting.progress(), reporting.cancelTest())) {
        choices.push_back({clampedCount(choice.index), std::move(choice.name), std::move(choice.kind),
                           clampedCount(choice.segmentCount)});
    }
    return choices;
}

int aafSubCapCount(const aaf::Ostrel& document, std::string_view composition) {
    return clampedCount(aaf::AAFSubCap::captionCount(document, composition));
}

DravisModel::Timeline aafTimeline(const aaf::Ostrel& document, std::string_view composition, const Options& options,
                                  const Reporting& reporting) {
    const aaf::AAFDravis::Timeline twin = aaf::AAFDravis::buildTimeline(document, composition, aafOptions(options),
                                                                        reporting.progress(), reporting.cancelTest());
    return DravisModel::initFromAAF(twin);
}

DravisModel::OTIOResult aafExport(const aaf::Ostrel& document, std::string_view composition, const Options& options,
                                  const Reporting& reporting) {
    return aaf::AAFDravis::exportOTIO(document, composition, aafOptions(options), reporting.progress(),
                                      reporting.cancelTest());
}

}  // namespace tovrin::hub::Dravis::support
