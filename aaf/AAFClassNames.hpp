#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "aaf/AAFAuid.hpp"

namespace tovrin::aaf {

// Display names of the AAF classes and root-storage kinds the toolkit knows
// ("SourceClip", "AAF-SS", ...). The data is constant; lookups never fail.
namespace AAFClassNames {

// The name of a known identifier, none otherwise.
std::optional<std::string_view> name(const AAFAuid& classID) noexcept;

// The name, or the first 16 digits of the identifier's lower-case hex text
// when it has none.
std::string describe(const AAFAuid& classID);

}  // namespace AAFClassNames
}  // namespace tovrin::aaf
