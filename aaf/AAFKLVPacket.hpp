#pragma once

#include <cstdint>
#include <span>

#include "aaf/AAFAuid.hpp"

namespace tovrin::aaf {

// One KLV packet of an MXF file, held as offsets into the bytes it was read
// from, so that a scan of a file of many gigabytes copies no value:
//
//   fileOffset     16 bytes   key (a SMPTE universal label, as stored)
//   + 16           1-9 bytes  BER length of the value (`lengthSize` of them)
//   + 16 + size    length     the value
//
// The length field's width is kept because a file is written back with the
// widths it was read with.
struct AAFKLVPacket {
    AAFAuid key;
    // Offset of the key's first byte within the scanned bytes (for a whole
    // file, the file offset).
    std::uint64_t fileOffset = 0;
    // Bytes of the BER length field, 1 to 9.
    std::uint8_t lengthSize = 1;
    std::uint64_t valueLength = 0;

    std::uint64_t valueOffset() const noexcept { return fileOffset + 16 + lengthSize; }
    // Offset just past the value.
    std::uint64_t endOffset() const noexcept { return valueOffset() + valueLength; }
    std::uint64_t totalSize() const noexcept { return 16 + lengthSize + valueLength; }

    // The value inside the bytes the packet was scanned from, which must be
    // the same bytes (the scan checked that the value lies inside them).
    std::span<const std::uint8_t> valueIn(std::span<const std::uint8_t> scanned) const noexcept {
        return scanned.subspan(static_cast<std::size_t>(valueOffset()), static_cast<std::size_t>(valueLength));
    }

    friend bool operator==(const AAFKLVPacket&, const AAFKLVPacket&) = default;
};

}  // namespace tovrin::aaf
