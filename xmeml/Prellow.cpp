/*
 * Decides whether bytes look like xmeml by a substring search over the repaired text of their
 * first 4,096 bytes, and loads the documents that pass. Both loaders share one path: loadFile
 * reads the whole file and hands it to loadData, which tests the signature before it calls the
 * parser. The parser gets the full input, byte-order mark included, not the repaired window.
 */
#include "xmeml/Prellow.hpp"

#include <algorithm>
#include <string_view>

#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/FCPParser.hpp"

namespace tovrin::xmeml::Prellow {

namespace {

constexpr std::size_t byteOrderMarkSize = 3;

// The mark is dropped before the window is measured, so it uses up none of the 4,096 bytes. The
// cut may split a multi-byte character at the end.
std::span<const std::uint8_t> window(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= byteOrderMarkSize && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes = bytes.subspan(byteOrderMarkSize);
    }
    return bytes.first(std::min(bytes.size(), signatureWindow));
}

// Length of the well-formed UTF-8 sequence at `at`, or 0 when ill-formed.
std::size_t sequenceLength(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint8_t lead = bytes[at];
    std::size_t length = 0;
    // Bounds for the second byte only; later bytes may be 0x80 to 0xBF. The narrowed bounds refuse
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4): E0 80 80 fails
    // because 0x80 is below 0xA0.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A character cut off by the end of the window counts as ill-formed, which also keeps the loop
    // below within the span.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = bytes[at + i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view needle) {
    const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
    return found != text.end();
}

}  // namespace

std::string prefixText(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> taken = window(bytes);
    std::string text;
    text.reserve(taken.size());
    std::size_t at = 0;
    while (at < taken.size()) {
        const std::size_t length = sequenceLength(taken, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";  // U+FFFD for the one ill-formed byte
            // Moving on by one byte tests the bytes after a bad lead again: C3 3C gives U+FFFD and
            // then "<", so a tag behind a stray byte is still found.
            ++at;
        } else {
            text.append(reinterpret_cast<const char*>(taken.data() + at), length);
            at += length;
        }
    }
    return text;
}

bool hasXMEMLSignature(std::span<const std::uint8_t> bytes) {
    // The needles are ASCII, and repair never turns an ASCII byte into
    // U+FFFD, so the search can run over the repaired text directly.
    const std::string text = prefixText(bytes);
    return containsIgnoringASCIICase(text, "<!DOCTYPE xmeml") || containsIgnoringASCIICase(text, "<xmeml");
}

bool isXMEMLData(std::span<const std::uint8_t> bytes) {
    return hasXMEMLSignature(bytes);
}

bool isXMEMLFile(const std::filesystem::path& path) {
    try {
        const std::vector<std::uint8_t> prefix = platform::readFilePrefix(path, byteOrderMarkSize + signatureWindow);
        return hasXMEMLSignature(prefix);
    } catch (const platform::PlatformError&) {
        return false;
    }
}

std::shared_ptr<FCPDocument> loadFile(const std::filesystem::path& path, const platform::RandomSource& random) {
    const std::vector<std::uint8_t> bytes = platform::readFile(path);
    std::shared_ptr<FCPDocument> document = loadData(bytes, random);
    document->setSourceURL(path);
    return document;
}

std::shared_ptr<FCPDocument> loadData(std::span<const std::uint8_t> bytes, const platform::RandomSource& random) {
    if (!hasXMEMLSignature(bytes)) {
        throw FCPError::notFCPXML();
    }
    return FCPParser::parse(bytes, random);
}

}  // namespace tovrin::xmeml::Prellow
