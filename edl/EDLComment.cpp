#include "edl/EDLComment.hpp"

#include "edl/EDLText.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::edl {

namespace {

// The texts of `parse` are owned or borrowed as `Text` makes them.
template <typename Text>
std::optional<EDLString> nonEmpty(std::string_view text, Text&& makeText) {
    if (text.empty()) return std::nullopt;
    return makeText(text);
}

// Keys are compared by canonical equivalence, so they are stored in one form.
std::string fieldKey(std::string_view key) {
    std::string upper = text::upper(key);
    for (unsigned char c : upper) {
        if (c >= 0x80) return platform::toNFC(upper);
    }
    return upper;
}

// The fields after the note, parsed apart: few comments have any, so the
// path every comment takes keeps no registers for their work.
[[gnu::noinline]] void addFields(std::string_view rest, EDLComment::PipeFields& fields) {
    while (!rest.empty()) {
        const std::size_t pipe = rest.find('|');
        const std::string_view piece = text::trim(rest.substr(0, pipe));
        rest = pipe == std::string_view::npos ? std::string_view() : rest.substr(pipe + 1);
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key = fieldKey(text::trim(piece.substr(0, colon)));
        if (key.empty()) continue;
        fields.insert_or_assign(std::move(key), std::string(text::trim(piece.substr(colon + 1))));
    }
}

template <typename Text>
EDLComment parseComment(std::string_view line, Text&& makeText) {
    EDLComment comment;
    comment.raw = makeText(line);
    std::string_view body = line;
    if (body.starts_with('*')) body.remove_prefix(1);
    body = text::trim(body);

    const std::size_t firstPipe = body.find('|');
    if (firstPipe == std::string_view::npos) {
        comment.note = nonEmpty(body, makeText);
        return comment;
    }
    comment.note = nonEmpty(text::trim(body.substr(0, firstPipe)), makeText);
    addFields(body.substr(firstPipe + 1), comment.pipeFields);
    return comment;
}

}  // namespace

EDLComment EDLComment::parse(std::string_view line) {
    return parseComment(line, [](std::string_view text) { return EDLString(text); });
}

EDLComment EDLComment::parseBorrowing(std::string_view line) {
    return parseComment(line, [](std::string_view text) { return EDLString::borrowed(text); });
}

bool EDLComment::hasMarkerField() const {
    return findField("C") || findField("M") || findField("D");
}

const std::string* EDLComment::findField(std::string_view key) const {
    const auto it = pipeFields.find(key);
    return it == pipeFields.end() ? nullptr : &it->second;
}

}  // namespace tovrin::edl
