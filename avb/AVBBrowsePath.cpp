/*
 * Turns a browser selection into one line of text and back, and settles where the breadcrumb path
 * and the shown selection end up after a move. Encoding follows the owners of nested reference
 * lists down to a chunk, track or mob key; decoding peels the same layers off the text, reads the
 * innermost part and wraps it again from the inside out. Text that does not parse gives no
 * selection instead of an exception. No state is kept between calls.
 */
#include "avb/AVBBrowsePath.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/TextEncoding.hpp"

namespace tovrin::avb::AVBBrowsePath {

namespace {

// A character's place here is its six-bit value. `sextet` is the inverse written as ranges, so the
// two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, with "=" for the missing bytes of a short last group. "A" is
// 0x41, so the group is 0x410000, its first two sextets are 16 and 16, and the result is "QQ==".
std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first because char may be signed: a byte from 0x80 up
        // would otherwise extend its sign over the rest of the group.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

// Gives -1 for a character outside the alphabet. That includes "=", which `unbase64` handles first
// where it is allowed, and "-" and "_", which `decodeLeaf` has replaced by then.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Whole groups of four; "=" only as the last one or two characters.
std::optional<std::string> unbase64(std::string_view text) {
    // Empty text passes this test and decodes to an empty string; the caller rejects the empty
    // key.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int v = 0;
            if (c == '=' && last && j >= 2) {
                ++padding;
            } else {
                // Once a "=" was seen only another may follow, so "QQ=A" is refused.
                if (padding > 0) return std::nullopt;
                v = sextet(c);
                if (v < 0) return std::nullopt;
            }
            // A padding character still shifts in six zero bits, so the bytes lie at the same
            // places in a short group as in a full one.
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

// An optional sign, then one or more digits, within [min, max].
template <typename T>
std::optional<T> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Magnitudes up to 2^63 fit; larger ones are out of every range asked for.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the product cannot overflow. With 922337203685477580 read
        // so far, a next digit 8 gives exactly 2^63 and passes, while 9 is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // "-0" is zero for unsigned types too; other negative numbers are refused for them below.
        if (magnitude == 0) return T{0};
        if constexpr (std::numeric_limits<T>::is_signed) {
            // The signed type asked for here is 64 bits wide. Its minimum has the magnitude 2^63,
            // which has no positive counterpart to negate.
            if (magnitude == limit) return std::numeric_limits<T>::min();
            return -static_cast<T>(magnitude);
        }
        return std::nullopt;
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

std::optional<TreeSelection> decodeLeaf(std::string_view text) {
    if (text.starts_with("c:")) {
        const auto index = parseInteger<std::uint32_t>(text.substr(2));
        if (!index) return std::nullopt;
        return TreeSelection::chunk(*index);
    }
    if (text.starts_with("t:")) {
        std::string_view rest = text.substr(2);
        // Empty pieces do not count as parts.
        while (rest.starts_with(':')) rest.remove_prefix(1);
        const auto colon = rest.find(':');
        // Refuses "12" and "12:", which lack a track. A further colon, as in "12:0:5", stays in
        // the second part and fails as a number.
        if (colon == std::string_view::npos || colon + 1 == rest.size()) return std::nullopt;
        const auto parent = parseInteger<std::uint32_t>(rest.substr(0, colon));
        const auto track = parseInteger<std::int64_t>(rest.substr(colon + 1));
        if (!parent || !track) return std::nullopt;
        return TreeSelection::track(*parent, *track);
    }
    if (text.starts_with("m:")) {
        std::string rest(text.substr(2));
        std::replace(rest.begin(), rest.end(), '-', '+');
        std::replace(rest.begin(), rest.end(), '_', '/');
        while (rest.size() % 4 != 0) rest += '=';
        // The padding was filled up above, so a key written without its "=" decodes as well.
        auto key = unbase64(rest);
        if (!key || key->empty() || !platform::isValidUtf8(*key)) return std::nullopt;
        return TreeSelection::mobMatches(std::move(*key));
    }
    return std::nullopt;
}

}  // namespace

std::string encode(const TreeSelection& selection) {
    // Nested reference lists are written innermost owner first.
    std::vector<const std::string*> keys;
    const TreeSelection* current = &selection;
    while (const auto* refs = current->asPropertyRefs()) {
        // Collected from the outermost list inwards. These are pointers into `selection`, which
        // outlives them.
        keys.push_back(&refs->key);
        current = refs->owner.get();
    }
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) out += "r:";
    if (const auto* chunk = current->asChunk()) {
        out += "c:" + std::to_string(chunk->index);
    } else if (const auto* track = current->asTrack()) {
        out += "t:" + std::to_string(track->parent) + ":" + std::to_string(track->trackIndex);
    } else if (const auto* matches = current->asMobMatches()) {
        std::string encoded = base64(matches->key);
        std::replace(encoded.begin(), encoded.end(), '+', '-');
        std::replace(encoded.begin(), encoded.end(), '/', '_');
        out += "m:" + encoded;
    }
    // Reversed, so the innermost key comes first: list "b" owned by list "a" of chunk 12 gives
    // "r:r:c:12|a|b".
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) out += "|" + **key;
    return out;
}

std::optional<TreeSelection> decode(std::string_view text) {
    // Selections nest through owners that compare, hash and free themselves
    // recursively, so the nesting of a path from outside is bounded.
    constexpr std::size_t kMaxNesting = 1000;
    std::vector<std::string_view> keys;
    while (text.starts_with("r:")) {
        if (keys.size() == kMaxNesting) return std::nullopt;
        const std::string_view rest = text.substr(2);
        // The last bar belongs to the outermost "r:". From "r:r:c:12|a|b" the first pass takes "b"
        // and leaves "r:c:12|a", the second takes "a" and leaves "c:12".
        const auto bar = rest.rfind('|');
        if (bar == std::string_view::npos) return std::nullopt;
        const std::string_view key = rest.substr(bar + 1);
        if (key.empty()) return std::nullopt;
        keys.push_back(key);
        text = rest.substr(0, bar);
    }
    auto selection = decodeLeaf(text);
    if (!selection) return std::nullopt;
    // The key found last is the innermost and is wrapped first. The keys are views into the
    // caller's text, so each is copied here.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        selection = TreeSelection::propertyRefs(std::move(*selection), std::string(*key));
    return selection;
}

// With the path A, B, C, opening B gives A, B and opening D gives A, B, C, D. The path passed in
// is not changed.
std::vector<TreeSelection> appending(const std::vector<TreeSelection>& path, const TreeSelection& selection) {
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == selection)
            return std::vector<TreeSelection>(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    std::vector<TreeSelection> out = path;
    out.push_back(selection);
    return out;
}

// Tries in turn the remembered selection, if it is still among the rows, then the first row, the
// last breadcrumb and the root, which may itself be none.
std::optional<TreeSelection> restoredSelection(const std::optional<TreeSelection>& remembered,
                                               const std::vector<TreeSelection>& path,
                                               const std::vector<TreeSelection>& rows,
                                               const std::optional<TreeSelection>& root) {
    if (remembered && std::find(rows.begin(), rows.end(), *remembered) != rows.end()) return remembered;
    if (!rows.empty()) return rows.front();
    if (!path.empty()) return path.back();
    return root;
}

}  // namespace tovrin::avb::AVBBrowsePath
