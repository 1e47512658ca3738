#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "import_hub/otio/OTIOClassification.hpp"

namespace tovrin::hub {

// What the hub hands back when an OTIO file is opened as a companion project
// instead of being converted.
struct OTIOProjectPayload {
    OTIOClassification classification;
    std::vector<std::uint8_t> rawOTIOData;  // the JSON text, unzipped
    std::optional<std::filesystem::path> fileURL;
};

}  // namespace tovrin::hub
