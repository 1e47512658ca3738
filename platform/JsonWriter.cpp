/*
 * Writes JSON text straight into a caller's buffer, from single calls or from a whole nlohmann
 * tree, which tree() walks by making those same calls. Values pass through beforeValue and names
 * through key(); these check the nesting held in levels_ and put the comma and indent that are
 * due. Strings go through appendJsonString and doubles through formatFinite. A refused call
 * throws, and whatever was appended before it stays in the buffer.
 */
#include "platform/JsonWriter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/Hex.hpp"
#include "platform/JsonStreamWriter.hpp"
#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::platform {

namespace {

// Being noreturn, it lets callers use the checked condition right after the call, as beforeValue
// does with hasKey.
[[noreturn]] void refuse(const std::string& why) {
    throw PlatformError(PlatformError::Kind::json, "The value cannot be written as JSON: " + why);
}

// The shortest round-trip text of a finite double into `buffer`; its length.
std::size_t formatFinite(double value, char (&buffer)[64]) {
    // True for -0.0 as well, so signbit picks the text. Left to the code below, zero would count
    // as smaller than 1e-4 and come out as "0e+00".
    if (value == 0) {
        const std::string_view zero = std::signbit(value) ? "-0.0" : "0.0";
        zero.copy(buffer, zero.size());
        return zero.size();
    }
    const double magnitude = std::fabs(value);
    // 0.5 is written as "0.5" and 0.00001 as "1e-05". The limits also keep the fixed form short
    // enough for the buffer.
    const bool exponent = magnitude < 1e-4 || magnitude >= 18014398509481984.0;  // 2^54
    // Two bytes are held back for the ".0" that may follow.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 2, value,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::size_t length = static_cast<std::size_t>(result.ptr - buffer);
    // A whole number such as 3 comes out of to_chars as "3"; it becomes "3.0" so that a reader
    // takes it for a floating-point number again.
    if (!exponent && std::string_view(buffer, length).find('.') == std::string_view::npos) {
        buffer[length++] = '.';
        buffer[length++] = '0';
    }
    return length;
}

// The escape of a byte that cannot stand as itself in a JSON string, or an
// empty view when it can.
std::string_view escapeOf(unsigned char byte) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '/':
            return "\\/";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return {};
    }
}

// The ASCII bytes a JSON string holds as they are.
constexpr std::array<bool, 256> kPlainBytes = [] {
    // What stays false stops the fast path of appendJsonString: control bytes, the three
    // characters escaped here, and everything from 0x80, which is checked as UTF-8 first.
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte) {
        plain[static_cast<std::size_t>(byte)] = byte != '"' && byte != '\\' && byte != '/';
    }
    return plain;
}();

// A comma, a new line and the indent of up to 64 levels, cut to what is due.
constexpr std::string_view kCommaAndIndent =
    ",\n                                                                "
    "                                                                ";
constexpr std::size_t kIndentWidth = kCommaAndIndent.size() - 2;

// Inserted as they are: growing the buffer by a resize first would zero the
// room only to copy over it, for every piece of a large export.
template <typename Buffer>
void append(Buffer& out, std::string_view piece) {
    const auto* bytes = reinterpret_cast<const typename Buffer::value_type*>(piece.data());
    out.insert(out.end(), bytes, bytes + piece.size());
}

}  // namespace

// One pass: runs of plain bytes are copied whole; a byte that needs an
// escape is escaped; a run of non-ASCII bytes (which no multi-byte sequence
// leaves) is checked to be UTF-8 and copied.
template <typename Buffer>
bool appendJsonString(Buffer& out, std::string_view text) {
    using Byte = typename Buffer::value_type;
    const auto put = [&out](std::string_view piece) { append(out, piece); };
    out.push_back(static_cast<Byte>('"'));
    const std::size_t n = text.size();
    // The first byte not yet copied. Plain bytes and checked non-ASCII runs only move i on, so a
    // text without escapes is copied in one piece.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            std::size_t end = i + 1;
            while (end < n && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
            // The run is checked alone, so a sequence cut short by an ASCII byte or by the end of
            // the text fails. On false, the opening quote and any runs already copied remain in
            // `out`.
            if (!isValidUtf8(text.substr(i, end - i))) return false;
            i = end;
            continue;
        }
        if (kPlainBytes[byte]) {
            ++i;
            continue;
        }
        // For "a/b" this copies "a"; the escape follows, and runStart then moves past the slash to
        // "b".
        put(text.substr(runStart, i - runStart));
        const std::string_view escape = escapeOf(byte);
        if (!escape.empty()) {
            put(escape);
        } else {
            const char hex[] = {
                '\\', 'u', '0', '0', hexDigit(byte >> 4, HexCase::lower), hexDigit(byte, HexCase::lower)};
            put(std::string_view(hex, sizeof hex));
        }
        runStart = ++i;
    }
    put(text.substr(runStart));
    out.push_back(static_cast<Byte>('"'));
    return true;
}

// The template's body is in this source file, so these two buffer types are the ones other sources
// can link against.
template bool appendJsonString(std::string&, std::string_view);
template bool appendJsonString(std::vector<std::uint8_t>&, std::string_view);

template <typename Buffer>
JsonStreamWriter<Buffer>::JsonStreamWriter(Buffer& out, JsonStyle style, KeyOrder order)
    : out_(out), style_(style), order_(order) {}

template <typename Buffer>
void JsonStreamWriter<Buffer>::put(char c) {
    out_.push_back(static_cast<typename Buffer::value_type>(c));
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::put(std::string_view text) {
    append(out_, text);
}

// A comma when one is due, then (pretty) a new line and the indent of
// `depth`, as one piece where the indent is not deep.
template <typename Buffer>
void JsonStreamWriter<Buffer>::separator(bool comma, std::size_t depth) {
    if (style_ == JsonStyle::compact) {
        if (comma) put(',');
        return;
    }
    // Skips the comma when none is due. At depth 1 the piece is four characters with the comma
    // (comma, new line, two spaces) and three without.
    const std::size_t first = comma ? 0 : 1;
    std::size_t indent = depth * 2;
    std::size_t piece = std::min(indent, kIndentWidth);
    put(kCommaAndIndent.substr(first, 2 - first + piece));
    // Only for nesting beyond 64 levels: depth 70 needs 140 spaces, 128 from the piece above and
    // 12 from here.
    for (indent -= piece; indent > 0; indent -= piece) {
        piece = std::min(indent, kIndentWidth);
        put(kCommaAndIndent.substr(2, piece));
    }
}

// Everything a value needs before it: a comma and a new line in an array,
// nothing after a key; only one value at the top.
template <typename Buffer>
void JsonStreamWriter<Buffer>::beforeValue() {
    // The root is marked when it starts, not when it ends, which is why complete() also looks at
    // depth_.
    if (depth_ == 0) {
        if (wroteRoot_) refuse("a second value after the whole document");
        wroteRoot_ = true;
        return;
    }
    Level& level = levels_[depth_ - 1];
    if (level.isObject) {
        // key() has already put the comma and indent, so a member's value only uses up the pending
        // key.
        if (!level.hasKey) refuse("a value in an object without its key");
        level.hasKey = false;
        return;
    }
    separator(!level.empty, depth_);
    level.empty = false;
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::beginObject() {
    beforeValue();
    put('{');
    // Closed levels stay in the vector for reuse, so it grows only at a new greatest depth, and
    // the fields must be reset here. The reference is taken after the growth, which may move the
    // levels.
    if (levels_.size() == depth_) levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.isObject = true;
    level.empty = true;
    level.hasKey = false;
    level.lastKey.clear();
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::beginArray() {
    beforeValue();
    put('[');
    if (levels_.size() == depth_) levels_.emplace_back();
    Level& level = levels_[depth_++];
    // lastKey may still hold an earlier object's key; it is not read for an array, and beginObject
    // clears it.
    level.isObject = false;
    level.empty = true;
    level.hasKey = false;
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::close(bool isObject, char bracket) {
    if (depth_ == 0 || levels_[depth_ - 1].isObject != isObject) refuse("an end that closes nothing open");
    const Level& level = levels_[depth_ - 1];
    if (level.hasKey) refuse("a key without its value");
    // Lowered first so that the bracket lines up with the parent's indent. The level itself stays
    // in levels_, so the reference still holds. An empty container gets no new line and reads "[]"
    // or "{}".
    --depth_;
    if (!level.empty) separator(false, depth_);
    put(bracket);
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::endObject() {
    close(true, '}');
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::endArray() {
    close(false, ']');
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::key(std::string_view name) {
    if (depth_ == 0 || !levels_[depth_ - 1].isObject) refuse("a key outside an object");
    Level& level = levels_[depth_ - 1];
    if (level.hasKey) refuse("a key without its value");
    if (order_ == KeyOrder::sorted) {
        // Equal keys are refused too. The first key of an object has nothing to be compared with,
        // and bytes compare as unsigned, so non-ASCII keys sort after ASCII ones.
        if (!level.empty && std::string_view(level.lastKey) >= name) {
            refuse("key \"" + std::string(name) + "\" is not in byte order after \"" + level.lastKey + "\"");
        }
        level.lastKey.assign(name);
    }
    separator(!level.empty, depth_);
    level.empty = false;
    quoted(name);
    put(style_ == JsonStyle::pretty ? std::string_view(" : ") : std::string_view(":"));
    level.hasKey = true;
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::string(std::string_view text) {
    beforeValue();
    quoted(text);
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::quoted(std::string_view text) {
    if (!appendJsonString(out_, text)) refuse("a text is not valid UTF-8");
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::real(double number) {
    // Tested before beforeValue, so a refused number writes no comma and leaves a pending key
    // pending.
    if (!std::isfinite(number)) refuse("a number is not finite");
    beforeValue();
    // A timeline repeats a few numbers (its rates) in every time it holds.
    std::uint64_t bits;
    // Bits are compared rather than values because 0.0 == -0.0, yet their texts differ.
    std::memcpy(&bits, &number, sizeof bits);
    for (const FormattedNumber& known : numbers_) {
        // Without the length test, 0.0, whose bits are all zero, would match an unused slot and
        // write nothing.
        if (known.length != 0 && known.bits == bits) {
            put(std::string_view(known.text, known.length));
            return;
        }
    }
    // Slots are refilled in turn: a fifth distinct number replaces the first, however often that
    // one was used.
    FormattedNumber& slot = numbers_[nextNumber_];
    nextNumber_ = (nextNumber_ + 1) % numbers_.size();
    slot.bits = bits;
    slot.length = static_cast<std::uint8_t>(formatFinite(number, slot.text));
    put(std::string_view(slot.text, slot.length));
}

template <typename Buffer>
template <typename Integer>
void JsonStreamWriter<Buffer>::whole(Integer number) {
    beforeValue();
    // The longest 64-bit integers, signed or unsigned, take 20 characters, and to_chars adds no
    // terminator.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::integer(std::int64_t number) {
    whole(number);
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::unsignedInteger(std::uint64_t number) {
    whole(number);
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::boolean(bool value) {
    beforeValue();
    put(value ? std::string_view("true") : std::string_view("false"));
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::null() {
    beforeValue();
    put(std::string_view("null"));
}

template <typename Buffer>
template <typename Json>
void JsonStreamWriter<Buffer>::tree(const Json& value) {
    using Type = nlohmann::json::value_t;
    // Recurses once per level of nesting, so stack use grows with the depth of the value. Signed
    // and unsigned integers go separate ways, so that values above the signed 64-bit range keep
    // their digits.
    switch (value.type()) {
        case Type::null:
            null();
            break;
        case Type::boolean:
            boolean(value.template get<bool>());
            break;
        case Type::number_integer:
            integer(value.template get<std::int64_t>());
            break;
        case Type::number_unsigned:
            unsignedInteger(value.template get<std::uint64_t>());
            break;
        case Type::number_float:
            real(value.template get<double>());
            break;
        case Type::string:
            string(value.template get_ref<const std::string&>());
            break;
        case Type::array:
            beginArray();
            for (const auto& element : value) tree(element);
            endArray();
            break;
        case Type::object:
            beginObject();
            for (auto it = value.begin(); it != value.end(); ++it) {
                // A plain json object iterates in byte order and so passes the check for sorted
                // keys; an ordered_json need not, hence the switch of order_ in its value()
                // overload.
                key(it.key());
                tree(it.value());
            }
            endObject();
            break;
        case Type::binary:
            refuse("binary data has no JSON form");
        case Type::discarded:
            refuse("the value is empty");
    }
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::value(const nlohmann::json& value) {
    tree(value);
}

template <typename Buffer>
void JsonStreamWriter<Buffer>::value(const nlohmann::ordered_json& value) {
    // Insertion order inside, whatever this writer checks elsewhere.
    const KeyOrder saved = order_;
    // Holds for nested objects as well. It is put back on both ways out, so later keys of an
    // enclosing object are checked as before.
    order_ = KeyOrder::asGiven;
    try {
        tree(value);
    } catch (...) {
        order_ = saved;
        throw;
    }
    order_ = saved;
}

// Matches the extern template declarations in the header. The member templates whole and tree are
// instantiated through the members that call them.
template class JsonStreamWriter<std::string>;
template class JsonStreamWriter<std::vector<std::uint8_t>>;

std::string writeJson(const nlohmann::json& value, JsonStyle style) {
    std::string out;
    JsonStreamWriter<std::string>(out, style).value(value);
    return out;
}

std::string writeJson(const nlohmann::ordered_json& value, JsonStyle style) {
    std::string out;
    JsonStreamWriter<std::string>(out, style, JsonStreamWriter<std::string>::KeyOrder::asGiven).value(value);
    return out;
}

// Gives finite values the same text as real(), so 3 reads "3.0". The words for NaN and the
// infinities are not JSON, and formatFinite must not be given those values.
std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    return std::string(buffer, formatFinite(value, buffer));
}

}  // namespace tovrin::platform
