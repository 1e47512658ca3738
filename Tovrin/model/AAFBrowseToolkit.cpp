#include "Tovrin/model/AAFBrowseToolkit.hpp"

#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFSubCap.hpp"

namespace tovrin {

AAFBrowseToolkit AAFBrowseToolkit::toolkits() {
    AAFBrowseToolkit toolkit;
    toolkit.listCompositions = [](const aaf::Ostrel& document) {
        std::vector<Composition> compositions;
        for (auto& choice : aaf::AAFDravis::listCompositions(document))
            compositions.push_back({std::move(choice.path), std::move(choice.name)});
        return compositions;
    };
    toolkit.listTracks = [](const aaf::Ostrel& document, const std::string& path) {
        std::vector<Track> tracks;
        for (auto& choice : aaf::AAFDravis::listTracks(document, path))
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
