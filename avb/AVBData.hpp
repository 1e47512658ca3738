#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tovrin::avb {

using AVBBytes = std::vector<std::uint8_t>;

// An immutable byte buffer shared by slices: a chunk's raw payload and the
// `data` values decoded from it are views into the document's one file buffer,
// and keep that buffer alive for as long as any of them exists.
class AVBData {
public:
    AVBData() = default;
    // Takes the bytes over as a buffer of their own.
    explicit AVBData(AVBBytes bytes);
    // A view of [offset, offset + size) of `owner`; the range must lie inside it.
    AVBData(std::shared_ptr<const AVBBytes> owner, std::size_t offset, std::size_t size);

    static AVBData copyOf(std::span<const std::uint8_t> bytes) { return AVBData(AVBBytes(bytes.begin(), bytes.end())); }

    std::span<const std::uint8_t> bytes() const noexcept { return {data(), size_}; }
    const std::uint8_t* data() const noexcept { return owner_ ? owner_->data() + offset_ : nullptr; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }

    // A sub-view sharing the same buffer; the range must lie inside this view.
    AVBData slice(std::size_t offset, std::size_t size) const;
    // Whether this view lies inside `buffer` (so it is an unedited slice of it).
    bool isViewOf(const AVBBytes* buffer) const noexcept { return owner_.get() == buffer; }
    const std::shared_ptr<const AVBBytes>& owner() const noexcept { return owner_; }
    std::size_t offset() const noexcept { return offset_; }

    AVBBytes toVector() const { return AVBBytes(bytes().begin(), bytes().end()); }

    friend bool operator==(const AVBData& a, const AVBData& b) noexcept;

private:
    std::shared_ptr<const AVBBytes> owner_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tovrin::avb
