#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBStringForm.hpp"
#include "avb/AVBValue.hpp"
#include "platform/DateText.hpp"

namespace tovrin::avb {

// Appends the format's primitives in one byte order. A value that its field
// cannot hold is refused with AVBError::invalidPropertyValue before anything
// of it is appended.
class AVBWriter {
public:
    explicit AVBWriter(AVBByteOrder order) : order_(order) {}

    AVBByteOrder byteOrder() const noexcept { return order_; }
    const AVBBytes& data() const noexcept { return data_; }
    AVBBytes take() { return std::move(data_); }
    std::size_t size() const noexcept { return data_.size(); }
    void reserve(std::size_t bytes) { data_.reserve(bytes); }

    void writeUInt8(std::uint8_t v) { data_.push_back(v); }
    void writeBool(bool v) { data_.push_back(v ? 1 : 0); }
    void writeUInt16(std::uint16_t v) { writeOrdered(v, 2, order_); }
    void writeInt16(std::int16_t v) { writeUInt16(static_cast<std::uint16_t>(v)); }
    void writeUInt32(std::uint32_t v) { writeOrdered(v, 4, order_); }
    void writeInt32(std::int32_t v) { writeUInt32(static_cast<std::uint32_t>(v)); }
    void writeUInt32LE(std::uint32_t v) { writeOrdered(v, 4, AVBByteOrder::little); }
    void writeUInt32BE(std::uint32_t v) { writeOrdered(v, 4, AVBByteOrder::big); }
    void writeUInt64(std::uint64_t v) { writeOrdered(v, 8, order_); }
    void writeDouble(double v);
    // Chooses a mantissa and an exponent of 0 to -6 (exp10Parts); refuses
    // NaN, infinities and values whose mantissa would not fit 32 bits.
    void writeExp10(double value);
    // The mantissa and exponent writeExp10 writes for `value`; none for a
    // value it refuses.
    static std::optional<std::pair<std::int32_t, std::int16_t>> exp10Parts(double value);
    void writeExp10Parts(std::uint32_t mantissa, std::uint16_t exponent) {
        writeUInt32(mantissa);
        writeUInt16(exponent);
    }
    void writeFourCC(std::string_view text);
    // Bytes in text order; reversed in a little-endian file.
    void writeFourCCBytes(const std::array<std::uint8_t, 4>& bytes);
    // 16 zero bytes when the text is not a UUID.
    void writeUUID(std::string_view text);
    void writeDate(platform::TimePoint date);
    void writeRect(const AVBPropertyMap& rect);
    void writeRGB(const AVBPropertyMap& rgb);
    // Out of line: inlined into callers, GCC 12 reports false overflows here.
    void writeData(std::span<const std::uint8_t> bytes);

    void writeString(std::string_view text, AVBStringForm form);
    void writeStringOrNull(std::string_view text, AVBStringForm form);
    // In the value's form; an empty text read from a file keeps its stored count.
    void writeStringValue(const AVBValue& value);
    void writeCountedString(std::string_view text, AVBTextEncoding encoding);
    void writeCountedStringOrNull(std::string_view text, AVBTextEncoding encoding);

private:
    void writeOrdered(std::uint64_t v, std::size_t width, AVBByteOrder order);
    void writeCounted(std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> bytes, bool complement);

    AVBByteOrder order_;
    AVBBytes data_;
};

}  // namespace tovrin::avb
