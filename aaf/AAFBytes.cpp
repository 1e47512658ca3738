/*
 * Manages the storage of a byte value kept either inline or in one heap block. The size alone
 * tells which union member is live (32 bytes are inline, 33 on the heap), so it is set before the
 * bytes are placed, and a moved-from value drops to size 0 to give up its block.
 */
#include "aaf/AAFBytes.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/Hash.hpp"

namespace tovrin::aaf {

void AAFBytes::initFrom(std::span<const std::uint8_t> bytes) {
    // size_ has 32 bits: a length of 2^32 + 5 would be stored as 5 and taken for inline.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("AAFBytes: too many bytes");
    size_ = static_cast<std::uint32_t>(bytes.size());
    if (isInline()) {
        if (!bytes.empty()) std::memcpy(inline_, bytes.data(), bytes.size());
    } else {
        heap_ = new std::uint8_t[bytes.size()];
        std::memcpy(heap_, bytes.data(), bytes.size());
    }
}

void AAFBytes::release() noexcept {
    // Must run before size_ is cleared, since a zero size reads as inline and the block would
    // leak.
    if (!isInline()) delete[] heap_;
    size_ = 0;
}

AAFBytes::AAFBytes(AAFBytes&& other) noexcept : size_(other.size_) {
    if (isInline()) {
        if (size_ != 0) std::memcpy(inline_, other.inline_, size_);
    } else {
        heap_ = other.heap_;
    }
    other.size_ = 0;
}

AAFBytes& AAFBytes::operator=(const AAFBytes& other) {
    if (this != &other) {
        // The copy may throw while allocating; made first, it leaves this value's old bytes
        // intact.
        AAFBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

AAFBytes& AAFBytes::operator=(AAFBytes&& other) noexcept {
    if (this != &other) {
        release();
        size_ = other.size_;
        if (isInline()) {
            if (size_ != 0) std::memcpy(inline_, other.inline_, size_);
        } else {
            heap_ = other.heap_;
        }
        other.size_ = 0;
    }
    return *this;
}

bool operator==(const AAFBytes& a, const AAFBytes& b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
}

}  // namespace tovrin::aaf

std::size_t std::hash<tovrin::aaf::AAFBytes>::operator()(const tovrin::aaf::AAFBytes& bytes) const noexcept {
    tovrin::platform::Hasher hasher;
    hasher.feedInteger(static_cast<std::uint64_t>(bytes.size()));
    hasher.feed(bytes.span());
    return hasher.result();
}
