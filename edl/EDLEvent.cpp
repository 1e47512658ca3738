#include "edl/EDLEvent.hpp"

#include "edl/EDLText.hpp"

namespace tovrin::edl {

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
    return keyedLineView(keyedLine(text), key);
}

std::string_view EDLEvent::keyedLine(std::string_view text) {
    // The line is a trim, a "*" dropped and a trim of what follows. Where the
    // walks over spaces and tabs stop at ASCII bytes, as nearly always, the
    // end found by the first trim is the second's too, so each end is walked
    // once. So it is where the end stops at a character from U+00C0 to
    // U+07FF (a lead from C3 to DF and one continuation byte: the last
    // letter of a name in Cyrillic, Greek and most Latin letters beyond
    // ASCII), which is no space separator. A stop at any other byte takes
    // the trims, whose character walk it needs.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const auto isAsciiAt = [&](std::size_t at) { return byteAt(at) < 0x80; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    const auto endsInTwoByteLetter = [&] {
        return end - begin >= 2 && byteAt(end - 2) >= 0xC3 && byteAt(end - 2) <= 0xDF &&
               (byteAt(end - 1) & 0xC0) == 0x80;
    };
    bool ascii = begin == end || (isAsciiAt(begin) && (isAsciiAt(end - 1) || endsInTwoByteLetter()));
    if (ascii && begin < end && text[begin] == '*') {
        ++begin;
        while (begin < end && isSpace(text[begin])) ++begin;
        ascii = begin == end || isAsciiAt(begin);
    }
    if (ascii) return text.substr(begin, end - begin);
    std::string_view line = text::trim(text);
    if (line.starts_with('*')) line = text::trim(line.substr(1));
    return line;
}

std::optional<std::string_view> EDLEvent::keyedLineView(std::string_view line, std::string_view key) {
    std::string_view value;
    // ASCII characters of the key against as many ASCII characters of the
    // line are compared as bytes, without building the upper-cased prefix:
    // the first pair that differs turns the line away (upper-casing maps
    // each character on its own, so no later character can mend it), and a
    // wholly ASCII match gives the value. Anything else takes the character
    // walk below.
    const text::AsciiPrefix keyMatch = text::compareAsciiPrefix(line, key, text::PrefixCase::fold);
    if (keyMatch == text::AsciiPrefix::differs) return std::nullopt;
    const bool asciiMatch = keyMatch == text::AsciiPrefix::same && line.size() > key.size();
    if (asciiMatch && line[key.size()] != ':') return std::nullopt;
    if (asciiMatch) {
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
