#include "edl/EDLEvent.hpp"

#include "edl/EDLText.hpp"

namespace tovrin::edl {

const EDLComment* EDLEvent::markerComment() const {
    for (const EDLComment& comment : comments) {
        if (comment.isMarker()) return &comment;
    }
    return nullptr;
}

std::optional<std::string> EDLEvent::commentValue(std::string_view key) const {
    for (const EDLComment& comment : comments) {
        if (auto value = keyedValue(comment.raw, key)) return value;
        if (comment.note) {
            if (auto value = keyedValue(*comment.note, key)) return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> EDLEvent::keyedValue(std::string_view text, std::string_view key) {
    std::string_view line = text::trim(text);
    if (line.starts_with('*')) line = text::trim(line.substr(1));
    std::string prefix = text::upper(key);
    prefix += ':';
    if (!text::upperStartsWith(line, prefix)) return std::nullopt;
    const std::string_view value = text::trim(text::dropCharacters(line, text::characterCount(key) + 1));
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

}  // namespace tovrin::edl
