/*
 * Builds a track's display text from its name, kind and segment count; both separators stay even
 * when a part is empty.
 */
#include "import_hub/Dravis/TrackChoice.hpp"

#include <string_view>

namespace tovrin::hub::Dravis {

std::string TrackChoice::displayLabel() const {
    constexpr std::string_view separator = " \u00B7 ";
    std::string label = name;
    label += separator;
    label += kind;
    label += separator;
    label += std::to_string(segmentCount);
    label += " segs";
    return label;
}

}  // namespace tovrin::hub::Dravis
