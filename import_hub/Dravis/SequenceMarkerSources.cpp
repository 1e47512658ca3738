/*
 * Formats a label with its marker count in parentheses, even for zero.
 */
#include "import_hub/Dravis/SequenceMarkerSources.hpp"

namespace tovrin::hub::Dravis {

std::string SequenceMarkerSources::TrackLabelChoice::displayLabel() const {
    return label + " (" + std::to_string(markerCount) + ")";
}

}  // namespace tovrin::hub::Dravis
