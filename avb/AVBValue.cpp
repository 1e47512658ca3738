#include "avb/AVBValue.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <new>
#include <type_traits>

#include "avb/AVBPropertyMap.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool textsEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    return platform::canonicallyEqual(a, b);
}

std::string refText(std::uint32_t index) {
    if (index == 0) return "null";
    std::string text = "#";
    text += std::to_string(index);
    return text;
}

// "<prefix><count><suffix>", appended rather than concatenated (GCC 12 warns
// falsely about overlapping copies in `"x" + std::to_string(n)`).
std::string counted(std::string_view prefix, std::size_t count, std::string_view suffix) {
    std::string text(prefix);
    text += std::to_string(count);
    text += suffix;
    return text;
}

}  // namespace

namespace {

// A shared immutable block: the count of the values that hold it, where it
// lies, then the payload. Values keep a pointer to the base, whatever the
// payload. Blocks made while a document decodes are carved from its value
// arena (kInSlab and their distance from the slab's start in steps of
// AVBValueArena::kGrain),
// the others allocated on their own (place 0).
struct SharedBase {
    mutable std::atomic<std::uint32_t> count{1};
    std::uint32_t place = 0;
    static constexpr std::uint32_t kInSlab = 0x80000000u;
};

template <typename T>
struct Shared : SharedBase {
    T value;
    explicit Shared(T&& v) noexcept : value(std::move(v)) {}
};

SharedBase* baseOf(void* p) {
    return static_cast<SharedBase*>(p);
}

}  // namespace

// Every empty text points here: a block that holds no text (asString gives
// one empty string instead) and that nothing reads or writes, so the many
// empty names and effect ids of a bin cost no counting and threads share it
// without touching a common cache line. Only its address counts; a plain
// member is constant-initialised by every compiler, where a std::string is not.
struct AVBValue::EmptyText {
    std::uint32_t unused = 0;
};
constinit AVBValue::EmptyText AVBValue::emptyText_;

namespace {

const std::string& noText() noexcept {
    static const std::string empty;
    return empty;
}

template <typename T>
void destroy(void* p) {
    auto* block = static_cast<Shared<T>*>(baseOf(p));
    const std::uint32_t place = block->place;
    if (place & SharedBase::kInSlab) {
        block->~Shared<T>();
        AVBValueArena::release(block, place & ~SharedBase::kInSlab);
    } else {
        delete block;
    }
}

}  // namespace

// The payload is moved once, straight into its block, not again through each
// parameter on the way: a decoder makes one such value for most objects.
template <typename T>
AVBValue AVBValue::shared(Kind kind, T&& value) {
    static_assert(!std::is_reference_v<T> && std::is_nothrow_move_constructible_v<T> &&
                  alignof(Shared<T>) <= AVBValueArena::kGrain);
    constexpr std::size_t kBytes = (sizeof(Shared<T>) + AVBValueArena::kGrain - 1) & ~(AVBValueArena::kGrain - 1);
    AVBValue v;
    std::uint32_t steps = 0;
    if (void* memory = AVBValueArena::allocateSmall<kBytes>(steps)) {
        auto* block = new (memory) Shared<T>(std::move(value));
        block->place = SharedBase::kInSlab | steps;
        v.setPointer(static_cast<SharedBase*>(block));
    } else {
        v.setPointer(static_cast<SharedBase*>(new Shared<T>(std::move(value))));
    }
    v.head_ = head(kind);
    return v;
}

template <typename T>
const T* AVBValue::sharedAs(Kind kind) const noexcept {
    if (this->kind() != kind) return nullptr;
    return &static_cast<const Shared<T>*>(static_cast<const SharedBase*>(pointer()))->value;
}

void AVBValue::retain() const noexcept {
    void* p = pointer();
    if (isEmptyText(p)) return;
    baseOf(p)->count.fetch_add(1, std::memory_order_relaxed);
}

void AVBValue::release() noexcept {
    void* p = pointer();
    if (isEmptyText(p)) return;
    if (baseOf(p)->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (kind()) {
        case Kind::string:
            destroy<std::string>(p);
            break;
        case Kind::data:
            destroy<AVBData>(p);
            break;
        case Kind::refs:
            destroy<std::vector<std::uint32_t>>(p);
            break;
        case Kind::list:
            destroy<std::vector<AVBPropertyMap>>(p);
            break;
        case Kind::dict:
            destroy<AVBPropertyMap>(p);
            break;
        default:
            break;
    }
}

AVBValue AVBValue::string(std::string text, AVBStringForm form) {
    if (text.empty()) return storedEmptyString(form, AVBEmptyText::normal);
    AVBValue value = shared(Kind::string, std::move(text));
    value.head_ |= std::uint32_t(static_cast<std::uint8_t>(form)) << kFormShift;
    return value;
}
AVBValue AVBValue::data(AVBData bytes) {
    return shared(Kind::data, std::move(bytes));
}
AVBValue AVBValue::data(AVBBytes bytes) {
    return data(AVBData(std::move(bytes)));
}
AVBValue AVBValue::refs(std::vector<std::uint32_t> indices) {
    return shared(Kind::refs, std::move(indices));
}
// Rows and nested maps are immutable from here on: the room left for growing
// them is given back.
AVBValue AVBValue::list(std::vector<AVBPropertyMap> rows) {
    // Rows of one list nearly always hold the same keys: they share one list.
    // Walked by pointer, so the vector's bounds are not read again after
    // every call.
    AVBPropertyMap* const first = rows.data();
    AVBPropertyMap* const end = first + rows.size();
    for (AVBPropertyMap* row = first; row != end; ++row) {
        // A row placed by the same worked-out sequence as the one before
        // already holds its key list.
        if (row != first && row->keyList() != row[-1].keyList()) row->shareKeys(row[-1].keyList());
        row->shrinkToFit();
    }
    rows.shrink_to_fit();
    return shared(Kind::list, std::move(rows));
}
AVBValue AVBValue::dict(AVBPropertyMap map) {
    map.shrinkToFit();
    return shared(Kind::dict, std::move(map));
}

const std::string* AVBValue::asString() const noexcept {
    if (kind() == Kind::string && isEmptyText(pointer())) return &noText();
    return sharedAs<std::string>(Kind::string);
}
const AVBData* AVBValue::asData() const noexcept {
    return sharedAs<AVBData>(Kind::data);
}
const std::vector<std::uint32_t>* AVBValue::asRefs() const noexcept {
    return sharedAs<std::vector<std::uint32_t>>(Kind::refs);
}
const std::vector<AVBPropertyMap>* AVBValue::asList() const noexcept {
    return sharedAs<std::vector<AVBPropertyMap>>(Kind::list);
}
const AVBPropertyMap* AVBValue::asDict() const noexcept {
    return sharedAs<AVBPropertyMap>(Kind::dict);
}

std::optional<std::string_view> AVBValue::stringValue() const noexcept {
    if (auto p = asString()) return std::string_view(*p);
    return std::nullopt;
}
std::optional<AVBStringForm> AVBValue::stringForm() const noexcept {
    if (kind() == Kind::string) return form();
    return std::nullopt;
}

std::string AVBValue::displayText() const {
    switch (kind()) {
        case Kind::int_:
            return std::to_string(*asInt());
        case Kind::uint:
            return std::to_string(*asUInt());
        case Kind::string:
            return *asString();
        case Kind::bool_:
            return *asBool() ? "true" : "false";
        case Kind::data:
            return counted("<", asData()->size(), " bytes>");
        case Kind::double_:
            return platform::formatDouble(*asDouble());
        case Kind::ref:
            return refText(*asRef());
        case Kind::refs: {
            std::string text = "[";
            bool first = true;
            for (auto index : *asRefs()) {
                if (!first) text += ", ";
                first = false;
                text += refText(index);
            }
            return text + "]";
        }
        case Kind::list:
            return counted("list(", asList()->size(), ")");
        case Kind::dict:
            return counted("dict(", asDict()->size(), ")");
    }
    return {};
}

std::vector<std::uint32_t> AVBValue::references() const {
    std::vector<std::uint32_t> out;
    appendReferences(out);
    return out;
}

void AVBValue::appendReferences(std::vector<std::uint32_t>& out) const {
    switch (kind()) {
        case Kind::ref:
            if (*asRef() != 0) out.push_back(*asRef());
            break;
        case Kind::refs:
            for (auto index : *asRefs())
                if (index != 0) out.push_back(index);
            break;
        case Kind::list:
            for (const auto& row : *asList()) row.appendReferences(out);
            break;
        case Kind::dict:
            asDict()->appendReferences(out);
            break;
        default:
            break;
    }
}

void AVBValue::hash(platform::Hasher& hasher) const {
    hasher.feedPlain(static_cast<std::uint8_t>(kind()));
    switch (kind()) {
        case Kind::int_:
            hasher.feedPlain(*asInt());
            break;
        case Kind::uint:
            hasher.feedPlain(*asUInt());
            break;
        case Kind::string: {
            const auto& text = *asString();
            // Canonically equivalent texts are equal, so they hash by their NFC form.
            if (isAscii(text))
                hasher.feedText(text);
            else
                hasher.feedText(platform::toNFC(text));
            hasher.feedText(AVBStringForms::rawValue(*stringForm()));
            break;
        }
        case Kind::bool_:
            hasher.feedPlain(static_cast<std::uint8_t>(*asBool()));
            break;
        case Kind::data: {
            auto bytes = asData()->bytes();
            hasher.feedInteger(bytes.size());
            hasher.feed(bytes.data(), bytes.size());
            break;
        }
        case Kind::double_: {
            hasher.feedPlain(*asDouble());
            break;
        }
        case Kind::ref:
            hasher.feedPlain(*asRef());
            break;
        case Kind::refs:
            hasher.feedInteger(asRefs()->size());
            for (auto index : *asRefs()) hasher.feedPlain(index);
            break;
        case Kind::list:
            hasher.feedInteger(asList()->size());
            for (const auto& row : *asList()) row.hash(hasher);
            break;
        case Kind::dict:
            asDict()->hash(hasher);
            break;
    }
}

std::size_t AVBValue::hashValue() const {
    platform::Hasher hasher;
    hash(hasher);
    return hasher.result();
}

bool operator==(const AVBValue& a, const AVBValue& b) {
    if (a.kind() != b.kind()) return false;
    using Kind = AVBValue::Kind;
    switch (a.kind()) {
        case Kind::int_:
            return *a.asInt() == *b.asInt();
        case Kind::uint:
            return *a.asUInt() == *b.asUInt();
        case Kind::string:
            return *a.stringForm() == *b.stringForm() && textsEqual(*a.asString(), *b.asString());
        case Kind::bool_:
            return *a.asBool() == *b.asBool();
        case Kind::data:
            return *a.asData() == *b.asData();
        case Kind::double_:
            return *a.asDouble() == *b.asDouble();
        case Kind::ref:
            return *a.asRef() == *b.asRef();
        case Kind::refs:
            return *a.asRefs() == *b.asRefs();
        case Kind::list:
            return *a.asList() == *b.asList();
        case Kind::dict:
            return *a.asDict() == *b.asDict();
    }
    return false;
}

}  // namespace tovrin::avb
