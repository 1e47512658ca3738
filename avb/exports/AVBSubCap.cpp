/*
 * Walks the component tree under a composition's tracks and gathers the text, start frame and
 * length of the SubCap effects it meets. extractCaptions checks the composition and runs one
 * CaptionWalk over its tracks, then sorts what the walk collected. Inside the walk, collect and
 * walkMembers call each other and hand the start frame down, so a nested caption's position is
 * counted from the start of its track. Each effect found goes through isSubCapEffect, readCaption
 * and decodeCaptionText. An unreadable composition or track component throws, while a chunk not
 * found deeper down is passed over.
 */
#include "avb/exports/AVBSubCap.hpp"

#include <algorithm>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "platform/Hash.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb::AVBSubCap {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale. The four-iterator
// std::equal also compares lengths, so a prefix does not match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The captions' walk reads lengths from `int` values only.
std::int32_t intLength(const AVBChunk& chunk) {
    return intValue(chunk.properties, "length").value_or(0);
}

// Turns CR LF and a lone CR into one LF each: "a\r\nb\rc" becomes "a\nb\nc".
std::string normalizedLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// One instance serves all tracks of a composition, so they draw on the same budget and their
// captions land in one list in walk order.
struct CaptionWalk {
    const AVBChunkReader& reader;
    std::uint32_t composition;
    mobgraph::WorkBudget budget;
    std::vector<Caption> captions;

    void collect(std::uint32_t index, std::int32_t start, std::int64_t depth) {
        if (depth > maxDepth) return;
        // A sequence that lists itself many times is exponential under the
        // depth limit; the budget ends such a walk in linear time.
        if (!budget.take())
            throw AVBError::invalidPropertyValue("Component tree under #" + std::to_string(composition) +
                                                 " is too large to walk");
        const AVBChunk* chunk = reader.find(index);
        if (!chunk) return;
        // A caption effect is not a leaf: the walk goes on into its own tracks, so captions nested
        // under it are found as well.
        if (isSubCapEffect(*chunk)) {
            if (auto text = readCaption(reader, *chunk); text && !text->empty()) {
                // A missing, zero or negative length becomes 1, which keeps Caption's rule that a
                // caption lasts at least one frame.
                const std::int32_t length = intLength(*chunk);
                captions.push_back({start, length >= 2 ? length : 1, normalizedLineBreaks(*text)});
            }
        }
        const AVBPropertyMap& properties = chunk->properties;
        // The tracks of an effect or selector run in parallel, so each begins at the same start. A
        // sequence's members follow one another instead and are placed by walkMembers.
        if (chunk->classId != AVBClassId("SEQU")) {
            if (const auto* rows = listValue(properties, "tracks")) {
                for (const AVBPropertyMap& row : *rows)
                    if (const auto component = mobgraph::refOf(row, "component")) collect(*component, start, depth + 1);
            }
        }
        if (const auto* components = refsValue(properties, "components")) walkMembers(*components, start, depth);
    }

    // Members follow one another; a transition between two members overlaps
    // them, so the member after it starts its length earlier. A transition at
    // either end, or beside another, takes its own length.
    void walkMembers(const std::vector<std::uint32_t>& references, std::int32_t start, std::int64_t depth) {
        // The two lists share their indices. Null references are left out before the rule is
        // applied, so that a transition's neighbours are real members.
        std::vector<std::uint32_t> members;
        std::vector<bool> isTransition;
        for (const std::uint32_t reference : references) {
            if (reference == 0) continue;
            members.push_back(reference);
            const AVBChunk* member = reader.find(reference);
            isTransition.push_back(member && member->classId == AVBClassId("TNFX"));
        }
        const std::vector<bool> applies = AVBTransitionRule::applyingTransitions(isTransition);
        std::int32_t position = start;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const AVBChunk* member = reader.find(members[i]);
            if (applies[i]) {
                const auto overlap =
                    AVBTransitionRule::clampOverlap(AVBTransitionRule::overlapOf(member->properties), position, start);
                // With a member of 100 frames from 0 and an overlap of 10, the position goes from
                // 100 back to 90. The transition is searched at 90 and does not advance the
                // position, so the next member starts at 90 too.
                position = mobgraph::saturate(position - overlap.length);
                collect(members[i], position, depth + 1);
                continue;
            }
            collect(members[i], position, depth + 1);
            // A member that cannot be found takes no time, so the members after it close up.
            position = mobgraph::addSaturating(position, member ? intLength(*member) : 0);
        }
    }
};

}  // namespace

// The walk starts at frame 0 for each track; a row's own start offset is not added. Timecode
// tracks are left out before the walk.
std::vector<Caption> extractCaptions(const Kelmar& document, std::uint32_t composition) {
    const AVBChunkReader reader(document);
    const AVBChunk& chunk = reader.get(composition);
    if (chunk.classId != AVBClassId("CMPO"))
        throw AVBError::invalidPropertyValue("Expected CMPO, got " + AVBChunkReader::classCode(chunk));
    CaptionWalk walk{reader, composition, mobgraph::WorkBudget(reader.chunkCount()), {}};
    if (const auto* rows = listValue(chunk.properties, "tracks")) {
        for (const AVBPropertyMap& row : *rows) {
            const auto component = mobgraph::refOf(row, "component");
            if (!component) continue;
            if (reader.get(*component).classId == AVBClassId("TCCP")) continue;
            walk.collect(*component, 0, 0);
        }
    }
    // The walk goes track by track, so its captions are not in time order yet. The stable sort
    // keeps track order among captions that share a frame.
    std::stable_sort(walk.captions.begin(), walk.captions.end(),
                     [](const Caption& a, const Caption& b) { return a.frameIn < b.frameIn; });
    // The captions are a member of a local object, which a plain return would copy, hence the
    // explicit move.
    return std::move(walk.captions);
}

// An effect without an "effect_id", or with one that is not a string, is not a caption.
bool isSubCapEffect(const AVBChunk& chunk) {
    if (chunk.classId != AVBClassId("TKFX")) return false;
    const AVBValue* effect = chunk.properties.find("effect_id");
    const std::string* text = effect ? effect->asString() : nullptr;
    return text && equalsIgnoringCase(*text, subCapEffectID);
}

// An item with the right uuid but no readable value does not end the search; a later item may
// still supply the text. The first one that has data decides the result, even if that data decodes
// to nothing.
std::optional<std::string> readCaption(const AVBChunkReader& reader, const AVBChunk& chunk) {
    const auto parameters = mobgraph::refOf(chunk.properties, "param_list");
    if (!parameters) return std::nullopt;
    const AVBChunk* list = reader.find(*parameters);
    if (!list) return std::nullopt;
    const auto* items = refsValue(list->properties, "items");
    if (!items) return std::nullopt;
    for (const std::uint32_t reference : *items) {
        if (reference == 0) continue;
        const AVBChunk* item = reader.find(reference);
        if (!item) continue;
        const AVBValue* uuid = item->properties.find("uuid");
        const std::string* uuidText = uuid ? uuid->asString() : nullptr;
        if (!uuidText || !equalsIgnoringCase(*uuidText, captionTextParameterID)) continue;
        const auto value = mobgraph::refOf(item->properties, "value");
        if (!value) continue;
        const AVBChunk* holder = reader.find(*value);
        if (!holder) continue;
        const AVBData* data = dataValue(holder->properties, "data");
        if (!data) continue;
        return decodeCaptionText(data->bytes());
    }
    return std::nullopt;
}

std::optional<std::string> decodeCaptionText(std::span<const std::uint8_t> bytes) {
    // Anything after the terminator is dropped before the encoding test, so leftover bytes there
    // cannot make valid UTF-8 look invalid. The bytes 48 69 00 FF give "Hi".
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes = bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
    if (bytes.empty()) return std::nullopt;
    if (platform::isValidUtf8(bytes)) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Every byte one character, so the caption is UTF-8 either way.
    return platform::decodeLatin1(bytes);
}

}  // namespace tovrin::avb::AVBSubCap

// Hashes the same three fields the defaulted equality compares, so equal captions get equal
// hashes. A field added to Caption belongs here too.
std::size_t std::hash<tovrin::avb::AVBSubCap::Caption>::operator()(
    const tovrin::avb::AVBSubCap::Caption& caption) const noexcept {
    return tovrin::platform::hashValues(caption.frameIn, caption.length, caption.text);
}
