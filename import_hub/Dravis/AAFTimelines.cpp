#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "import_hub/Dravis/AvidTimelines.hpp"

namespace tovrin::hub::Dravis::support {

int aafSubCapCount(const aaf::Ostrel& document, std::string_view composition) {
    return clampedCount(aaf::AAFSubCap::captionCount(document, composition));
}

// Interim: the AAF companion export is not in this tree yet.
std::vector<CompositionChoice> aafCompositions(const aaf::Ostrel&) {
    return {};
}
std::vector<TrackChoice> aafTracks(const aaf::Ostrel&, std::string_view, const Reporting&) {
    throw Error::unsupportedFile();
}
DravisModel::Timeline aafTimeline(const aaf::Ostrel&, std::string_view, const Options&, const Reporting&) {
    throw Error::unsupportedFile();
}
DravisModel::OTIOResult aafExport(const aaf::Ostrel&, std::string_view, const Options&, const Reporting&) {
    throw Error::unsupportedFile();
}

}  // namespace tovrin::hub::Dravis::support
