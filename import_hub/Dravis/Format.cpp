/*
 * Converts between Format and its text by scanning one shared table in either direction. A new
 * Format needs a row there: without one, rawValue gives an empty view and formatFromRawValue does
 * not find its name.
 */
#include "import_hub/Dravis/Format.hpp"

#include <array>
#include <utility>

namespace tovrin::hub::Dravis {

namespace {

constexpr std::array<std::pair<Format, std::string_view>, 5> rawValues{{
    {Format::avb, "avb"},
    {Format::aaf, "aaf"},
    {Format::fcpxml, "fcpxml"},
    {Format::otio, "otio"},
    {Format::edl, "edl"},
}};

}  // namespace

std::string_view rawValue(Format format) {
    for (const auto& [value, raw] : rawValues) {
        if (value == format) return raw;
    }
    return {};
}

std::optional<Format> formatFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : rawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

}  // namespace tovrin::hub::Dravis
