#include "Tovrin/model/ExportTexts.hpp"

#include <cmath>
#include <exception>

#include "avb/Kelmar.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::ExportTexts {

namespace {

// Text past this many bytes can never reach the proposal, and cutting there
// keeps the grapheme search short whatever a document holds. Cluster
// boundaries up to 255 bytes depend only on the text before them and the one
// code point after, so they stay where they were.
constexpr std::size_t searchWindowBytes = 1024;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// White space and leading dots, repeated until neither is left at the ends:
// " .x" and ". x" both end as "x".
std::string trimEnds(std::string text) {
    for (;;) {
        std::string trimmed = platform::trimWhitespace(text);
        std::size_t dots = 0;
        while (dots < trimmed.size() && trimmed[dots] == '.') ++dots;
        trimmed.erase(0, dots);
        if (trimmed == text) return text;
        text = std::move(trimmed);
    }
}

// The longest prefix of whole grapheme clusters within `budget` bytes.
std::string cutToBytes(const std::string& text, std::size_t budget) {
    if (text.size() <= budget) return text;
    std::string window = text;
    if (window.size() > searchWindowBytes) {
        std::size_t end = searchWindowBytes;
        while (end > 0 && isContinuationByte(window[end])) --end;
        window.resize(end);
    }
    // The prefix of k clusters grows with k: the largest that fits.
    std::size_t low = 0, high = platform::graphemeCount(window);
    while (low < high) {
        const std::size_t mid = low + (high - low + 1) / 2;
        if (platform::graphemePrefix(window, mid).size() <= budget)
            low = mid;
        else
            high = mid - 1;
    }
    return platform::graphemePrefix(window, low);
}

}  // namespace

std::string safeStem(std::string_view name, std::string_view suffix) {
    std::string text;
    text.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        text.push_back(c == '/' ? '-' : c);
    }
    text = trimEnds(std::move(text));
    const std::size_t budget = suffix.size() < maxFileNameBytes ? maxFileNameBytes - suffix.size() : 0;
    // A cut can leave white space at the end again.
    return trimEnds(cutToBytes(text, budget));
}

std::string fileStem(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    return file->stem().string();
}

std::string proposedFileName(std::string_view name, const std::optional<std::filesystem::path>& file,
                             std::string_view lastResort, std::string_view suffix) {
    std::string stem = safeStem(name, suffix);
    if (stem.empty()) stem = safeStem(fileStem(file), suffix);
    if (stem.empty()) stem = lastResort;
    return stem + std::string(suffix);
}

std::string avbCompositionName(avb::Kelmar& bin, std::uint32_t index,
                               const std::optional<std::filesystem::path>& file) {
    try {
        const auto& object = bin.chunk(index);
        if (const auto* value = object.properties.find("name")) {
            if (auto text = value->stringValue()) return std::string(*text);
        }
    } catch (const std::exception&) {
        // An unreadable object is named after the file.
    }
    std::string stem = fileStem(file);
    if (!stem.empty()) return stem;
    return "Composition";
}

std::string fpsFigure(double fps) {
    // 2^63 is exactly representable; every double below it in magnitude fits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(fps) || fps >= limit || fps < -limit) return "?";
    return std::to_string(static_cast<std::int64_t>(std::trunc(fps)));
}

std::string trackLabel(const std::vector<hub::Dravis::TrackChoice>& tracks, int index) {
    for (const auto& track : tracks) {
        if (track.index == index) return track.displayLabel();
    }
    return "track " + std::to_string(index);
}

}  // namespace tovrin::ExportTexts
