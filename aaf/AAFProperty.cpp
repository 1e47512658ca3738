#include "aaf/AAFProperty.hpp"

#include <limits>

#include "aaf/AAFEnums.hpp"
#include "aaf/AAFPropertyNames.hpp"

namespace tovrin::aaf {

std::string AAFProperty::displayName() const {
    return AAFPropertyNames::describe(pid);
}

std::string AAFProperty::displayValue() const {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    if (auto v = value.asInt32()) return AAFEnums::describe(pid, *v);
    if (auto v = value.asInt64(); v && *v >= lowest && *v <= highest) {
        return AAFEnums::describe(pid, static_cast<std::int32_t>(*v));
    }
    if (auto v = value.asUInt32(); v && *v <= static_cast<std::uint32_t>(highest)) {
        return AAFEnums::describe(pid, static_cast<std::int32_t>(*v));
    }
    return value.describe();
}

}  // namespace tovrin::aaf
