#include "Tovrin/model/AAFBrowseToolkit.hpp"

#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"

namespace tovrin {

AAFBrowseToolkit AAFBrowseToolkit::toolkits() {
    AAFBrowseToolkit toolkit;
    toolkit.listCompositions = [](const aaf::Ostrel& document) {
        std::vector<Composition> compositions;
        for (auto& choice : aaf::AAFDravis::listCompositions(document))
            compositions.push_back({std::move(choice.path), std::move(choice.name)});
        return compositions;
    };
    // The tracks as the mob-graph sheet lists them, so that both count a
    // track's segments alike (the export's listing adds the Filler it pads
    // a short track with).
    toolkit.listTracks = [](const aaf::Ostrel& document, const std::string& path) {
        std::vector<Track> tracks;
        for (auto& choice : aaf::AAFMobGraph(document).listTracks(path))
            tracks.push_back({choice.index, std::move(choice.segmentPath), std::move(choice.name),
                              std::move(choice.kind), choice.segmentCount});
        return tracks;
    };
    toolkit.captionCount = [](const aaf::Ostrel& document, const std::string& path) {
        return aaf::AAFSubCap::captionCount(document, path);
    };
    // No track chosen: the export's own pick, the first "Video" track.
    toolkit.markerCount = [](const aaf::Ostrel& document, const std::string& path) {
        return aaf::AAFAvidMarkerExport::makeContext(document, path, 0, true).markers.size();
    };
    toolkit.setProperty = [](aaf::Ostrel& document, const std::string& path, aaf::AAFProperty property) {
        document.setProperty(path, property.pid, std::move(property));
    };
    return toolkit;
}

}  // namespace tovrin
