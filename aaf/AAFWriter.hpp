#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "aaf/AAFByteOrder.hpp"

namespace tovrin::aaf {

// An append-only byte buffer with fixed-width integers in one byte order.
// Writes never fail; every write appends at the end.
class AAFWriter {
public:
    // Starts empty, with room reserved for `capacity` bytes.
    explicit AAFWriter(std::size_t capacity = 0, AAFByteOrder byteOrder = AAFByteOrder::little);

    const std::vector<std::uint8_t>& buffer() const noexcept { return buffer_; }
    // Hands the bytes over; the writer is empty afterwards.
    std::vector<std::uint8_t> take() noexcept { return std::move(buffer_); }
    AAFByteOrder byteOrder() const noexcept { return byteOrder_; }
    std::size_t size() const noexcept { return buffer_.size(); }

    void writeUInt8(std::uint8_t value) { buffer_.push_back(value); }
    void writeUInt16(std::uint16_t value) { writeUnsigned(value, 2); }
    void writeUInt32(std::uint32_t value) { writeUnsigned(value, 4); }
    void writeUInt64(std::uint64_t value) { writeUnsigned(value, 8); }
    void writeZeros(std::size_t count) { buffer_.resize(buffer_.size() + count, 0); }
    // Zero bytes until the size is a multiple of `multiple` (nothing when it
    // already is). A multiple of 0 throws std::invalid_argument.
    void padToMultiple(std::size_t multiple);
    void append(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
    void appendBytes(std::initializer_list<std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes); }

private:
    void writeUnsigned(std::uint64_t value, std::size_t width);

    std::vector<std::uint8_t> buffer_;
    AAFByteOrder byteOrder_;
};

}  // namespace tovrin::aaf
