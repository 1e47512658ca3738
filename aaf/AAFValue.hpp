#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFByteOrder.hpp"
#include "aaf/AAFBytes.hpp"
#include "aaf/AAFStoredForm.hpp"
#include "platform/ShortCopy.hpp"

namespace tovrin::aaf {

// The typed reading of a property's stored bytes, for display and editing.
// The stored bytes stay the truth: encoders write a property's bytes, never
// its value, and readers of the mob graph decode the bytes themselves.
//
// Build one with the factory named after its case; read it through the
// matching accessor, which gives none (or null) for any other case:
//     AAFValue v = AAFValue::uint32(7);
//     if (auto n = v.asUInt32()) ...
class AAFValue {
public:
    // In declaration order; the position is part of the hash.
    enum class Case : std::uint8_t {
        data,         // bytes with no better reading
        utf16String,  // text decoded from UTF-16
        int32,
        int64,
        uint32,
        bool_,
        auid,       // a 16-byte identifier
        strongRef,  // a strong object reference, by the name it stores
        weakRef,    // a weak object reference, by its key's name or hex text
        refVector,  // a list of references
        unknown,    // a reference vector or set, or an unreadable weak reference
    };

    // The payload of `unknown`: the form and bytes as stored.
    struct Unknown {
        [[no_unique_address]] AAFBytes data;
        AAFStoredForm form;
        Unknown(AAFBytes data, AAFStoredForm form) : data(std::move(data)), form(form) {}
        // The bytes copied straight into place.
        Unknown(std::span<const std::uint8_t> bytes, AAFStoredForm form) : data(bytes), form(form) {}
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };

    // An empty `data` value.
    AAFValue() = default;

    static AAFValue data(AAFBytes bytes) { return AAFValue(std::in_place_index<0>, std::move(bytes)); }
    // `data` and `unknown` of a copy of the bytes, copied once, straight into
    // the value: a file's open makes tens of thousands of these.
    static AAFValue dataOf(std::span<const std::uint8_t> bytes) { return AAFValue(std::in_place_index<0>, bytes); }
    static AAFValue unknownOf(AAFStoredForm form, std::span<const std::uint8_t> bytes) {
        return AAFValue(std::in_place_index<10>, bytes, form);
    }
    static AAFValue utf16String(std::string text) {
        return AAFValue(std::in_place_index<1>, std::move(text));
    }
    static AAFValue int32(std::int32_t v) { return AAFValue(std::in_place_index<2>, v); }
    static AAFValue int64(std::int64_t v) { return AAFValue(std::in_place_index<3>, v); }
    static AAFValue uint32(std::uint32_t v) { return AAFValue(std::in_place_index<4>, v); }
    static AAFValue bool_(bool v) { return AAFValue(std::in_place_index<5>, v); }
    static AAFValue auid(const AAFAuid& v) { return AAFValue(std::in_place_index<6>, v); }
    static AAFValue strongRef(std::string name) {
        return AAFValue(std::in_place_index<7>, std::move(name));
    }
    // `utf16String` and `strongRef` of a copy of the text, made once, straight
    // in the value: a file's open reads tens of thousands of short names.
    static AAFValue utf16StringOf(std::string_view text) { return AAFValue(std::in_place_index<1>, text); }
    static AAFValue strongRefOf(std::string_view name) { return AAFValue(std::in_place_index<7>, name); }
    static AAFValue weakRef(std::string key) {
        std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        return AAFValue(std::in_place_index<8>, text, WeakKey::Kind::text);
    }
    // `weakRef` of the class name of a 16-byte key the class-name table
    // knows, else of the key's lower-case hex text; the text is made when
    // asked for, so that a file's many references cost no text at load.
    static AAFValue weakRefOfKey(const AAFAuid& key) {
        return AAFValue(std::in_place_index<8>, key.span(), WeakKey::Kind::classKey);
    }
    // `weakRef` of the bytes' lower-case hex text, made when asked for.
    static AAFValue weakRefOfHex(std::span<const std::uint8_t> bytes) {
        return AAFValue(std::in_place_index<8>, bytes, WeakKey::Kind::hex);
    }
    static AAFValue refVector(std::vector<std::string> refs) {
        return AAFValue(std::in_place_index<9>, std::move(refs));
    }
    static AAFValue unknown(AAFStoredForm form, AAFBytes bytes) {
        return AAFValue(std::in_place_index<10>, std::move(bytes), form);
    }

    Case valueCase() const noexcept { return static_cast<Case>(storage_.index()); }

    const AAFBytes* asData() const noexcept { return std::get_if<0>(&storage_); }
    const std::string* asUTF16String() const noexcept { return textIf<1>(); }
    std::optional<std::int32_t> asInt32() const noexcept { return numberIf<2>(); }
    std::optional<std::int64_t> asInt64() const noexcept { return numberIf<3>(); }
    std::optional<std::uint32_t> asUInt32() const noexcept { return numberIf<4>(); }
    std::optional<bool> asBool() const noexcept { return numberIf<5>(); }
    const AAFAuid* asAuid() const noexcept { return std::get_if<6>(&storage_); }
    const std::string* asStrongRef() const noexcept { return textIf<7>(); }
    std::optional<std::string> asWeakRef() const;
    const std::vector<std::string>* asRefVector() const noexcept { return std::get_if<9>(&storage_); }
    const Unknown* asUnknown() const noexcept { return std::get_if<10>(&storage_); }

    // Display text: "<12 bytes>", the text itself, "-5", "true", 32 hex
    // digits, "→ name", "↝ key", "[3 refs]", "StrongRefVector<24>".
    std::string describe() const;

    // Stored bytes for this value: integers in `order` (4 bytes for int32
    // and uint32, 8 for int64), bool as one byte, texts and reference names as
    // UTF-16 in `order` with a 0x0000 terminator, identifiers as their 16
    // bytes, a reference list as its texts joined by U+0000 in UTF-8, data and
    // unknown as their bytes.
    AAFBytes encode(AAFByteOrder order = AAFByteOrder::little) const;

    // Same case and equal payload (bytes and identifiers byte for byte).
    friend bool operator==(const AAFValue&, const AAFValue&) = default;

private:
    struct Text {
        std::string text;
        // Made from the factory's text in its place in the value: a short
        // text's every move is a copy, and a file's open makes tens of
        // thousands of names. Most of those fit in the string's own room and
        // are copied in fixed-size pieces, with no call to a copy routine.
        explicit Text(std::string&& made) noexcept : text(std::move(made)) {}
        explicit Text(std::string_view made) : text(platform::stringOf(made)) {}
        friend bool operator==(const Text&, const Text&) = default;
    };
    // A weak reference's text, or what it is made from.
    struct WeakKey {
        enum class Kind : std::uint8_t { text, classKey, hex };
        [[no_unique_address]] AAFBytes bytes;  // the UTF-8 text, or the key
        Kind kind = Kind::text;
        WeakKey(std::span<const std::uint8_t> bytes, Kind kind) : bytes(bytes), kind(kind) {}
        std::string text() const;
        // Equal texts, however each is kept.
        friend bool operator==(const WeakKey& a, const WeakKey& b) {
            return (a.kind == b.kind && a.bytes == b.bytes) || a.text() == b.text();
        }
    };
    using Storage = std::variant<AAFBytes, Text, std::int32_t, std::int64_t, std::uint32_t, bool, AAFAuid, Text,
                                 WeakKey, std::vector<std::string>, Unknown>;

    // The case's payload made in its place: a file's open makes hundreds of
    // thousands of values.
    template <std::size_t I, typename... Args>
    explicit AAFValue(std::in_place_index_t<I> index, Args&&... args) : storage_(index, std::forward<Args>(args)...) {}

    template <std::size_t I>
    const std::string* textIf() const noexcept {
        const Text* t = std::get_if<I>(&storage_);
        return t ? &t->text : nullptr;
    }
    template <std::size_t I>
    auto numberIf() const noexcept -> std::optional<std::variant_alternative_t<I, Storage>> {
        if (const auto* n = std::get_if<I>(&storage_)) return *n;
        return std::nullopt;
    }

    Storage storage_;

    friend struct std::hash<AAFValue>;
};

}  // namespace tovrin::aaf

// Feeds the case's position, then the payload.
template <>
struct std::hash<tovrin::aaf::AAFValue> {
    std::size_t operator()(const tovrin::aaf::AAFValue& value) const noexcept;
};
