/*
 * Works out where components sit on a composition's timeline and converts timecode text to frame
 * counts. StartWalk descends from each track's component with a running start frame and records
 * the first start found for each positioned object; within a sequence it advances by member
 * lengths and steps back for transition overlaps. Separately, buildParentMap links referenced
 * objects to their referrers, and findEnclosingComponent climbs those links to the nearest
 * positioned component. Both traversals keep a visited set, so shared or circular references are
 * expanded once.
 */
#include "avb/exports/CompositionTiming.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "otio/Timecode.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

namespace {

using mobgraph::refOf;

// The two class lists overlap without matching. SCLP and FILL get a recorded start but their
// components list is not followed, while ASPI, EQMB and TNFX are followed without a start of their
// own.
constexpr std::array<std::string_view, 11> kPositionedClasses = {"SCLP", "SLCT", "FILL", "SPED", "TKFX", "REPT",
                                                                 "RSET", "MASK", "PVOL", "WARP", "STRB"};
constexpr std::array<std::string_view, 12> kNestingClasses = {"TKFX", "PVOL", "ASPI", "EQMB", "WARP", "MASK",
                                                              "STRB", "SPED", "REPT", "SLCT", "RSET", "TNFX"};
// Bounds the recursion of StartWalk::walk. The visited set already stops cycles; this stops very
// long chains from exhausting the stack.
constexpr std::int64_t kMaxNesting = 1024;

// 6.101 reads lengths from `int` values only.
std::int32_t intLength(const AVBChunk& chunk) {
    // A transition adds no time to its sequence; walkSequence accounts for it by subtracting the
    // overlap.
    if (chunk.classId == "TNFX") return 0;
    return intValue(chunk.properties, "length").value_or(0);
}

// Keeps the low 32 bits, so 2147483648 becomes -2147483648. Going through unsigned types avoids
// signed overflow.
std::int32_t wrapped(std::int64_t frame) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(frame)));
}

// Holds references, so the reader and the map must outlive it. The visited set lasts as long as
// the object, which makes successive walk calls on it share what was already seen.
struct StartWalk {
    const AVBChunkReader& reader;
    ComponentStarts& starts;
    std::unordered_set<std::uint32_t> visited;

    void walk(std::uint32_t index, std::int32_t start, std::int64_t depth) {
        // An object is marked on its first visit, so the first path to reach it decides its start.
        // The depth test comes first, leaving an object beyond the limit unmarked and open to a
        // shorter path.
        if (depth >= kMaxNesting || !visited.insert(index).second) return;
        const AVBChunk* chunk = reader.find(index);
        if (!chunk) return;
        const std::string classId = AVBChunkReader::classCode(*chunk);
        // An entry already in the map is left alone, including one the caller put there before the
        // walk.
        if (isPositionedClass(classId)) starts.try_emplace(index, start);
        const AVBPropertyMap& properties = chunk->properties;
        if (chunk->classId == "SEQU") {
            // Depth is passed on unchanged because walkSequence adds the level for each member.
            if (const auto* components = refsValue(properties, "components")) walkSequence(*components, start, depth);
            return;
        }
        // Nested tracks run in parallel, so each row begins at the start of the object that holds
        // them.
        if (const auto* rows = mobgraph::rowsOf(properties)) {
            for (const auto& row : *rows)
                if (auto component = refOf(row, "component")) walk(*component, start, depth + 1);
        }
        if (isNestingClass(classId)) {
            if (const auto* components = refsValue(properties, "components"))
                for (auto c : *components)
                    if (c != 0) walk(c, start, depth + 1);
        }
    }

    // Positions are kept unwrapped and wrapped to 32 bits where recorded,
    // which gives the sums the Part wraps; a transition's clamp to the
    // sequence's start compares the true positions.
    void walkSequence(const std::vector<std::uint32_t>& references, std::int32_t start, std::int64_t depth) {
        // Null and unresolved references are dropped before transitions are judged, so members,
        // isTransition and applies share the same indices and "next" means the next member that
        // exists.
        std::vector<const AVBChunk*> members;
        std::vector<bool> isTransition;
        for (auto c : references) {
            if (c == 0) continue;
            const AVBChunk* member = reader.find(c);
            if (!member) continue;  // loads nothing and takes no time
            members.push_back(member);
            isTransition.push_back(member->classId == "TNFX");
        }
        const auto applies = AVBTransitionRule::applyingTransitions(isTransition);
        const std::int64_t sequenceStart = start;
        std::int64_t position = sequenceStart;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (isTransition[i]) {
                // Its own frames are the overlap, which starts where the next
                // member does; an ignored one sits at the running position.
                walk(members[i]->index, wrapped(position), depth + 1);
                continue;
            }
            walk(members[i]->index, wrapped(position), depth + 1);
            position += intLength(*members[i]);
            // With a start of 0, a clip of 100 frames and an applying transition whose clamped
            // overlap is 20, the position goes from 100 to 80. The transition and the member after
            // it both start at 80, over the clip's last 20 frames.
            if (i + 1 < members.size() && applies[i + 1]) {
                const auto overlap = AVBTransitionRule::clampOverlap(
                    AVBTransitionRule::overlapOf(members[i + 1]->properties), position, sequenceStart);
                position -= overlap.length;
            }
        }
    }
};

// An optional "+" or "-", then decimal digits only.
std::optional<std::int64_t> parseSigned(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a lone sign, empty text and a second sign as in "+-5".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The negative range reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without. Negating the unsigned magnitude keeps that extreme value free of signed
    // overflow.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

bool isPositionedClass(std::string_view classId) {
    return std::find(kPositionedClasses.begin(), kPositionedClasses.end(), classId) != kPositionedClasses.end();
}

bool isNestingClass(std::string_view classId) {
    return std::find(kNestingClasses.begin(), kNestingClasses.end(), classId) != kNestingClasses.end();
}

std::string formatTimecode(std::int32_t frames, std::int64_t fps, bool dropFrame) {
    return otio::timecodeText(frames, fps, dropFrame);
}

// The first TCCP among the tracks decides the result; without one, the caller gets a default
// TimecodeTrack.
TimecodeTrack readTimecodeTrack(const Kelmar& document, const AVBChunk& composition) {
    const auto* rows = mobgraph::rowsOf(composition.properties);
    if (!rows) return {};
    const AVBChunkReader reader(document);
    for (const auto& row : *rows) {
        const auto component = refOf(row, "component");
        if (!component) continue;
        const AVBChunk* chunk = reader.find(*component);
        if (!chunk || chunk->classId != "TCCP") continue;
        TimecodeTrack track;
        track.startFrames = mobgraph::int32Of(chunk->properties, "start").value_or(0);
        track.fps = mobgraph::int32Of(chunk->properties, "fps").value_or(25);
        // Zero and negative rates also become 1, so a track that was found has a positive rate.
        if (track.fps < 2) track.fps = 1;
        track.dropFrame = mobgraph::int32Of(chunk->properties, "flags").value_or(0) != 0;
        return track;
    }
    return {};
}

ComponentStarts mapComponentStarts(const Kelmar& document, const AVBChunk& composition) {
    ComponentStarts starts;
    const auto* rows = mobgraph::rowsOf(composition.properties);
    if (!rows) return starts;
    const AVBChunkReader reader(document);
    // One walk object serves all tracks, so an object reached from two of them keeps the start
    // from the earlier track.
    StartWalk walk{reader, starts, {}};
    for (const auto& row : *rows) {
        const auto component = refOf(row, "component");
        if (!component) continue;
        const AVBChunk* chunk = reader.find(*component);
        if (!chunk || chunk->classId == "TCCP" || chunk->classId == "ECCP") continue;
        walk.walk(*component, 0, 0);
    }
    return starts;
}

void walkComponentStarts(const Kelmar& document, std::uint32_t index, std::int32_t start, ComponentStarts& starts) {
    const AVBChunkReader reader(document);
    // Visits start afresh on each call, but starts already in the caller's map are kept.
    StartWalk walk{reader, starts, {}};
    walk.walk(index, start, 0);
}

std::int32_t componentTimelineLength(const Kelmar& document, std::uint32_t index) {
    const AVBChunkReader reader(document);
    const AVBChunk* chunk = reader.find(index);
    return chunk ? intLength(*chunk) : 0;
}

// Breadth-first order means an object with several referrers is linked to the one nearest a root,
// and the earlier queue entry wins a tie. A root can get a parent too if something refers back to
// it.
ParentMap buildParentMap(const Kelmar& document, std::uint32_t root, const std::vector<std::uint32_t>& extraRoots) {
    ParentMap parents;
    const AVBChunkReader reader(document);
    std::unordered_set<std::uint32_t> visited;
    std::vector<std::uint32_t> queue;
    queue.push_back(root);
    queue.insert(queue.end(), extraRoots.begin(), extraRoots.end());
    // Indexing is needed because the loop body appends to the queue, which can reallocate and
    // would invalidate iterators.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::uint32_t i = queue[next];
        if (!visited.insert(i).second) continue;
        const AVBChunk* chunk = reader.find(i);
        if (!chunk) continue;
        for (auto r : referencesInProperties(chunk->properties)) {
            parents.try_emplace(r, ParentLink{i, AVBChunkReader::classCode(*chunk)});
            // Already-visited objects are skipped when taken, so the queue
            // holds at most one entry per reference.
            if (!visited.contains(r)) queue.push_back(r);
        }
    }
    return parents;
}

// The search begins at the parent, so a positioned object never counts as its own enclosing
// component. Reaching CMPO or TCCP first means there is none.
std::optional<std::uint32_t> findEnclosingComponent(std::uint32_t index, const ParentMap& parents) {
    // Parent links come from any property reference and may form a loop; the step limit ends the
    // climb in that case.
    for (int step = 0; step < 24; ++step) {
        const auto found = parents.find(index);
        if (found == parents.end()) return std::nullopt;
        const ParentLink& parent = found->second;
        if (isPositionedClass(parent.classId)) return parent.index;
        if (parent.classId == "CMPO" || parent.classId == "TCCP") return std::nullopt;
        index = parent.index;
    }
    return std::nullopt;
}

// Accepts four-part timecode or a plain frame count. At 25 fps without drop frame, "00:00:02:00"
// is 50 frames, the same as "50".
std::optional<std::int32_t> parseTimecodeFrames(std::string_view text, std::int64_t fps, bool dropFrame) {
    std::string trimmed = platform::trimWhitespace(text);
    if (trimmed.empty()) return std::nullopt;
    // Semicolons serve only as separators here; whether frames are dropped depends on the
    // dropFrame argument, not on the text.
    std::replace(trimmed.begin(), trimmed.end(), ';', ':');
    std::vector<std::int64_t> numbers;
    std::string_view rest = trimmed;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view piece = rest.substr(0, colon);
        if (!piece.empty())
            if (auto n = parseSigned(piece)) numbers.push_back(*n);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (numbers.size() == 4 && fps > 0) {
        const auto frames = otio::timecodeFrames(numbers[0], numbers[1], numbers[2], numbers[3], fps, dropFrame);
        // The range is checked on the wide value, since the narrowing cast below would otherwise
        // change it silently.
        if (!frames || *frames < mobgraph::kInt32Min || *frames > mobgraph::kInt32Max) return std::nullopt;
        return static_cast<std::int32_t>(*frames);
    }
    // Text with a separator that did not qualify above, such as "10:00" or any timecode with a
    // rate of zero, must not be taken for a frame count.
    if (trimmed.find(':') != std::string::npos) return std::nullopt;
    const auto whole = parseSigned(trimmed);
    // Unlike the timecode form, a plain count has to be non-negative: "+12" gives 12 and "-1" is
    // refused.
    if (!whole || *whole < 0 || *whole > mobgraph::kInt32Max) return std::nullopt;
    return static_cast<std::int32_t>(*whole);
}

}  // namespace tovrin::avb
