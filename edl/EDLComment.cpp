#include "edl/EDLComment.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>
#include <utility>

#include "edl/EDLText.hpp"
#include "platform/ShortCopy.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl {

namespace {

// The texts of `parse` are owned or borrowed as `assignText` writes them,
// each into its place in the comment (see EDLString::assignBorrowed).
template <typename AssignText>
void assignNonEmpty(std::optional<EDLString>& target, std::string_view text, AssignText&& assignText) {
    if (!text.empty()) assignText(target.emplace(), text);
}

// A field's value made by conversion where the map's node keeps it.
struct FieldValue {
    std::string_view text;
    operator std::string() const { return platform::stringOf(text); }
};

// Keys are compared by canonical equivalence, so they are stored in one form.
// A short ASCII key, as nearly every list writes them ("C", "M", "D"), is
// upper-cased in place as it is copied, as text::upper does it for ASCII,
// without a call or a second string; it needs no normalizing.
std::string fieldKey(std::string_view key) {
    if (key.size() <= platform::kShortStringRoom) {
        std::string upper = platform::shortString(key);
        unsigned char seen = 0;
        for (char& c : upper) {
            seen |= static_cast<unsigned char>(c);
            c = text::asciiUpper(c);
        }
        if (seen < 0x80) return upper;
    }
    std::string upper = text::upper(key);
    for (unsigned char c : upper) {
        if (c >= 0x80) return platform::toNFC(upper);
    }
    return upper;
}

// The first `byte` of `text`, or npos. The pieces of the fields are short,
// and a call to the library's search costs more than the search: a text of
// sixteen bytes or more is compared in blocks of sixteen, the last one
// ending where the text ends (its bytes already compared hold no match, so
// its lowest mark is still the first); a shorter one byte by byte.
std::size_t findByte(std::string_view text, char byte) {
    const std::size_t size = text.size();
#if defined(__SSE2__)
    constexpr std::size_t block = 16;
    if (size >= block) {
        const __m128i wanted = _mm_set1_epi8(byte);
        for (std::size_t at = 0;; at += block) {
            const std::size_t start = std::min(at, size - block);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + start));
            const auto marks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
            if (marks != 0) return start + static_cast<std::size_t>(std::countr_zero(marks));
            if (start == size - block) return std::string_view::npos;
        }
    }
#endif
    for (std::size_t at = 0; at < size; ++at) {
        if (text[at] == byte) return at;
    }
    return std::string_view::npos;
}

// The fields after the note, parsed apart: few comments have any, so the
// path every comment takes keeps no registers for their work.
[[gnu::noinline]] void addFields(std::string_view rest, EDLComment::PipeFields& fields) {
    while (!rest.empty()) {
        const std::size_t pipe = findByte(rest, '|');
        const std::string_view piece = text::trim(rest.substr(0, pipe));
        rest = pipe == std::string_view::npos ? std::string_view() : rest.substr(pipe + 1);
        const std::size_t colon = findByte(piece, ':');
        if (colon == std::string_view::npos) continue;
        std::string key = fieldKey(text::trim(piece.substr(0, colon)));
        if (key.empty()) continue;
        const std::string_view value = text::trim(piece.substr(colon + 1));
        // insert_or_assign, the value made in the map's node rather than
        // made aside and moved in (a copy of its bytes with a call of its
        // own), and a repeated key's value written over the last one's.
        EDLComment::PipeFields::Map& map = fields.writable();
        const auto at = map.lower_bound(key);
        if (at != map.end() && at->first == key) {
            at->second = value;
            continue;
        }
        map.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                         std::forward_as_tuple(FieldValue{value}));
    }
}

#if defined(__SSE2__)
// The marks of the "|"s of a text of 16 to 32 bytes, bit i for byte i: its
// first sixteen and its last sixteen compared in place, the second's marks
// shifted to their offsets (a "|" both hold is marked twice at one offset).
[[gnu::always_inline]] inline std::uint32_t pipeMarksUpTo32(const char* text, std::size_t size) {
    constexpr std::size_t block = 16;
    const __m128i pipe = _mm_set1_epi8('|');
    const auto marksAt = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pipe)));
    };
    return marksAt(0) | (marksAt(size - block) << (size - block));
}

// As pipeMarksUpTo32 for a text of 32 to 64 bytes: its first thirty-two
// and its last thirty-two.
[[gnu::always_inline]] inline std::uint64_t pipeMarksUpTo64(const char* text, std::size_t size) {
    constexpr std::size_t half = 32;
    return pipeMarksUpTo32(text, half) | (std::uint64_t{pipeMarksUpTo32(text + (size - half), half)} << (size - half));
}
#endif

// The first "|" of `text`, or npos. Most comment bodies are a few dozen
// bytes (twice as many where a name is beyond ASCII), and a call to the
// library's search costs more than the search: a body of 16 to 64 bytes is
// compared in place (the lowest mark is the first "|"). Any other body is
// searched by findByte, which the fields use too.
[[gnu::always_inline]] inline std::size_t findPipe(std::string_view text) {
#if defined(__SSE2__)
    const std::size_t size = text.size();
    if (size >= 16 && size <= 64) {
        const std::uint64_t marks =
            size <= 32 ? pipeMarksUpTo32(text.data(), size) : pipeMarksUpTo64(text.data(), size);
        return marks == 0 ? std::string_view::npos : static_cast<std::size_t>(std::countr_zero(marks));
    }
#endif
    return findByte(text, '|');
}

template <typename AssignText>
[[gnu::noinline]] EDLComment parseAnyComment(std::string_view line, AssignText&& assignText) {
    EDLComment comment;
    assignText(comment.raw, line);
    std::string_view body = line;
    if (body.starts_with('*')) body.remove_prefix(1);
    // Nearly every comment has one space after its "*": with it taken off
    // here, the trim below finds visible ends and gives the body back at once.
    if (body.starts_with(' ')) body.remove_prefix(1);
    body = text::trim(body);

    const std::size_t firstPipe = findPipe(body);
    if (firstPipe == std::string_view::npos) {
        assignNonEmpty(comment.note, body, assignText);
        return comment;
    }
    assignNonEmpty(comment.note, text::trim(body.substr(0, firstPipe)), assignText);
    addFields(body.substr(firstPipe + 1), comment.pipeFields);
    return comment;
}

// The body of a comment that is one note with nothing to trim and no "|",
// as nearly every list writes them ("* FROM CLIP NAME: A001C003_220101"):
// what parseAnyComment makes its note, told by the same steps; empty for
// any other comment. Only a body of 16 to 64 bytes is told here, where
// findPipe needs no call: everything is done in registers a call need not
// keep, and the general parse is left a call that returns as it does. A
// body that ends in a letter of two bytes led by C3 to DF (Cyrillic, Greek,
// Hebrew, Arabic) is whole to text::trim after a visible ASCII first byte,
// as one that ends in visible ASCII.
[[gnu::always_inline]] inline std::string_view plainNoteBody(std::string_view line) {
    std::string_view body = line;
    if (body.starts_with('*')) body.remove_prefix(1);
    if (body.starts_with(' ')) body.remove_prefix(1);
    const auto visibleAscii = [](char c) { return static_cast<unsigned char>(c - '!') < 0x80 - '!'; };
    const std::size_t size = body.size();
    const auto wholeAtEnds = [&] {
        if (!visibleAscii(body.front())) return false;
        if (visibleAscii(body.back())) return true;
        const auto last = static_cast<unsigned char>(body.back());
        const auto lead = static_cast<unsigned char>(body[size - 2]);
        return (last & 0xC0) == 0x80 && lead >= 0xC3 && lead <= 0xDF;
    };
    // Bodies of 16 to 32 bytes, nearly all of them, on a branch of their own:
    // tested with the longer ones, each would take one more size test.
    if (size >= 16 && size <= 32) [[likely]] {
        if (!wholeAtEnds() || findPipe(body) != std::string_view::npos) return {};
        return body;
    }
    if (size < 16 || size > 64 || !wholeAtEnds() || findPipe(body) != std::string_view::npos) return {};
    return body;
}

template <typename AssignText>
EDLComment parseComment(std::string_view line, AssignText&& assignText) {
    const std::string_view body = plainNoteBody(line);
    if (body.empty()) return parseAnyComment(line, assignText);
    // Made where the comment is returned, as both ways give it.
    return [&] {
        EDLComment comment;
        assignText(comment.raw, line);
        assignText(comment.note.emplace(), body);
        return comment;
    }();
}

}  // namespace

EDLComment EDLComment::parse(std::string_view line) {
    return parseComment(line, [](EDLString& target, std::string_view text) { target = text; });
}

EDLComment EDLComment::parseBorrowing(std::string_view line) {
    return parseComment(line, [](EDLString& target, std::string_view text) { target.assignBorrowed(text); });
}

// The keys are ordered byte by byte, unsigned, so "C", "D" and "M" all lie
// before the first key that opens past "M": one walk from the first key
// tells all three, where a lookup apiece compares key after key on its way
// down. A marker comment's fields nearly always open with one of them.
bool EDLComment::hasMarkerField() const {
    for (const auto& entry : pipeFields) {
        const std::string& key = entry.first;
        // An empty key reads its terminating NUL here.
        const auto first = static_cast<unsigned char>(key[0]);
        if (first > 'M') return false;
        if (key.size() == 1 && (first == 'C' || first == 'D' || first == 'M')) return true;
    }
    return false;
}

const std::string* EDLComment::findField(std::string_view key) const {
    const auto it = pipeFields.find(key);
    return it == pipeFields.end() ? nullptr : &it->second;
}

}  // namespace tovrin::edl
