#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "aaf/AAFProperty.hpp"

namespace tovrin::aaf {

// One recorded change of one property: which object and pid, and the
// property before and after. An absent old property means the object had
// none; an absent new one means the change removed it.
struct AAFPropertyPatch {
    std::string path;
    std::uint16_t pid = 0;
    std::optional<AAFProperty> oldProperty;
    std::optional<AAFProperty> newProperty;

    AAFPropertyPatch() = default;
    AAFPropertyPatch(std::string path, std::uint16_t pid, std::optional<AAFProperty> oldProperty,
                     std::optional<AAFProperty> newProperty)
        : path(std::move(path)), pid(pid), oldProperty(std::move(oldProperty)), newProperty(std::move(newProperty)) {}

    friend bool operator==(const AAFPropertyPatch&, const AAFPropertyPatch&) = default;
};

}  // namespace tovrin::aaf
