/*
 * Maps the integer values of two enumerated properties to fixed names, picking the table by
 * property id, and falls back to the bare number when no name is found.
 */
#include "aaf/AAFEnums.hpp"

#include <array>

#include "aaf/AAFPropertyPID.hpp"

namespace tovrin::aaf::AAFEnums {

std::optional<std::string_view> dropName(std::int32_t value) noexcept {
    switch (value) {
        case 0:
            return "NonDrop";
        case 1:
            return "Drop";
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> frameLayoutName(std::int32_t value) noexcept {
    static constexpr std::array<std::string_view, 5> names{"FullFrame", "SeparateFields", "OneField", "MixedFields",
                                                           "SegmentedFrame"};
    // Must come before the cast, which would turn a negative value into a huge index; 4 is the
    // last value accepted.
    if (value < 0 || value >= static_cast<std::int32_t>(names.size())) return std::nullopt;
    return names[static_cast<std::size_t>(value)];
}

std::optional<std::string_view> name(std::uint16_t pid, std::int32_t value) noexcept {
    // The same value means different things per property: 1 is "Drop" here but "SeparateFields"
    // for a frame layout.
    if (pid == AAFPropertyPID::drop) return dropName(value);
    if (pid == AAFPropertyPID::frameLayout) return frameLayoutName(value);
    return std::nullopt;
}

std::string describe(std::uint16_t pid, std::int32_t value) {
    std::string number = std::to_string(value);
    // For the drop property, 1 gives "Drop (1)" and 7 gives "7".
    if (auto found = name(pid, value)) return std::string(*found) + " (" + number + ")";
    return number;
}

}  // namespace tovrin::aaf::AAFEnums
