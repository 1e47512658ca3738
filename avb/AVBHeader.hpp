/*
 * Holds a bin's header values as plain data, starting as little-endian with zero numbers and empty
 * texts, and compares two headers member by member.
 */
#pragma once

#include <cstdint>
#include <string>

#include "avb/AVBByteOrder.hpp"
#include "platform/DateText.hpp"

namespace tovrin::avb {

// The bin file's header fields (layout in Kelmar.cpp).
struct AVBHeader {
    AVBByteOrder byteOrder = AVBByteOrder::little;
    std::string lastSaveString;
    platform::TimePoint lastSave{};
    std::uint32_t lastSaveExtra = 0;
    std::uint32_t numObjects = 0;
    std::uint32_t rootIndex = 0;
    std::string creatorVersion;

    friend bool operator==(const AVBHeader&, const AVBHeader&) = default;
};

}  // namespace tovrin::avb
