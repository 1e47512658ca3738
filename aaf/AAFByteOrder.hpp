#pragma once

#include <cstdint>

namespace tovrin::aaf {

// Byte order of multi-byte integers. Compound files and "properties" streams
// are little-endian; MXF Primer packs and local sets are big-endian.
enum class AAFByteOrder : std::uint8_t {
    little,  // first byte least significant
    big,     // first byte most significant
};

}  // namespace tovrin::aaf
