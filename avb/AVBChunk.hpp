#pragma once

#include <cstdint>
#include <vector>

#include "avb/AVBClassId.hpp"
#include "avb/AVBPropertyMap.hpp"

namespace tovrin::avb {

// One object of a bin, in 32 bytes: its payload is not held here but lies at
// [fileOffset, fileOffset + size) of the document's buffer (see
// Kelmar::payload), so a large bin costs little more than its decoded values.
struct AVBChunk {
    std::uint32_t index = 0;
    AVBClassId classId;
    // Offset of the payload's first byte in the buffer, after the code and size.
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;
    bool isDecoded = false;
    bool isDirty = false;
    // The decode failed: `properties` is the "_raw"/"_decode_error" fallback
    // and the object is always written from its stored payload.
    bool decodeFailed = false;
    // The payload lies in the document's buffer of restored payloads (a chunk
    // put back by an undo after a save), not in the file's buffer.
    bool payloadAside = false;
    AVBPropertyMap properties;

    // References of every property value; duplicates kept.
    std::vector<std::uint32_t> references() const {
        std::vector<std::uint32_t> out;
        properties.appendReferences(out);
        return out;
    }

    friend bool operator==(const AVBChunk&, const AVBChunk&) = default;
};

}  // namespace tovrin::avb
