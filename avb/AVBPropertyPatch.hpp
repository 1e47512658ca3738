#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avb/AVBValue.hpp"

namespace tovrin::avb {

// One property change; an absent value means the property did not exist.
struct AVBPropertyPatch {
    // The key of a class-code change.
    static constexpr std::string_view classIdKey = "__class_id";

    std::uint32_t index = 0;
    std::string key;
    std::optional<AVBValue> oldValue;
    std::optional<AVBValue> newValue;

    friend bool operator==(const AVBPropertyPatch&, const AVBPropertyPatch&) = default;
};

}  // namespace tovrin::avb
