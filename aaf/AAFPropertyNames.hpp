#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::aaf {

// Display names of AAF property ids ("Component.Length", "Mob.Name", ...).
// The data is constant; lookups never fail.
namespace AAFPropertyNames {

// The table's name of a pid, none when it is not listed.
std::optional<std::string_view> name(std::uint16_t pid) noexcept;

// The name, or "0x%04X" of the pid when it has none ("0xFFD3").
std::string describe(std::uint16_t pid);

}  // namespace AAFPropertyNames
}  // namespace tovrin::aaf
