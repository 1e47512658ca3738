/*
 * Translates marker colours between vocabularies, using fixed tables and no changing state.
 * mapOTIOMarkerColor lower-cases a word and looks it up through fromLowercaseName to get an OTIO
 * name. The basic Avid words are reached by two separate routes: normalizeColorName starts from a
 * text and its synonyms, nearestAvidColor from three numeric levels.
 */
#include "otio/MarkerColor.hpp"

#include <algorithm>
#include <array>
#include <limits>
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
        // Only the whole text matches: "dark red" is no synonym and leaves below as "Dark red".
        if (word == lower) return std::string(result);
    }
    // The first code point's UTF-8 sequence (toLower gives valid UTF-8).
    const auto lead = static_cast<unsigned char>(lower[0]);
    // The lead byte tells the sequence length. "é" is C3 A9, and C3 lies below E0, so both bytes
    // go to toUpper together; a cut after one byte would split the character.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return platform::toUpper(std::string_view(lower).substr(0, length)) + lower.substr(std::min(length, lower.size()));
}

std::string_view nearestAvidColor(std::int64_t red, std::int64_t green, std::int64_t blue) {
    struct Anchor {
        std::string_view name;
        std::int64_t red, green, blue;
    };
    // The levels Media Composer stores with its marker colours.
    static constexpr std::array<Anchor, 8> anchors{{
        {"Red", 41471, 12134, 6564},
        {"Green", 13107, 52428, 13107},
        {"Blue", 13107, 13107, 52428},
        {"Cyan", 13107, 52428, 52428},
        {"Magenta", 52428, 13107, 52428},
        {"Yellow", 58981, 58981, 6553},
        {"Black", 0, 0, 0},
        {"White", 65535, 65535, 65535},
    }};
    // 255 × 257 is 65535: 8-bit levels read on the 16-bit scale.
    const std::int64_t scale = std::max({red, green, blue}) <= 255 ? 257 : 1;
    // Clamping before scaling keeps the result within 65535, since the factor 257 is used only
    // when no level exceeds 255. The levels 225, 36, 1 become 57825, 9252, 257.
    const auto level = [scale](std::int64_t value) { return std::clamp<std::int64_t>(value, 0, 65535) * scale; };
    const std::int64_t r = level(red), g = level(green), b = level(blue);
    std::string_view nearest = anchors.front().name;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const Anchor& anchor : anchors) {
        // Squared distances rank like real ones, so no root is needed. They reach about 1.3e10,
        // which needs 64 bits. For 57825, 9252, 257, Red is at about 3.2e8 and Yellow at about
        // 2.5e9, so Red wins.
        const std::int64_t distance = (r - anchor.red) * (r - anchor.red) + (g - anchor.green) * (g - anchor.green) +
                                      (b - anchor.blue) * (b - anchor.blue);
        // Strictly less, so the earlier anchor keeps a tie; the order of the table is part of the
        // result.
        if (distance < best) {
            best = distance;
            nearest = anchor.name;
        }
    }
    return nearest;
}

}  // namespace tovrin::otio::MarkerColor

namespace tovrin::otio {

std::string_view mapOTIOMarkerColor(std::string_view color) {
    // The view returned refers to a colour constant, not to the temporary lower-cased string, so
    // it stays valid after the call.
    return MarkerColor::fromLowercaseName(platform::toLower(color)).value_or(MarkerColor::blue);
}

}  // namespace tovrin::otio
