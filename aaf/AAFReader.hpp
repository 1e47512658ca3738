#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFByteOrder.hpp"

namespace tovrin::aaf {

// Integer assembly shared by readers of fixed-layout fields: `bytes` holds
// exactly the value's width (1 to 8 bytes).
inline std::uint64_t assembleUnsigned(std::span<const std::uint8_t> bytes, AAFByteOrder order) noexcept {
    std::uint64_t value = 0;
    if (order == AAFByteOrder::little) {
        for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    } else {
        for (std::uint8_t b : bytes) value = (value << 8) | b;
    }
    return value;
}

// A bounded cursor over bytes the caller keeps alive. Every read checks the
// bytes left before it takes any, and a read that would pass the end throws
// AAFCFBError::truncated() with the cursor unchanged, so a caller may report
// or recover. Integer reads allocate nothing; only readBytes copies.
//
//     AAFReader reader(bytes, AAFByteOrder::little);
//     std::uint16_t count = reader.readUInt16();
//     reader.require(6 * std::size_t{count});   // before reserving anything
class AAFReader {
public:
    explicit AAFReader(std::span<const std::uint8_t> data, AAFByteOrder byteOrder = AAFByteOrder::little) noexcept
        : data_(data), byteOrder_(byteOrder) {}
    // A reader never owns its bytes: reading a temporary buffer would dangle.
    AAFReader(std::vector<std::uint8_t>&&, AAFByteOrder = AAFByteOrder::little) = delete;

    std::span<const std::uint8_t> data() const noexcept { return data_; }
    // Index of the next byte to read, from the first byte of data().
    std::size_t offset() const noexcept { return offset_; }
    AAFByteOrder byteOrder() const noexcept { return byteOrder_; }
    // The order may change between reads.
    void setByteOrder(AAFByteOrder order) noexcept { byteOrder_ = order; }
    std::size_t remaining() const noexcept { return data_.size() - offset_; }

    // Throws AAFCFBError::truncated() unless `count` more bytes remain.
    void require(std::size_t count) const {
        // offset_ never exceeds the size, so the subtraction cannot wrap.
        if (count > data_.size() - offset_) throwTruncated();
    }

    std::uint8_t readUInt8() { return static_cast<std::uint8_t>(readUnsigned<1>()); }
    std::uint16_t readUInt16() { return static_cast<std::uint16_t>(readUnsigned<2>()); }
    std::uint32_t readUInt32() { return static_cast<std::uint32_t>(readUnsigned<4>()); }
    std::int64_t readInt64() { return static_cast<std::int64_t>(readUnsigned<8>()); }
    // A copy of the next `count` bytes.
    std::vector<std::uint8_t> readBytes(std::size_t count);
    // A view of the next `count` bytes inside data(), valid as long as it is.
    std::span<const std::uint8_t> readSpan(std::size_t count);
    AAFAuid readAuid();

    // Moves to `target`, 0 ... data().size(); a target past the end throws
    // AAFCFBError::truncated() and leaves the cursor where it was.
    void seek(std::size_t target);

private:
    [[noreturn]] static void throwTruncated();

    template <std::size_t Width>
    std::uint64_t readUnsigned() {
        require(Width);
        std::uint64_t value = assembleUnsigned(data_.subspan(offset_, Width), byteOrder_);
        offset_ += Width;
        return value;
    }

    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
    AAFByteOrder byteOrder_;
};

}  // namespace tovrin::aaf
