#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/ShortCopy.hpp"

namespace tovrin::edl {

// An owned text of 16 bytes: up to 15 bytes are held in place, a longer text
// on the heap. The tokens of an event line (numbers, reels, channels,
// timecodes) are nearly always that short, so an event keeps its texts
// without an allocation each and in half the room of a std::string.
//
// A longer text may instead be borrowed from storage that outlives it (a
// parsed document's, see EDLDocument): the string then views those bytes and
// never frees them. Moving keeps the view; a copy owns its bytes, so a copy
// may outlive the storage.
class EDLString {
public:
    static constexpr std::size_t inlineCapacity = 15;

    // `text` held in place when short enough, else viewed where it lies.
    static EDLString borrowed(std::string_view text) noexcept {
        EDLString result;
        result.assignBorrowed(text);
        return result;
    }
    // `*this = borrowed(text)` for a text that is not this string's own
    // bytes, written where this string lies. A string made aside and moved
    // here would be written in two words and read back in one, which the
    // processor cannot forward from its pending stores: the read then waits
    // for both to reach the cache, on every comment of a parse.
    void assignBorrowed(std::string_view text) noexcept {
        release();
        if (text.size() <= inlineCapacity) {
            assignInline(text);
        } else {
            assignHeap(text.data(), text.size(), borrowedTag);
        }
    }

    // A string whose maker writes it straight away, by assignBlock or
    // startEmpty: its bytes are left as they lie until then, and nothing
    // else may come first, not even its destruction. For the strings of a
    // fresh event, which nearly all take their tokens as blocks: made empty
    // first, each would be written twice.
    struct ForOverwrite {};
    static constexpr ForOverwrite forOverwrite{};
    explicit EDLString(ForOverwrite) noexcept {}

    EDLString() noexcept { bytes_[tagByte] = 0; }
    EDLString(std::string_view text) { assign(text); }
    EDLString(const char* text) : EDLString(std::string_view(text)) {}
    EDLString(const std::string& text) : EDLString(std::string_view(text)) {}
    EDLString(const EDLString& other) : EDLString(other.view()) {}
    EDLString(EDLString&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[tagByte] = 0;
    }
    EDLString& operator=(const EDLString& other) {
        if (this != &other) *this = EDLString(other);
        return *this;
    }
    EDLString& operator=(EDLString&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[tagByte] = 0;
        }
        return *this;
    }
    // A short text into a string that owns no heap bytes is written in
    // place: nothing to release and no string made aside, unless the text is
    // this string's own bytes. Inline, as the tokens of every event line come
    // this way.
    [[gnu::always_inline]] EDLString& operator=(std::string_view text) {
        if (text.size() <= inlineCapacity && bytes_[tagByte] != heapTag && !holdsInPlace(text.data())) [[likely]] {
            assignInline(text);
            return *this;
        }
        return assignAside(text);
    }
    // `*this = text` for a text that lies in memory readable on to
    // `readableEnd`, such as a token of the text being parsed: a short text
    // is taken as one block of sixteen bytes when they all lie before it,
    // without sizing the copy to the text (the bytes past the text are held
    // but never read).
    [[gnu::always_inline]] void assignWithin(std::string_view text, const char* readableEnd) {
        if (text.size() <= inlineCapacity && bytes_[tagByte] != heapTag &&
            readableEnd - text.data() >= static_cast<std::ptrdiff_t>(sizeof bytes_)) [[likely]] {
            assignBlock(text);
            return;
        }
        *this = text;
    }
    // assignWithin once its tests are passed: a string that owns no heap
    // bytes, a text of at most inlineCapacity bytes, and sixteen bytes
    // readable from the text's start. For a caller that tells all that once
    // for several strings, such as the tokens of a line into a fresh event.
    [[gnu::always_inline]] void assignBlock(std::string_view text) noexcept {
        // Loaded whole before it is stored, so a text in this string's own
        // room is read before it is written over.
        unsigned char block[sizeof bytes_];
        std::memcpy(block, text.data(), sizeof block);
        std::memcpy(bytes_, block, sizeof bytes_);
        bytes_[tagByte] = static_cast<unsigned char>(text.size());
    }
    // Empty, without a look at what this string held, which is not
    // released: the first write of a string made forOverwrite.
    void startEmpty() noexcept { bytes_[tagByte] = 0; }
    EDLString& operator=(const char* text) { return *this = EDLString(text); }
    EDLString& operator=(const std::string& text) { return *this = EDLString(text); }
    ~EDLString() { release(); }

    std::string_view view() const noexcept {
        if (!onHeap()) return {reinterpret_cast<const char*>(bytes_), bytes_[tagByte]};
        return {heapData(), heapSize()};
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    explicit operator std::string() const { return str(); }

    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const EDLString& a, const EDLString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const EDLString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const EDLString& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const EDLString& a, const std::string& b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const EDLString& a, const EDLString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::ostream& operator<<(std::ostream& out, const EDLString& text) { return out << text.view(); }

private:
    // bytes_[15] tells the forms apart: 0...15 is the length of a text held
    // in place; heapTag marks a heap text, whose pointer fills bytes 0...7
    // and whose length the bytes 8...14 (little end first).
    static constexpr std::size_t tagByte = inlineCapacity;
    // in place, a pointer and a length; borrowedTag is the same form for
    // bytes this string does not own.
    static constexpr unsigned char heapTag = 0x80;
    static constexpr unsigned char borrowedTag = 0x81;
    static constexpr std::size_t heapSizeBytes = 7;

    bool onHeap() const noexcept { return bytes_[tagByte] >= heapTag; }
    const char* heapData() const noexcept {
        const char* pointer = nullptr;
        std::memcpy(&pointer, bytes_, sizeof pointer);
        return pointer;
    }
    std::size_t heapSize() const noexcept {
        std::uint64_t size = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // The length's seven bytes and the tag as one word, the tag masked off.
            std::memcpy(&size, bytes_ + 8, sizeof size);
            return static_cast<std::size_t>(size & ((std::uint64_t{1} << (8 * heapSizeBytes)) - 1));
        }
        for (std::size_t i = 0; i < heapSizeBytes; ++i) size |= std::uint64_t{bytes_[8 + i]} << (8 * i);
        return static_cast<std::size_t>(size);
    }
    // Whether `at` points into this string's own room.
    bool holdsInPlace(const char* at) const noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        const auto start = reinterpret_cast<std::uintptr_t>(bytes_);
        return address - start < sizeof bytes_;
    }
    // Into a string that owns no heap bytes, from a text that is not its own
    // bytes.
    void assignInline(std::string_view text) noexcept {
        const std::size_t size = text.size();
        platform::copyShort(bytes_, text.data(), size);
        bytes_[tagByte] = static_cast<unsigned char>(size);
    }
    void assignHeap(const char* pointer, std::size_t size, unsigned char tag) noexcept {
        std::memcpy(bytes_, &pointer, sizeof pointer);
        if constexpr (std::endian::native == std::endian::little) {
            // The length's seven bytes and the tag written as one word.
            const std::uint64_t word = (std::uint64_t{size} & ((std::uint64_t{1} << (8 * heapSizeBytes)) - 1)) |
                                       (std::uint64_t{tag} << (8 * heapSizeBytes));
            std::memcpy(bytes_ + 8, &word, sizeof word);
            return;
        }
        for (std::size_t i = 0; i < heapSizeBytes; ++i) bytes_[8 + i] = static_cast<unsigned char>(size >> (8 * i));
        bytes_[tagByte] = tag;
    }
    void assign(std::string_view text) {
        if (text.size() <= inlineCapacity) {
            assignInline(text);
            return;
        }
        char* pointer = new char[text.size()];
        std::memcpy(pointer, text.data(), text.size());
        assignHeap(pointer, text.size(), heapTag);
    }
    [[gnu::noinline]] EDLString& assignAside(std::string_view text) { return *this = EDLString(text); }
    void release() noexcept {
        if (bytes_[tagByte] == heapTag) delete[] heapData();
        bytes_[tagByte] = 0;
    }

    static_assert(sizeof(char*) == 8, "the heap form holds a 64-bit pointer");
    unsigned char bytes_[16];
};

}  // namespace tovrin::edl
