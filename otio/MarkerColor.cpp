#include "otio/MarkerColor.hpp"

#include <array>
#include <utility>

#include "platform/Unicode.hpp"

namespace tovrin::otio::MarkerColor {

std::optional<std::string_view> fromLowercaseName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> names{{
        {"pink", pink},
        {"red", red},
        {"orange", orange},
        {"yellow", yellow},
        {"green", green},
        {"cyan", cyan},
        {"blue", blue},
        {"purple", purple},
        {"magenta", magenta},
        {"black", black},
        {"white", white},
    }};
    for (const auto& [lower, upper] : names) {
        if (lower == name) {
            return upper;
        }
    }
    return std::nullopt;
}

}  // namespace tovrin::otio::MarkerColor

namespace tovrin::otio {

std::string_view mapOTIOMarkerColor(std::string_view color) {
    return MarkerColor::fromLowercaseName(platform::toLower(color)).value_or(MarkerColor::blue);
}

}  // namespace tovrin::otio
