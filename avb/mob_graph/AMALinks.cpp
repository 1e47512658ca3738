// Fallbacks for media that an AMA link or another editor put into the bin:
// the AMA source tokens of attribute lists, the AMA path of a mob, and the
// mark of media made by DaVinci Resolve.
#include <algorithm>
#include <charconv>

#include "avb/AVBMobID.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "platform/MediaPath.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::refOf;

namespace {

constexpr std::string_view kAMAPrefix = "_AMA_SOURCEMOBID";
// The list a search begins with is depth 0, so lists up to six references below it are still read.
constexpr std::int64_t kAttributeDepth = 6;
constexpr std::size_t kMaxAMAPathChunks = 48;

// The number after the prefix: an optional sign and decimal digits only, else 0.
std::int64_t tokenIndex(std::string_view rest) {
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // std::from_chars accepts a minus sign itself, so without this test "--5" would lose one sign
    // above, parse as -5 and come out as 5.
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Trailing characters and overflow both give 0, so "12a" does not count as 12. The parsed
    // value is never negative here, which keeps the negation below within range.
    if (error != std::errc() || end != rest.data() + rest.size()) return 0;
    return negative ? -value : value;
}

bool isCommentKey(std::string_view key) {
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return platform::toLower(key) == "comment";
    // The three-iterator std::equal below reads as many characters of the literal as the key has.
    // Without the length test a longer key would read past its end and a key such as "com" would
    // match.
    if (key.size() != 7) return false;
    return std::equal(key.begin(), key.end(), "comment", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The UMID digits without any leading or trailing "0", "x" or "X".
std::string strippedUMID(std::string_view text) {
    // Only the ends are stripped, zeros inside stay: "0x0A10B0" becomes "a10b".
    const auto strip = [](char c) { return c == '0' || c == 'x' || c == 'X'; };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return platform::toLower(text);
}

}  // namespace

// A chunk that is not an attribute list is neither entered nor marked visited.
template <typename F>
bool AVBMobGraph::anyNestedAttributeList(const AVBPropertyMap& attributes, IndexSet& visited, F&& visit) {
    for (const auto entry : attributes) {
        const auto ref = entry.second.asRef();
        if (!ref || *ref == 0 || visited.contains(*ref)) continue;
        const AVBChunk* chunk = find(*ref);
        if (!chunk || chunk->classId != "ATTR") continue;
        // Marked before the visit, because the visitor recurses with the same set. Nested lists
        // that refer to each other therefore end the walk, and a list reachable by two ways is
        // visited once.
        visited.insert(*ref);
        if (visit(chunk->properties)) return true;
    }
    return false;
}

// Splits a token into the path before the first "*" and the UMID text after it. A token with no
// star, or with only blanks after it, still gives its path without a UMID; a token whose path
// comes out empty gives nothing, even when a UMID follows.
std::optional<std::pair<std::string, std::optional<std::string>>> AVBMobGraph::parseAMAToken(std::string_view text) {
    const std::string trimmed = platform::trimWhitespace(text);
    if (trimmed.empty()) return std::nullopt;
    const auto star = trimmed.find('*');
    // Without a star the position is npos, and substr then takes the whole text.
    std::string path = platform::localMediaPath(std::string_view(trimmed).substr(0, star));
    if (path.empty()) return std::nullopt;
    std::optional<std::string> umid;
    if (star != std::string::npos) {
        std::string rest = platform::trimWhitespace(std::string_view(trimmed).substr(star + 1));
        if (!rest.empty()) umid = std::move(rest);
    }
    return std::make_pair(std::move(path), std::move(umid));
}

void AVBMobGraph::amaSourceMobIDTokens(const AVBPropertyMap& attributes, std::int64_t depth, std::int64_t maxDepth,
                                       IndexSet& visited, std::vector<AMASourceMobIDToken>& tokens) {
    for (const auto entry : attributes) {
        const std::string_view key = entry.first;
        if (!key.starts_with(kAMAPrefix)) continue;
        const auto text = entry.second.stringValue();
        if (!text) continue;
        auto parsed = parseAMAToken(*text);
        if (!parsed) continue;
        // The index comes from the end of the key: "_AMA_SOURCEMOBID2" gives 2, and the bare
        // prefix gives 0.
        tokens.push_back({std::move(parsed->first), std::move(parsed->second),
                          tokenIndex(key.substr(kAMAPrefix.size())), std::string(key)});
    }
    if (depth >= maxDepth) return;
    // The visitor returns false so that the walk goes on through every nested list; true would
    // stop it at the first one. Tokens of this list are already stored, so they come before those
    // of the lists below it.
    anyNestedAttributeList(attributes, visited, [&](const AVBPropertyMap& nested) {
        amaSourceMobIDTokens(nested, depth + 1, maxDepth, visited, tokens);
        return false;
    });
}

std::vector<AVBMobGraph::AMASourceMobIDToken> AVBMobGraph::sortedAMASourceMobIDTokens(const AVBPropertyMap& attributes,
                                                                                      std::int64_t maxDepth) {
    std::vector<AMASourceMobIDToken> tokens;
    IndexSet visited;
    amaSourceMobIDTokens(attributes, 0, maxDepth, visited, tokens);
    // Keys without a readable number share index 0, so ties are to be expected. The stable sort
    // leaves them in walk order, which puts an outer list's token ahead of one nested in it.
    std::stable_sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return tokens;
}

// Gives none only when the lists hold no usable token. A UMID merely improves the choice: if no
// token matches it, the token with the lowest index is returned, just as when no UMID is given.
std::optional<AVBMobGraph::AMASourceMobIDToken> AVBMobGraph::pickAMASourceMobIDToken(
    const AVBPropertyMap& attributes, const std::optional<std::string>& umid) {
    auto tokens = sortedAMASourceMobIDTokens(attributes, kAttributeDepth);
    if (tokens.empty()) return std::nullopt;
    if (!umid) return tokens.front();
    const std::string target = strippedUMID(normalizedUMIDHex(*umid));
    for (const auto& token : tokens) {
        if (!token.umidHex) continue;
        const std::string candidate = strippedUMID(*token.umidHex);
        // Either text may contain the other, so a shorter form still matches: candidate "a1b2" is
        // found in target "ffa1b2c3".
        if (candidate == target || target.find(candidate) != std::string::npos ||
            candidate.find(target) != std::string::npos)
            return token;
    }
    return tokens.front();
}

bool AVBMobGraph::mentionsResolve(const AVBPropertyMap& attributes, std::int64_t maxDepth) {
    IndexSet visited;
    return mentionsResolve(attributes, 0, maxDepth, visited);
}

// Tests this list's own entries before it descends, and the first hit ends the whole search. The
// key is compared without regard to case, the value exactly.
bool AVBMobGraph::mentionsResolve(const AVBPropertyMap& attributes, std::int64_t depth, std::int64_t maxDepth,
                                  IndexSet& visited) {
    for (const auto entry : attributes) {
        const auto text = entry.second.stringValue();
        if (text && *text == resolveCommentValue && isCommentKey(entry.first)) return true;
    }
    if (depth >= maxDepth) return false;
    return anyNestedAttributeList(attributes, visited, [&](const AVBPropertyMap& nested) {
        return mentionsResolve(nested, depth + 1, maxDepth, visited);
    });
}

// Finds a path in one of two ways. A "CMPO" whose mob_type_id is 3 is left to resolvedSource, and
// that answer is final even when it holds no path. Other chunks are searched through their
// descriptor, locator and physical media references until one has a locator path.
std::optional<std::string> AVBMobGraph::amaPathForMob(std::uint32_t index) {
    if (const AVBChunk* chunk = find(index);
        chunk && chunk->classId == "CMPO" && int32Of(chunk->properties, "mob_type_id") == 3) {
        // A mob without an ID key gets one made from its object number, such as "#12".
        const auto key = AVBMobID::key(chunk->properties).value_or("#" + std::to_string(index));
        return resolvedSource(key, index).mediaPath;
    }
    mobgraph::BoundedQueue queue(kMaxAMAPathChunks);
    queue.push(index);
    while (const auto next = queue.next()) {
        const AVBChunk* chunk = find(*next);
        if (!chunk) continue;
        if (auto path = locatorPath(chunk->properties)) return path;
        // A reference 0 is queued too; it reads nothing.
        for (const char* key : {"descriptor", "locator", "physical_media"})
            if (auto ref = refValue(chunk->properties, key)) queue.push(*ref);
    }
    return std::nullopt;
}

std::optional<std::string> AVBMobGraph::amaTrackPath(const TrackRows& rows, std::int32_t mediaKind) {
    for (const auto& row : rows) {
        const AVBChunk* clipChunk = trackClip(row);
        if (!clipChunk) continue;
        const auto kind = int32Of(clipChunk->properties, "media_kind_id");
        // A clip that states no kind matches only a request for kind 0; a request for kind 1
        // passes it over.
        if (kind ? *kind != mediaKind : mediaKind != 0) continue;
        auto mob = namedSourceMob(clipChunk->properties);
        if (!mob) mob = namedChunk(clipChunk->properties);
        if (!mob) continue;
        // A mob without a path does not end the search; the next row gets its turn.
        if (auto path = amaPathForMob(*mob)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> AVBMobGraph::masterImportSourcePath(const AVBChunk& mob) {
    const AVBPropertyMap* attributes = attributeList(mob);
    if (!attributes) return std::nullopt;
    return importSettingSourceFile(*attributes);
}

// Follows the mob's attribute list to its "_USER" list and reads the path comment there. A missing
// step, a list of another class or a path that comes out empty gives none, so a returned path is
// never empty.
std::optional<std::string> AVBMobGraph::editorPath(const AVBChunk& mob) {
    const AVBPropertyMap* attributes = attributeList(mob);
    const auto user = attributes ? refOf(*attributes, "_USER") : std::nullopt;
    const AVBChunk* comments = user ? find(*user) : nullptr;
    if (!comments || comments->classId != "ATTR") return std::nullopt;
    const auto text = textValue(comments->properties, platform::kEditorPathComment);
    if (!text) return std::nullopt;
    std::string path = platform::localMediaPath(*text);
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<AVBMobGraph::AMASourceMobIDToken> AVBMobGraph::masterAMAToken(const AVBChunk& mob,
                                                                            const std::optional<std::string>& umid) {
    const AVBPropertyMap* attributes = attributeList(mob);
    if (!attributes) return std::nullopt;
    return pickAMASourceMobIDToken(*attributes, umid);
}

void AVBMobGraph::noteResolveMedia(const AVBChunk& mob, std::vector<std::string>& notes) {
    const AVBPropertyMap* attributes = attributeList(mob);
    if (!attributes || !mentionsResolve(*attributes, kAttributeDepth)) return;
    // Several mobs may add to the same notes, so the text is looked for first and appears once. A
    // new note goes to the front.
    if (std::find(notes.begin(), notes.end(), resolveNote) != notes.end()) return;
    notes.insert(notes.begin(), std::string(resolveNote));
}

}  // namespace tovrin::avb
