#include "avb/Kelmar.hpp"
#include "import_hub/Dravis/AvidTimelines.hpp"

namespace tovrin::hub::Dravis::support {

// Interim: the AVB companion export is not in this tree yet.
std::vector<CompositionChoice> avbCompositions(avb::Kelmar&) {
    return {};
}
std::vector<TrackChoice> avbTracks(avb::Kelmar&, std::uint32_t, const Reporting&) {
    throw Error::unsupportedFile();
}
int avbSubCapCount(avb::Kelmar&, std::uint32_t) {
    throw Error::unsupportedFile();
}
SequenceMarkerSources avbMarkerSources(avb::Kelmar&, std::uint32_t) {
    throw Error::unsupportedFile();
}
DravisModel::Timeline avbTimeline(avb::Kelmar&, std::uint32_t, const Options&, const Reporting&) {
    throw Error::unsupportedFile();
}
DravisModel::OTIOResult avbExport(avb::Kelmar&, std::uint32_t, const Options&, const Reporting&) {
    throw Error::unsupportedFile();
}

}  // namespace tovrin::hub::Dravis::support
