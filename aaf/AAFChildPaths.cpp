/*
 * Keeps a list of paths in a single heap block: a header, a fixed number of entries, then the
 * paths' bytes packed in order. Appending fills the next entry and moves the header's counts on;
 * it never moves the block, and it relies on the caller having made sure of the room. A full list
 * is rebuilt in a larger block that replaces the old one. A null block stands for an empty list.
 */
#include "aaf/AAFChildPaths.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tovrin::aaf {

AAFChildPaths::Block* AAFChildPaths::allocate(std::size_t count, std::size_t bytes) {
    if (!fits(count, bytes)) throw std::length_error("too many child paths");
    // Cannot wrap, as the check above bounds the sum to 32 bits. Two paths of 10 bytes in all take
    // 16 + 2 * 8 + 10 = 42.
    const std::size_t total = sizeof(Block) + count * sizeof(Entry) + bytes;
    auto* block = static_cast<Block*>(::operator new(total));
    *block = Block{0, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(total), 0};
    return block;
}

void AAFChildPaths::release() noexcept {
    ::operator delete(std::exchange(block_, nullptr));
}

bool AAFChildPaths::hasRoomFor(std::size_t size) const noexcept {
    // The block and entry tests come first; the subtraction then cannot go below zero, since used
    // stays within the bytes set aside for paths.
    return block_ && block_->count < block_->capacity &&
           size <= block_->bytes - sizeof(Block) - block_->capacity * sizeof(Entry) - block_->used;
}

char* AAFChildPaths::appendInPlace(std::size_t size) noexcept {
    Entry* entry = entries() + block_->count;
    char* place = reinterpret_cast<char*>(entries() + block_->capacity) + block_->used;
    // With room for two entries, a first path of 3 bytes gets offset 16; the second entry lies 8
    // bytes on, so its offset is 16 + 3 - 8 = 11.
    entry->offset = static_cast<std::uint32_t>(place - reinterpret_cast<char*>(entry));
    entry->size = static_cast<std::uint32_t>(size);
    block_->used += static_cast<std::uint32_t>(size);
    ++block_->count;
    return place;
}

void AAFChildPaths::appendInPlace(std::string_view path) noexcept {
    // memcpy must not be given the null data of an empty view.
    if (char* place = appendInPlace(path.size()); !path.empty()) std::memcpy(place, path.data(), path.size());
}

AAFChildPaths::Writer::Writer(AAFChildPaths& list, std::size_t count, std::size_t bytes) : list_(list) {
    // The old block goes first, so if the allocation throws the list is left empty. A count of
    // zero makes no block, and any append then throws.
    list_.release();
    if (count > 0) list_.block_ = allocate(count, bytes);
}

void AAFChildPaths::Writer::requireRoom(std::size_t size) const {
    if (!list_.hasRoomFor(size)) throw std::length_error("child path beyond the room made for it");
}

char* AAFChildPaths::Writer::append(std::size_t size) {
    requireRoom(size);
    return list_.appendInPlace(size);
}

void AAFChildPaths::Writer::append(std::string_view path) {
    requireRoom(path.size());
    list_.appendInPlace(path);
}

namespace {

template <class Paths>
void writeAll(AAFChildPaths& list, const Paths& paths) {
    std::size_t bytes = 0;
    for (const auto& path : paths) bytes += path.size();
    AAFChildPaths::Writer writer(list, paths.size(), bytes);
    for (const auto& path : paths) writer.append(std::string_view(path));
}

}  // namespace

AAFChildPaths::AAFChildPaths(std::initializer_list<std::string_view> paths) {
    writeAll(*this, paths);
}

AAFChildPaths::AAFChildPaths(const std::vector<std::string>& paths) {
    writeAll(*this, paths);
}

AAFChildPaths::AAFChildPaths(const AAFChildPaths& other) {
    if (!other.block_) return;
    block_ = static_cast<Block*>(::operator new(other.block_->bytes));
    std::memcpy(block_, other.block_, other.block_->bytes);
}

AAFChildPaths& AAFChildPaths::operator=(const AAFChildPaths& other) {
    // The copy is complete before the old block is released, so a failed allocation leaves this
    // list as it was.
    if (this != &other) *this = AAFChildPaths(other);
    return *this;
}

AAFChildPaths& AAFChildPaths::operator=(AAFChildPaths&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

void AAFChildPaths::push_back(std::string_view path) {
    if (!hasRoomFor(path.size())) {
        // Room for twice as many paths and bytes, so that a list built one
        // path at a time is copied a logarithmic number of times.
        const std::size_t count = size();
        const std::size_t used = block_ ? block_->used : 0;
        AAFChildPaths grown;
        // Four paths of 100 bytes in all, with 30 more to add, get room for 8 paths and max(200,
        // 130) + 64 = 264 bytes.
        Writer writer(grown, std::max<std::size_t>(4, 2 * count), std::max(2 * used, used + path.size()) + 64);
        for (std::string_view held : *this) writer.append(held);
        *this = std::move(grown);
    }
    appendInPlace(path);
}

bool operator==(const AAFChildPaths& a, const AAFChildPaths& b) noexcept {
    // Compares the paths rather than the blocks, since equal lists may differ in spare room.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const AAFChildPaths& a, const std::vector<std::string>& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace tovrin::aaf
