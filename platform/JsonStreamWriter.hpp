#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/JsonWriter.hpp"

namespace tovrin::platform {

// Writes JSON text as it goes, with no document tree: the same bytes as
// writeJson gives for the same value (indents, "\/", number forms), so a
// large export can be written straight into its output buffer. The caller
// gives each object's keys in byte order, as writeJson sorts them; a key out
// of that order, a non-finite number or text that is not UTF-8 throws
// PlatformError(json), as does a call that breaks the nesting (a value where
// a key is due, an end that closes nothing).
//
// `Buffer` is std::string or std::vector<std::uint8_t>; text is appended.
template <typename Buffer>
class JsonStreamWriter {
public:
    enum class KeyOrder {
        sorted,   // keys must come in increasing byte order, as writeJson writes them
        asGiven,  // for nlohmann::ordered_json, whose order is the insertion order
    };

    explicit JsonStreamWriter(Buffer& out, JsonStyle style = JsonStyle::pretty, KeyOrder order = KeyOrder::sorted);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void string(std::string_view text);
    void real(double number);
    void integer(std::int64_t number);
    void unsignedInteger(std::uint64_t number);
    void boolean(bool value);
    void null();
    // A value held as a tree, written in place.
    void value(const nlohmann::json& value);
    void value(const nlohmann::ordered_json& value);

    // Whether one whole value has been written and nothing is left open.
    bool complete() const noexcept { return depth_ == 0 && wroteRoot_; }

private:
    struct Level {
        bool isObject = false;
        bool empty = true;
        bool hasKey = false;  // an object's key written and its value still due
        std::string lastKey;  // kept across uses, so its storage is reused
    };

    void put(char c);
    void put(std::string_view text);
    void beforeValue();
    void quoted(std::string_view text);
    void separator(bool comma, std::size_t depth);
    void close(bool isObject, char bracket);
    template <typename Integer>
    void whole(Integer number);
    template <typename Json>
    void tree(const Json& value);

    Buffer& out_;
    JsonStyle style_;
    KeyOrder order_;
    std::vector<Level> levels_;  // levels_[0 .. depth_) are open
    std::size_t depth_ = 0;
    bool wroteRoot_ = false;
    // The text of the last few numbers written, by their bits.
    struct FormattedNumber {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  // 0 while empty
        char text[64] = {};
    };
    std::array<FormattedNumber, 4> numbers_{};
    std::size_t nextNumber_ = 0;
};

extern template class JsonStreamWriter<std::string>;
extern template class JsonStreamWriter<std::vector<std::uint8_t>>;

}  // namespace tovrin::platform
