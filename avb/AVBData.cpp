#include "avb/AVBData.hpp"

#include <algorithm>
#include <cassert>

namespace tovrin::avb {

AVBData::AVBData(AVBBytes bytes)
    : owner_(std::make_shared<const AVBBytes>(std::move(bytes))), offset_(0), size_(owner_->size()) {}

AVBData::AVBData(std::shared_ptr<const AVBBytes> owner, std::size_t offset, std::size_t size)
    : owner_(std::move(owner)), offset_(offset), size_(size) {
    assert(owner_ && offset <= owner_->size() && size <= owner_->size() - offset);
}

AVBData AVBData::slice(std::size_t offset, std::size_t size) const {
    assert(offset <= size_ && size <= size_ - offset);
    if (!owner_) return {};
    if (size == 0) return AVBData(owner_, offset_, 0);
    return AVBData(owner_, offset_ + offset, size);
}

bool operator==(const AVBData& a, const AVBData& b) noexcept {
    if (a.size_ != b.size_) return false;
    if (a.size_ == 0) return true;
    return std::equal(a.data(), a.data() + a.size_, b.data());
}

}  // namespace tovrin::avb
