#include "otio/MarkerColor.hpp"

#include <algorithm>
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

std::string normalizeColorName(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> synonyms{{
        {"red", "Red"},      {"orange", "Red"},   {"brown", "Red"},   {"cocoa", "Red"},       {"green", "Green"},
        {"mint", "Green"},   {"forest", "Green"}, {"blue", "Blue"},   {"purple", "Blue"},     {"fuchsia", "Blue"},
        {"violet", "Blue"},  {"cyan", "Cyan"},    {"sky", "Cyan"},    {"denim", "Cyan"},      {"yellow", "Yellow"},
        {"lemon", "Yellow"}, {"sand", "Yellow"},  {"gold", "Yellow"}, {"magenta", "Magenta"}, {"pink", "Magenta"},
        {"rose", "Magenta"}, {"black", "Black"},  {"gray", "Black"},  {"grey", "Black"},      {"white", "White"},
    }};
    if (text.empty()) return "Red";
    const std::string lower = platform::toLower(text);
    if (lower.empty()) return lower;
    for (const auto& [word, result] : synonyms) {
        if (word == lower) return std::string(result);
    }
    // The first code point's UTF-8 sequence (toLower gives valid UTF-8).
    const auto lead = static_cast<unsigned char>(lower[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return platform::toUpper(std::string_view(lower).substr(0, length)) + lower.substr(std::min(length, lower.size()));
}

}  // namespace tovrin::otio::MarkerColor

namespace tovrin::otio {

std::string_view mapOTIOMarkerColor(std::string_view color) {
    return MarkerColor::fromLowercaseName(platform::toLower(color)).value_or(MarkerColor::blue);
}

}  // namespace tovrin::otio
