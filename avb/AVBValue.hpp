#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBData.hpp"
#include "avb/AVBStringForm.hpp"
#include "platform/Hash.hpp"

namespace tovrin::avb {

class AVBPropertyMap;

// The value of one property, in 12 bytes. Numbers, booleans and references
// are held inline; texts, byte views, reference lists, rows and nested maps
// are shared immutable blocks with a reference count, so copying a value never
// copies its contents, and a `data` value read from a file stays a view into
// the file's buffer until it is replaced.
class AVBValue {
public:
    // In this order: the case number feeds the hash.
    enum class Kind : std::uint8_t { int_, uint, string, bool_, data, double_, ref, refs, list, dict };

    AVBValue() noexcept : head_(0), word_{} {}
    AVBValue(const AVBValue& other) noexcept : head_(other.head_) {
        std::memcpy(word_, other.word_, sizeof word_);
        if (isShared()) retain();
    }
    // A moved-from value is an `int` that keeps the other fields of its head
    // and, when it was an `int`, a `ref` or a `bool`, those bits.
    AVBValue(AVBValue&& other) noexcept : head_(other.head_) {
        std::memcpy(word_, other.word_, sizeof word_);
        other.leaveMovedFrom();
    }
    AVBValue& operator=(const AVBValue& other) noexcept {
        AVBValue copy(other);
        swap(copy);
        return *this;
    }
    // Decoders insert fields at their sorted place, which moves every value
    // behind it: a move is a plain copy of the head and the word and no more.
    AVBValue& operator=(AVBValue&& other) noexcept {
        if (this != &other) {
            if (isShared()) release();
            head_ = other.head_;
            std::memcpy(word_, other.word_, sizeof word_);
            other.leaveMovedFrom();
        }
        return *this;
    }
    ~AVBValue() {
        if (isShared()) release();
    }

    // The inline cases are made where a decoder reads them, once per field.
    static AVBValue int_(std::int32_t v) noexcept {
        AVBValue value;
        value.head_ = head(Kind::int_);
        value.setWord(static_cast<std::uint32_t>(v));
        return value;
    }
    static AVBValue uint(std::uint64_t v) noexcept {
        AVBValue value;
        value.head_ = head(Kind::uint);
        value.setWord(v);
        return value;
    }
    static AVBValue string(std::string text, AVBStringForm form = AVBStringForm::macRoman);
    // An empty text as it was stored (the count it had), for decoders: most
    // names and effect ids of a bin are empty, so it is made where it is read.
    static AVBValue storedEmptyString(AVBStringForm form, AVBEmptyText stored) noexcept {
        AVBValue value;
        value.setPointer(&emptyText_);
        value.head_ = head(Kind::string) | (std::uint32_t(static_cast<std::uint8_t>(form)) << kFormShift) |
                      (std::uint32_t(static_cast<std::uint8_t>(stored)) << kEmptyShift);
        return value;
    }
    static AVBValue bool_(bool v) noexcept {
        AVBValue value;
        value.head_ = head(Kind::bool_);
        value.setWord(v ? 1 : 0);
        return value;
    }
    static AVBValue data(AVBData bytes);
    static AVBValue data(AVBBytes bytes);
    static AVBValue double_(double v) noexcept {
        AVBValue value;
        value.head_ = head(Kind::double_);
        value.setWord(std::bit_cast<std::uint64_t>(v));
        return value;
    }
    static AVBValue ref(std::uint32_t index) noexcept {
        AVBValue value;
        value.head_ = head(Kind::ref);
        value.setWord(index);
        return value;
    }
    static AVBValue refs(std::vector<std::uint32_t> indices);
    static AVBValue list(std::vector<AVBPropertyMap> rows);
    static AVBValue dict(AVBPropertyMap map);

    Kind kind() const noexcept { return static_cast<Kind>(head_ & kKindBits); }

    // Typed accessors: none (or null) when the value is of another case.
    std::optional<std::int32_t> asInt() const noexcept {
        if (kind() == Kind::int_) return static_cast<std::int32_t>(small());
        return std::nullopt;
    }
    std::optional<std::uint64_t> asUInt() const noexcept {
        if (kind() == Kind::uint) return word();
        return std::nullopt;
    }
    std::optional<bool> asBool() const noexcept {
        if (kind() == Kind::bool_) return small() != 0;
        return std::nullopt;
    }
    std::optional<double> asDouble() const noexcept {
        if (kind() == Kind::double_) return std::bit_cast<double>(word());
        return std::nullopt;
    }
    std::optional<std::uint32_t> asRef() const noexcept {
        if (kind() == Kind::ref) return small();
        return std::nullopt;
    }
    const std::string* asString() const noexcept;
    const AVBData* asData() const noexcept;
    const std::vector<std::uint32_t>* asRefs() const noexcept;
    const std::vector<AVBPropertyMap>* asList() const noexcept;
    const AVBPropertyMap* asDict() const noexcept;

    std::optional<std::string_view> stringValue() const noexcept;
    std::optional<AVBStringForm> stringForm() const noexcept;
    // How an empty text read from a file was stored; `normal` for every other
    // value. It is not part of the value: equality and hashes ignore it.
    AVBEmptyText emptyText() const noexcept {
        return kind() == Kind::string ? static_cast<AVBEmptyText>((head_ >> kEmptyShift) & 0xFF) : AVBEmptyText::normal;
    }

    // Property-pane text: "-3", "true", "<12 bytes>", "25.0", "#5", "[null, #5]", "list(2)".
    std::string displayText() const;

    // Non-zero indices held by this value, nested rows and maps included; duplicates kept.
    std::vector<std::uint32_t> references() const;
    void appendReferences(std::vector<std::uint32_t>& out) const;

    void hash(platform::Hasher& hasher) const;
    std::size_t hashValue() const;

    // Same case and equal payloads; texts compare by canonical equivalence and
    // must have the same form; NaN is unequal to itself, -0 equals +0.
    friend bool operator==(const AVBValue& a, const AVBValue& b);

private:
    friend class AVBFields;
    static constexpr unsigned kSharedKinds =
        (1u << static_cast<unsigned>(Kind::string)) | (1u << static_cast<unsigned>(Kind::data)) |
        (1u << static_cast<unsigned>(Kind::refs)) | (1u << static_cast<unsigned>(Kind::list)) |
        (1u << static_cast<unsigned>(Kind::dict));
    bool isShared() const noexcept { return (kSharedKinds >> static_cast<unsigned>(kind())) & 1u; }
    // Whether destroying the value releases anything (an empty text holds
    // no block of its own).
    bool holdsBlock() const noexcept { return isShared() && !isEmptyText(pointer()); }
    void retain() const noexcept;
    void release() noexcept;
    void swap(AVBValue& other) noexcept {
        std::swap(head_, other.head_);
        unsigned char word[sizeof word_];
        std::memcpy(word, word_, sizeof word_);
        std::memcpy(word_, other.word_, sizeof word_);
        std::memcpy(other.word_, word, sizeof word_);
    }
    template <typename T>
    static AVBValue shared(Kind kind, T&& value);
    // What every empty text points at; see AVBValue.cpp.
    struct EmptyText;
    static EmptyText emptyText_;
    static bool isEmptyText(const void* p) noexcept { return p == &emptyText_; }
    template <typename T>
    const T* sharedAs(Kind kind) const noexcept;

    // The head: the case, the form of a `string` and how an empty `string`
    // was stored, one byte each from the lowest. The word beside it: the
    // `int` bits, the `ref` index or the `bool` (zero-extended), the `uint`,
    // the `double`'s bits, or the shared block. The word is only 4-aligned,
    // so that a value takes 12 bytes, not 16: a bin's maps are mostly values,
    // and the bytes a large bin writes as it is read bound its open. Making,
    // moving and placing a value are still two plain stores.
    static constexpr std::uint32_t kKindBits = 0xFF;
    static constexpr unsigned kFormShift = 8;
    static constexpr unsigned kEmptyShift = 16;
    static constexpr std::uint32_t head(Kind kind) noexcept { return static_cast<std::uint32_t>(kind); }
    std::uint64_t word() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, word_, sizeof w);
        return w;
    }
    void setWord(std::uint64_t w) noexcept { std::memcpy(word_, &w, sizeof w); }
    void* pointer() const noexcept {
        void* p;
        std::memcpy(&p, word_, sizeof p);
        return p;
    }
    void setPointer(void* p) noexcept { std::memcpy(word_, &p, sizeof p); }
    std::uint32_t small() const noexcept { return static_cast<std::uint32_t>(word()); }
    AVBStringForm form() const noexcept { return static_cast<AVBStringForm>((head_ >> kFormShift) & 0xFF); }
    // What a move leaves: an `int` that keeps the other fields of its head,
    // and the bits of an `int`, a `ref` or a `bool` (whose word is those
    // bits); every other case leaves zero.
    void leaveMovedFrom() noexcept {
        constexpr unsigned kSmallKinds = (1u << static_cast<unsigned>(Kind::int_)) |
                                         (1u << static_cast<unsigned>(Kind::bool_)) |
                                         (1u << static_cast<unsigned>(Kind::ref));
        if (!((kSmallKinds >> static_cast<unsigned>(kind())) & 1u)) setWord(0);
        head_ &= ~kKindBits;
    }

    std::uint32_t head_;
    unsigned char word_[8];
};
static_assert(sizeof(AVBValue) == 12 && alignof(AVBValue) == 4);

}  // namespace tovrin::avb
