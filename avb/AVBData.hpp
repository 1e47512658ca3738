#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tovrin::platform {
class FileBytes;
}

namespace tovrin::avb {

using AVBBytes = std::vector<std::uint8_t>;

// The read-only bytes that data views point into: a file as read, or bytes
// made in memory (a new bin, re-encoded chunks). Neither kind is copied when
// taken over.
class AVBBuffer {
public:
    AVBBuffer() = default;
    explicit AVBBuffer(AVBBytes bytes) noexcept;
    explicit AVBBuffer(platform::FileBytes&& bytes) noexcept;
    // Shares a buffer made elsewhere, which stays alive while this does.
    explicit AVBBuffer(std::shared_ptr<const AVBBytes> bytes) noexcept;
    AVBBuffer(const AVBBuffer&) = delete;
    AVBBuffer& operator=(const AVBBuffer&) = delete;

    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
    const std::uint8_t* begin() const noexcept { return data_; }
    const std::uint8_t* end() const noexcept { return data_ + size_; }
    std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }
    AVBBytes toVector() const { return AVBBytes(begin(), end()); }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    AVBBytes vector_;
    std::unique_ptr<std::uint8_t[]> file_;
    std::shared_ptr<const AVBBytes> shared_;
};

// An immutable byte buffer shared by slices: a chunk's raw payload and the
// `data` values decoded from it are views into the document's one file buffer,
// and keep that buffer alive for as long as any of them exists.
class AVBData {
public:
    AVBData() = default;
    // Takes the bytes over as a buffer of their own.
    explicit AVBData(AVBBytes bytes);
    // A view of [offset, offset + size) of `owner`; the range must lie inside it.
    AVBData(std::shared_ptr<const AVBBuffer> owner, std::size_t offset, std::size_t size);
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
    bool isViewOf(const AVBBuffer* buffer) const noexcept { return owner_.get() == buffer; }
    const std::shared_ptr<const AVBBuffer>& owner() const noexcept { return owner_; }
    std::size_t offset() const noexcept { return offset_; }

    AVBBytes toVector() const { return AVBBytes(bytes().begin(), bytes().end()); }

    friend bool operator==(const AVBData& a, const AVBData& b) noexcept;

private:
    std::shared_ptr<const AVBBuffer> owner_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tovrin::avb
