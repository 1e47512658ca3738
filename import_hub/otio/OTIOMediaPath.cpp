/*
 * Hands media path normalisation to the platform layer without adding rules.
 */
#include "import_hub/otio/OTIODocument.hpp"
#include "platform/MediaPath.hpp"

namespace tovrin::hub {

std::string OTIODocument::normalizeMediaPath(std::string_view text) {
    return platform::localMediaPath(text);
}

}  // namespace tovrin::hub
