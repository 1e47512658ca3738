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
    if (const auto value = commentView(key)) return std::string(*value);
    return std::nullopt;
}

std::optional<std::string_view> EDLEvent::commentView(std::string_view key) const {
    for (const EDLComment& comment : comments) {
        if (auto value = keyedView(comment.raw, key)) return value;
        if (comment.note) {
            if (auto value = keyedView(*comment.note, key)) return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> EDLEvent::keyedValue(std::string_view text, std::string_view key) {
    if (const auto value = keyedView(text, key)) return std::string(*value);
    return std::nullopt;
}

std::optional<std::string_view> EDLEvent::keyedView(std::string_view text, std::string_view key) {
    std::string_view line = text::trim(text);
    if (line.starts_with('*')) line = text::trim(line.substr(1));
    std::string_view value;
    if (line.size() > key.size() && text::isAscii(key) && text::isAscii(line.substr(0, key.size() + 1))) {
        // An ASCII key against as many ASCII characters: the characters are
        // the bytes, compared without building the upper-cased prefix.
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (text::asciiUpper(line[i]) != text::asciiUpper(key[i])) return std::nullopt;
        }
        if (line[key.size()] != ':') return std::nullopt;
        value = text::trim(line.substr(key.size() + 1));
    } else {
        std::string prefix = text::upper(key);
        prefix += ':';
        if (!text::upperStartsWith(line, prefix)) return std::nullopt;
        value = text::trim(text::dropCharacters(line, text::characterCount(key) + 1));
    }
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace tovrin::edl
