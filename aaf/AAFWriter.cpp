/*
 * Integers are cut into bytes by shifting, so the output follows the chosen byte order and not the
 * host's.
 */
#include "aaf/AAFWriter.hpp"

#include <stdexcept>

namespace tovrin::aaf {

AAFWriter::AAFWriter(std::size_t capacity, AAFByteOrder byteOrder) : byteOrder_(byteOrder) {
    if (capacity > 0) buffer_.reserve(capacity);
}

void AAFWriter::writeUnsigned(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        // Writing 0x1234 at width 2 shifts by 0 then 8 for little (34 12), by 8 then 0 for big (12
        // 34).
        std::size_t shift = byteOrder_ == AAFByteOrder::little ? 8 * i : 8 * (width - 1 - i);
        buffer_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void AAFWriter::padToMultiple(std::size_t multiple) {
    if (multiple == 0) throw std::invalid_argument("padding to a multiple of 0");
    std::size_t rest = buffer_.size() % multiple;
    if (rest != 0) writeZeros(multiple - rest);
}

}  // namespace tovrin::aaf
