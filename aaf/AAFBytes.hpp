#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/ShortCopy.hpp"

namespace tovrin::aaf {

// The stored bytes of one property value. Most values of an AAF or MXF object
// are small (integers, rationals, identifiers, MobIDs, short weak references),
// so up to `inlineCapacity` bytes live inside the object itself and decoding a
// file of hundreds of thousands of properties does not allocate once per
// property; longer values get one exact-sized heap block.
//
// It behaves like an immutable-length byte vector: copy, move, compare, view
// as a span. The bytes may be changed in place through `data()`.
class AAFBytes {
public:
    static constexpr std::size_t inlineCapacity = 32;

    // At most 4 GiB - 1 bytes; more throws std::length_error.
    AAFBytes() noexcept : size_(0) {}
    AAFBytes(std::span<const std::uint8_t> bytes) {
        // Decoding a file copies hundreds of thousands of short values: they
        // are copied here without a call.
        if (bytes.size() <= inlineCapacity) {
            size_ = static_cast<std::uint32_t>(bytes.size());
            platform::copyShort(inline_, bytes.data(), bytes.size());
        } else {
            initFrom(bytes);
        }
    }
    AAFBytes(const std::vector<std::uint8_t>& bytes) { initFrom(bytes); }
    AAFBytes(std::initializer_list<std::uint8_t> bytes) { initFrom({bytes.begin(), bytes.size()}); }
    AAFBytes(const AAFBytes& other) { initFrom(other.span()); }
    AAFBytes(AAFBytes&& other) noexcept;
    AAFBytes& operator=(const AAFBytes& other);
    AAFBytes& operator=(AAFBytes&& other) noexcept;
    ~AAFBytes() {
        if (!isInline()) delete[] heap_;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* data() const noexcept { return isInline() ? inline_ : heap_; }
    std::uint8_t* data() noexcept { return isInline() ? inline_ : heap_; }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size_; }
    // Unchecked, like std::vector's.
    std::uint8_t operator[](std::size_t index) const noexcept { return data()[index]; }

    std::span<const std::uint8_t> span() const noexcept { return {data(), size_}; }
    operator std::span<const std::uint8_t>() const noexcept { return span(); }
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    friend bool operator==(const AAFBytes& a, const AAFBytes& b) noexcept;

private:
    bool isInline() const noexcept { return size_ <= inlineCapacity; }
    void initFrom(std::span<const std::uint8_t> bytes);
    void release() noexcept;

    union {
        std::uint8_t inline_[inlineCapacity];
        std::uint8_t* heap_;
    };
    // After the bytes, so that a struct holding an AAFBytes as its first
    // [[no_unique_address]] member can keep a small field in the padding.
    std::uint32_t size_;
};

}  // namespace tovrin::aaf

template <>
struct std::hash<tovrin::aaf::AAFBytes> {
    std::size_t operator()(const tovrin::aaf::AAFBytes& bytes) const noexcept;
};
