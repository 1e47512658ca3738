#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::aaf {

// Names of the values of the two enumerated properties the property pane
// labels: Timecode Drop (pid 0x1503) and FrameLayout (pid 0x320C).
namespace AAFEnums {

std::optional<std::string_view> dropName(std::int32_t value) noexcept;
std::optional<std::string_view> frameLayoutName(std::int32_t value) noexcept;
// The value's name for those two pids; none for any other pid or value.
std::optional<std::string_view> name(std::uint16_t pid, std::int32_t value) noexcept;
// "Drop (1)" when the value has a name, else the decimal number ("-3").
std::string describe(std::uint16_t pid, std::int32_t value);

}  // namespace AAFEnums
}  // namespace tovrin::aaf
