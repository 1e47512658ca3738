#include "aaf/AAFProperty.hpp"

#include <limits>

#include "aaf/AAFEnums.hpp"
#include "aaf/AAFPropertyNames.hpp"

namespace tovrin::aaf {

// A decoded file holds hundreds of thousands of properties: the value keeps
// its case's small field in the padding of its bytes, and the property packs
// its small fields ahead of them.
static_assert(sizeof(AAFValue) <= 48 && sizeof(AAFProperty) <= 96);

// The entry constructor is defined beside the properties stream's decoder
// (AAFProperties.cpp), whose loop builds each property in place with it.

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
