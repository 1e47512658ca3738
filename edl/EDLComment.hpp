#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "edl/EDLString.hpp"

namespace tovrin::edl {

// The "KEY: value" fields of a comment, ordered by key as a std::map of them.
// Nearly every comment of a list has none: those hold no map at all, only a
// null pointer, so a comment is a few dozen bytes smaller, made with one
// store where a map's header takes five, and destroyed with one test. The
// comments of a long list are written once and read twice (by the timeline
// and when they are released), so every byte left out is saved three times
// over.
class EDLPipeFields {
public:
    using Map = std::map<std::string, std::string, std::less<>>;
    using key_type = Map::key_type;
    using mapped_type = Map::mapped_type;
    using value_type = Map::value_type;
    using size_type = Map::size_type;
    using const_iterator = Map::const_iterator;
    using iterator = const_iterator;

    EDLPipeFields() noexcept = default;
    EDLPipeFields(std::initializer_list<value_type> fields)
        : map_(fields.size() == 0 ? nullptr : std::make_unique<Map>(fields)) {}
    EDLPipeFields(const EDLPipeFields& other) : map_(other.empty() ? nullptr : std::make_unique<Map>(*other.map_)) {}
    EDLPipeFields(EDLPipeFields&&) noexcept = default;
    EDLPipeFields& operator=(const EDLPipeFields& other) {
        if (this != &other) *this = EDLPipeFields(other);
        return *this;
    }
    EDLPipeFields& operator=(EDLPipeFields&&) noexcept = default;

    bool empty() const noexcept { return !map_ || map_->empty(); }
    size_type size() const noexcept { return map_ ? map_->size() : 0; }
    const_iterator begin() const noexcept { return map_ ? map_->cbegin() : none().cbegin(); }
    const_iterator end() const noexcept { return map_ ? map_->cend() : none().cend(); }
    const_iterator find(std::string_view key) const { return map_ ? map_->find(key) : none().cend(); }
    // The value of `key`, made empty when absent.
    std::string& operator[](const std::string& key) { return writable()[key]; }
    // The map, made at first use.
    Map& writable() {
        if (!map_) map_ = std::make_unique<Map>();
        return *map_;
    }

    friend bool operator==(const EDLPipeFields& a, const EDLPipeFields& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static const Map& none() noexcept {
        static const Map empty;
        return empty;
    }

    std::unique_ptr<Map> map_;
};

// One comment line of an event: a free note, then "|"-separated KEY: value
// fields ("* Scene 4 | C: Red | M: Note").
struct EDLComment {
    using PipeFields = EDLPipeFields;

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
