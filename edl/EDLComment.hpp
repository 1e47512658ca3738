#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "edl/EDLString.hpp"

namespace tovrin::edl {

// One comment line of an event: a free note, then "|"-separated KEY: value
// fields ("* Scene 4 | C: Red | M: Note").
struct EDLComment {
    using PipeFields = std::map<std::string, std::string, std::less<>>;

    EDLString raw;                  // the line as given
    std::optional<EDLString> note;  // absent when empty
    PipeFields pipeFields;          // keys upper-cased (NFC)

    EDLComment() = default;
    EDLComment(EDLString raw, std::optional<EDLString> note, PipeFields pipeFields)
        : raw(std::move(raw)), note(std::move(note)), pipeFields(std::move(pipeFields)) {}
    // Parses `line` (see `parse`).
    explicit EDLComment(std::string_view line) : EDLComment(parse(line)) {}

    // One leading "*" is dropped. The note is the text before the first "|";
    // each later piece with a ":" gives a field whose key (upper-cased) is
    // the text before that ":"; pieces without one, or with an empty key, are
    // skipped, and a repeated key keeps its last value.
    static EDLComment parse(std::string_view line);
    // As parse, but the line and the note borrow `line`'s bytes (see
    // EDLString::borrowed), which must outlive the comment and its moves.
    static EDLComment parseBorrowing(std::string_view line);

    // Holds a "C", "M" or "D" field: a marker comment. Most comments have no
    // fields at all, which is told here without a call.
    bool isMarker() const { return !pipeFields.empty() && hasMarkerField(); }
    // The value of the field `key` (given upper-cased), if present.
    const std::string* field(std::string_view key) const {
        return pipeFields.empty() ? nullptr : findField(key);
    }

    friend bool operator==(const EDLComment&, const EDLComment&) = default;

private:
    bool hasMarkerField() const;
    const std::string* findField(std::string_view key) const;
};

}  // namespace tovrin::edl
