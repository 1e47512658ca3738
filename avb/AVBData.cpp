/*
 * Builds read-only byte buffers from three kinds of storage and cuts views out of them. Each
 * buffer constructor takes over its storage and caches a pointer and a size. A view adds an offset
 * and a size to a shared owner, so slicing copies no bytes.
 */
#include "avb/AVBData.hpp"

#include <algorithm>
#include <cassert>

#include "platform/FileIO.hpp"

namespace tovrin::avb {

// A vector's storage does not move when the vector itself is moved, so the
// cached pointer stays valid.
AVBBuffer::AVBBuffer(AVBBytes bytes) noexcept : vector_(std::move(bytes)) {
    data_ = vector_.data();
    size_ = vector_.size();
}

// size_ is declared before file_, so the size is read before release() gives the bytes away.
AVBBuffer::AVBBuffer(platform::FileBytes&& bytes) noexcept : size_(bytes.size()), file_(bytes.release()) {
    data_ = file_.get();
}

AVBBuffer::AVBBuffer(std::shared_ptr<const AVBBytes> bytes) noexcept : shared_(std::move(bytes)) {
    if (shared_) {
        data_ = shared_->data();
        size_ = shared_->size();
    }
}

AVBData::AVBData(AVBBytes bytes)
    : owner_(std::make_shared<const AVBBuffer>(std::move(bytes))), offset_(0), size_(owner_->size()) {}

AVBData::AVBData(std::shared_ptr<const AVBBuffer> owner, std::size_t offset, std::size_t size)
    : owner_(std::move(owner)), offset_(offset), size_(size) {
    // Subtracting from the owner's size avoids the overflow that offset + size could run into.
    assert(owner_ && offset <= owner_->size() && size <= owner_->size() - offset);
}

AVBData::AVBData(std::shared_ptr<const AVBBytes> owner, std::size_t offset, std::size_t size)
    : AVBData(std::make_shared<const AVBBuffer>(std::move(owner)), offset, size) {}

AVBData AVBData::slice(std::size_t offset, std::size_t size) const {
    assert(offset <= size_ && size <= size_ - offset);
    if (!owner_) return {};
    if (size == 0) return AVBData(owner_, offset_, 0);
    return AVBData(owner_, offset_ + offset, size);
}

bool operator==(const AVBData& a, const AVBData& b) noexcept {
    if (a.size_ != b.size_) return false;
    // An empty view may have no buffer, so its null pointer must not reach the comparison.
    if (a.size_ == 0) return true;
    return std::equal(a.data(), a.data() + a.size_, b.data());
}

}  // namespace tovrin::avb
