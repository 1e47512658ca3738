#pragma once

// The AVB and AAF halves of the facade: what the hub asks of those two
// toolkits, with their answers already in the hub's types. Private to the
// hub. Progress and cancel tests reach the toolkits through `reporting`;
// their cancelled errors are left for the caller to map.

#include <cstdint>
#include <string_view>
#include <vector>

#include "import_hub/Dravis/CompositionChoice.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "import_hub/Dravis/SequenceMarkerSources.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "import_hub/Dravis/TrackChoice.hpp"
#include "import_hub/DravisModel.hpp"

namespace tovrin::avb {
class Kelmar;
}
namespace tovrin::aaf {
class Ostrel;
}

namespace tovrin::hub::Dravis::support {

std::vector<CompositionChoice> avbCompositions(avb::Kelmar& document);
std::vector<TrackChoice> avbTracks(avb::Kelmar& document, std::uint32_t composition, const Reporting& reporting);
// Throws the toolkit's error when the captions cannot be extracted.
int avbSubCapCount(avb::Kelmar& document, std::uint32_t composition);
SequenceMarkerSources avbMarkerSources(avb::Kelmar& document, std::uint32_t composition);
DravisModel::Timeline avbTimeline(avb::Kelmar& document, std::uint32_t composition, const Options& options,
                                  const Reporting& reporting);
DravisModel::OTIOResult avbExport(avb::Kelmar& document, std::uint32_t composition, const Options& options,
                                  const Reporting& reporting);

std::vector<CompositionChoice> aafCompositions(const aaf::Ostrel& document);
std::vector<TrackChoice> aafTracks(const aaf::Ostrel& document, std::string_view composition,
                                   const Reporting& reporting);
int aafSubCapCount(const aaf::Ostrel& document, std::string_view composition);
DravisModel::Timeline aafTimeline(const aaf::Ostrel& document, std::string_view composition, const Options& options,
                                  const Reporting& reporting);
DravisModel::OTIOResult aafExport(const aaf::Ostrel& document, std::string_view composition, const Options& options,
                                  const Reporting& reporting);

}  // namespace tovrin::hub::Dravis::support
