#include "avb/AVBHexDump.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "avb/AVBEnumerations.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/Kelmar.hpp"
#include "platform/Hex.hpp"

namespace tovrin::avb {

namespace AVBHexDump {

namespace {

std::string indentText(std::int64_t indent) {
    return std::string(static_cast<std::size_t>(std::max<std::int64_t>(indent, 0)) * 2, ' ');
}

void appendOutline(std::vector<std::string>& out, std::int64_t indent, const AVBValue& value);

void appendEntries(std::vector<std::string>& out, const AVBPropertyMap& map, std::int64_t indent) {
    for (const auto& [key, value] : map) {
        auto entry = describeEntry(key.view(), value, indent);
        out.insert(out.end(), std::make_move_iterator(entry.begin()), std::make_move_iterator(entry.end()));
    }
}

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
    if (number >= (bytes.size() + width - 1) / width) return {};
    const std::uint64_t offset = number * width;
    const std::uint64_t end = std::min<std::uint64_t>(offset + width, bytes.size());
    std::string hex, text;
    for (std::uint64_t p = 0; p < width; ++p) {
        if (p == 8) hex += ' ';
        if (offset + p < end) {
            const std::uint8_t byte = bytes[offset + p];
            platform::appendHexNumber(hex, byte, 2, platform::HexCase::lower);
            hex += ' ';
            text += byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.';
        } else {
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
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(maxBytes, 0));
    const bool cut = !unlimited && bytes.size() > limit;
    const auto kept = cut ? bytes.first(static_cast<std::size_t>(limit)) : bytes;
    const auto width = static_cast<std::uint64_t>(bytesPerLine);
    const std::uint64_t count = (kept.size() + width - 1) / width;
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i) out += '\n';
        out += lines(kept, static_cast<std::int64_t>(i), bytesPerLine);
    }
    if (cut) {
        if (!out.empty()) out += '\n';
        out += "\xE2\x80\xA6 (" + std::to_string(bytes.size() - kept.size()) + " more bytes)";
    }
    return out;
}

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

std::uint64_t countMarkers(Kelmar& document, std::deque<std::uint32_t> queue) {
    std::unordered_set<std::uint32_t> visited, markers;
    while (!queue.empty()) {
        const std::uint32_t i = queue.front();
        queue.pop_front();
        if (!visited.insert(i).second) continue;
        const AVBChunk* chunk = fetch(document, i);
        if (!chunk) continue;
        for (auto r : referencesInProperties(chunk->properties))
            if (!visited.contains(r)) queue.push_back(r);
        if (chunk->classId == "TMCS") {
            if (const AVBValue* items = chunk->properties.find("items"); items && items->asRefs()) {
                for (auto item : *items->asRefs()) {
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

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool isEffectTrackGroup(std::string_view classId) {
    return std::find(std::begin(effectTrackGroupClasses), std::end(effectTrackGroupClasses), classId) !=
           std::end(effectTrackGroupClasses);
}

class SegmentCounter {
public:
    explicit SegmentCounter(Kelmar& document) : document_(document) {}

    std::uint64_t count(std::uint32_t index, std::int64_t depth) {
        constexpr std::int64_t kMaxDepth = 64;
        if (depth >= kMaxDepth) return 0;
        if (const auto found = memo_.find(index); found != memo_.end()) return found->second;
        if (!onPath_.insert(index).second) return 0;
        const std::uint64_t result = compute(index, depth);
        onPath_.erase(index);
        memo_.emplace(index, result);
        return result;
    }

private:
    // Each component and each edge costs one unit; a bin that needs more is
    // hostile, and what is left uncounted counts 0.
    bool spend() {
        if (budget_ == 0) return false;
        --budget_;
        return true;
    }

    std::uint64_t compute(std::uint32_t index, std::int64_t depth) {
        if (!spend()) return 0;
        const AVBChunk* chunk = fetch(document_, index);
        if (!chunk) return 0;
        const AVBPropertyMap& properties = chunk->properties;
        if (chunk->classId == "SEQU") {
            const AVBValue* components = properties.find("components");
            if (!components || !components->asRefs()) return 0;
            // Copied: counting the children may decode and store other chunks.
            const std::vector<std::uint32_t> children = *components->asRefs();
            std::uint64_t sum = 0;
            for (auto child : children)
                if (child != 0 && spend()) sum = saturatingAdd(sum, count(child, depth + 1));
            return sum;
        }
        if (isEffectTrackGroup(chunk->classId)) {
            const auto* tracks = listValue(properties, "tracks");
            if (!tracks || tracks->empty()) return 1;
            std::vector<std::uint32_t> children;
            for (const auto& row : *tracks)
                if (auto component = refValue(row, "component"); component && *component != 0)
                    children.push_back(*component);
            std::uint64_t sum = 0;
            for (auto child : children)
                if (spend()) sum = saturatingAdd(sum, count(child, depth + 1));
            return std::max<std::uint64_t>(sum, 1);
        }
        if (chunk->classId == "TCCP" || chunk->classId == "ECCP") return 0;
        return 1;
    }

    Kelmar& document_;
    std::unordered_map<std::uint32_t, std::uint64_t> memo_;
    std::unordered_set<std::uint32_t> onPath_;
    std::uint64_t budget_ = 4'000'000;
};

}  // namespace

std::uint64_t markerCount(Kelmar& document, std::uint32_t index) {
    std::deque<std::uint32_t> queue = {index};
    if (const AVBChunk* chunk = fetch(document, index))
        for (auto r : referencesInProperties(chunk->properties)) queue.push_back(r);
    return countMarkers(document, std::move(queue));
}

std::uint64_t trackMarkerCount(Kelmar& document, std::uint32_t index, std::int64_t trackIndex) {
    const AVBPropertyMap* row = fetchRow(document, index, trackIndex);
    if (!row) return 0;
    const auto refs = referencesInProperties(*row);
    if (refs.empty()) return 0;
    return countMarkers(document, std::deque<std::uint32_t>(refs.begin(), refs.end()));
}

std::uint64_t segmentCount(Kelmar& document, std::uint32_t index, std::int64_t depth) {
    return SegmentCounter(document).count(index, depth);
}

std::uint64_t trackSegmentCount(Kelmar& document, std::uint32_t index, std::int64_t trackIndex) {
    const AVBPropertyMap* row = fetchRow(document, index, trackIndex);
    if (!row) return 0;
    const auto component = refValue(*row, "component");
    if (!component || *component == 0) return 0;
    return segmentCount(document, *component, 0);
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
    if (auto label = AVBPropertyEnum::label("media_kind_id", *kind)) return label;
    return "media_kind_id " + std::to_string(*kind);
}

}  // namespace AVBInspectCounts

}  // namespace tovrin::avb
