/*
 * Renders bytes and property values as text, and works out marker counts, segment counts and media
 * labels from the object graph. A dump is cut to its limit first and then built line by line,
 * while an outline recurses between entries and values, indenting nested content further. The
 * counting half looks objects up by index and turns a thrown AVBError into a null pointer, so an
 * unreadable object adds nothing and does not stop the walk. Markers are found by a breadth-first
 * walk over references; segments are left to the mob graph.
 */
#include "avb/AVBHexDump.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "avb/AVBEnumerations.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "platform/Hex.hpp"

namespace tovrin::avb {

namespace AVBHexDump {

namespace {

// A negative indent is raised to 0 before the cast, because as a size_t it would ask for an
// enormous string.
std::string indentText(std::int64_t indent) {
    return std::string(static_cast<std::size_t>(std::max<std::int64_t>(indent, 0)) * 2, ' ');
}

// Declared ahead because the recursion is mutual: entries call describeEntry(), which calls this
// again for nested lists and dicts.
void appendOutline(std::vector<std::string>& out, std::int64_t indent, const AVBValue& value);

void appendEntries(std::vector<std::string>& out, const AVBPropertyMap& map, std::int64_t indent) {
    for (const auto& [key, value] : map) {
        auto entry = describeEntry(key.view(), value, indent);
        out.insert(out.end(), std::make_move_iterator(entry.begin()), std::make_move_iterator(entry.end()));
    }
}

// A list of one row under the key "items" at indent 0 gives "items:", then "list(1)" and "[0]"
// with two spaces each, then the row's entries with four.
void appendOutline(std::vector<std::string>& out, std::int64_t indent, const AVBValue& value) {
    const std::string pad = indentText(indent);
    if (const auto* map = value.asDict()) {
        out.push_back(pad + "dict(" + std::to_string(map->size()) + ")");
        appendEntries(out, *map, indent + 1);
    } else if (const auto* rows = value.asList()) {
        out.push_back(pad + "list(" + std::to_string(rows->size()) + ")");
        for (std::size_t i = 0; i < rows->size(); ++i) {
            out.push_back(pad + "[" + std::to_string(i) + "]");
            appendEntries(out, (*rows)[i], indent + 1);
        }
    } else {
        out.push_back(pad + value.displayText());
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The newline goes before each line but the first, so the text has no trailing break.
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string lines(std::span<const std::uint8_t> bytes, std::int64_t line, std::int64_t bytesPerLine) {
    if (line < 0 || bytesPerLine <= 0) return {};
    const auto width = static_cast<std::uint64_t>(bytesPerLine);
    const auto number = static_cast<std::uint64_t>(line);
    // The division rounds up to count a partial last line: 17 bytes at width 16 make two lines,
    // numbered 0 and 1. Passing this test also keeps `offset` below the buffer's size.
    if (number >= (bytes.size() + width - 1) / width) return {};
    const std::uint64_t offset = number * width;
    const std::uint64_t end = std::min<std::uint64_t>(offset + width, bytes.size());
    std::string hex, text;
    for (std::uint64_t p = 0; p < width; ++p) {
        // The extra gap comes after eight columns whatever the width, so widths up to 8 have none.
        if (p == 8) hex += ' ';
        if (offset + p < end) {
            const std::uint8_t byte = bytes[offset + p];
            platform::appendHexNumber(hex, byte, 2, platform::HexCase::lower);
            hex += ' ';
            // Bytes outside printable ASCII become dots, so control characters cannot break the
            // line.
            text += byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.';
        } else {
            // Three blanks match two digits and a space, which keeps the text column aligned on a
            // short last line.
            hex += "   ";
        }
    }
    std::string out = platform::hexNumber(offset, 8, platform::HexCase::lower);
    out += "  ";
    return out + hex + " |" + text + "|";
}

std::string dump(std::span<const std::uint8_t> bytes, std::int64_t bytesPerLine, std::int64_t maxBytes,
                 bool unlimited) {
    if (bytesPerLine <= 0) return {};
    // A negative limit counts as 0; a cut dump then consists of the closing note alone.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(maxBytes, 0));
    const bool cut = !unlimited && bytes.size() > limit;
    // With 20 bytes and a limit of 16, one full line is kept and the note says 4 more bytes.
    const auto kept = cut ? bytes.first(static_cast<std::size_t>(limit)) : bytes;
    const auto width = static_cast<std::uint64_t>(bytesPerLine);
    const std::uint64_t count = (kept.size() + width - 1) / width;
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i) out += '\n';
        out += lines(kept, static_cast<std::int64_t>(i), bytesPerLine);
    }
    if (cut) {
        // Nothing precedes the note when the limit is 0, so no newline may be added then.
        if (!out.empty()) out += '\n';
        out += "\xE2\x80\xA6 (" + std::to_string(bytes.size() - kept.size()) + " more bytes)";
    }
    return out;
}

// Byte data under a key is given by its size only. A bare data value passed to describe() goes
// through displayText() instead.
std::vector<std::string> describeEntry(std::string_view key, const AVBValue& value, std::int64_t indent) {
    const std::string pad = indentText(indent);
    std::vector<std::string> out;
    if (value.asList() || value.asDict()) {
        out.push_back(pad + std::string(key) + ":");
        appendOutline(out, indent + 1, value);
    } else if (const auto* data = value.asData()) {
        out.push_back(pad + std::string(key) + ": <" + std::to_string(data->size()) + " bytes>");
    } else {
        out.push_back(pad + std::string(key) + ": " + value.displayText());
    }
    return out;
}

std::string describe(std::int64_t indent, const AVBValue& value) {
    std::vector<std::string> out;
    appendOutline(out, indent, value);
    return joined(out);
}

}  // namespace AVBHexDump

namespace AVBInspectCounts {

namespace {

// Only AVBError becomes null; other exceptions pass through to the caller.
const AVBChunk* fetch(Kelmar& document, std::uint32_t index) {
    try {
        return &document.chunk(index);
    } catch (const AVBError&) {
        return nullptr;
    }
}

const AVBPropertyMap* fetchRow(Kelmar& document, std::uint32_t index, std::int64_t trackIndex) {
    try {
        return &document.trackRow(index, trackIndex);
    } catch (const AVBError&) {
        return nullptr;
    }
}

// Takes the queue by value because the walk consumes it. Results are gathered in a set, so a
// marker reached by several paths counts once.
std::uint64_t countMarkers(Kelmar& document, std::deque<std::uint32_t> queue) {
    std::unordered_set<std::uint32_t> visited, markers;
    while (!queue.empty()) {
        const std::uint32_t i = queue.front();
        queue.pop_front();
        // This test is what ends cycles. An index can be queued several times before its first
        // visit, so the check made when queueing only keeps the queue shorter.
        if (!visited.insert(i).second) continue;
        const AVBChunk* chunk = fetch(document, i);
        if (!chunk) continue;
        for (auto r : referencesInProperties(chunk->properties))
            if (!visited.contains(r)) queue.push_back(r);
        if (chunk->classId == "TMCS") {
            if (const AVBValue* items = chunk->properties.find("items"); items && items->asRefs()) {
                for (auto item : *items->asRefs()) {
                    // A 0 entry is treated as no object. Markers found here are not put in
                    // `visited`, so the walk may still reach them and follow their own references.
                    if (item == 0 || markers.contains(item)) continue;
                    const AVBChunk* marker = fetch(document, item);
                    if (marker && marker->classId == "TMBC") markers.insert(item);
                }
            }
        }
        if (chunk->classId == "TMBC") markers.insert(i);
    }
    return markers.size();
}

}  // namespace

std::uint64_t markerCount(Kelmar& document, std::uint32_t index) {
    // The chunk is a starting point itself, so a TMBC index counts itself. Its references are
    // queued again when it is visited, and the repeats are dropped there.
    std::deque<std::uint32_t> queue = {index};
    if (const AVBChunk* chunk = fetch(document, index))
        for (auto r : referencesInProperties(chunk->properties)) queue.push_back(r);
    return countMarkers(document, std::move(queue));
}

std::uint64_t trackMarkerCount(Kelmar& document, std::uint32_t index, std::int64_t trackIndex) {
    const AVBPropertyMap* row = fetchRow(document, index, trackIndex);
    if (!row) return 0;
    // The walk starts from this row's references alone, so other tracks count only where those
    // references lead to them.
    const auto refs = referencesInProperties(*row);
    if (refs.empty()) return 0;
    return countMarkers(document, std::deque<std::uint32_t>(refs.begin(), refs.end()));
}

std::uint64_t trackSegmentCount(Kelmar& document, std::uint32_t index, std::int64_t trackIndex) {
    const AVBPropertyMap* row = fetchRow(document, index, trackIndex);
    if (!row) return 0;
    const auto component = refValue(*row, "component");
    // A component of 0 means the track has none, just like a missing key.
    if (!component || *component == 0) return 0;
    // What the mob-graph sheet lists for the track, so both count alike.
    return static_cast<std::uint64_t>(AVBMobGraph(document).segmentCount(*component));
}

std::optional<std::string> trackMediaKindLabel(Kelmar& document, std::uint32_t index, std::int64_t trackIndex) {
    const AVBPropertyMap* row = fetchRow(document, index, trackIndex);
    if (!row) return std::nullopt;
    const auto component = refValue(*row, "component");
    if (!component || *component == 0) return std::nullopt;
    const AVBChunk* chunk = fetch(document, *component);
    if (!chunk) return std::nullopt;
    const auto kind = intValue(chunk->properties, "media_kind_id");
    if (!kind) return std::nullopt;
    // A kind without a known label still yields text: 99 would read "media_kind_id 99". An empty
    // result therefore means that no kind could be read.
    if (auto label = AVBPropertyEnum::label("media_kind_id", *kind)) return label;
    return "media_kind_id " + std::to_string(*kind);
}

}  // namespace AVBInspectCounts

}  // namespace tovrin::avb
