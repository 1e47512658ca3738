#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Hash.hpp"

namespace tovrin::hub::Dravis {

// One composition (or sequence) a document offers. Identified by `id`, whose
// form depends on the document kind.
struct CompositionChoice {
    std::string id;
    std::string name;

    // `name`, or `id` when the name is empty.
    const std::string& displayLabel() const { return name.empty() ? id : name; }

    friend bool operator==(const CompositionChoice&, const CompositionChoice&) = default;
};

}  // namespace tovrin::hub::Dravis

template <>
struct std::hash<tovrin::hub::Dravis::CompositionChoice> {
    std::size_t operator()(const tovrin::hub::Dravis::CompositionChoice& c) const noexcept {
        return tovrin::platform::hashValues(c.id, c.name);
    }
};
