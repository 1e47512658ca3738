#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"

namespace tovrin::avb {

// One object of a bin.
struct AVBChunk {
    std::uint32_t index = 0;
    // The class code as text; "????" when its bytes are not ASCII.
    std::string classId;
    // The four class-code bytes as read (text order), so a code that shows as
    // "????" is still written back with its own bytes.
    std::array<std::uint8_t, 4> classBytes{};
    // Offset of the payload's first byte in the file, after the code and size.
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;
    AVBPropertyMap properties;
    // The payload as read or last written: a view into the file's buffer.
    AVBData rawPayload;
    bool isDecoded = false;
    bool isDirty = false;
    // The decode failed: `properties` is the "_raw"/"_decode_error" fallback
    // and the object is always written from `rawPayload`.
    bool decodeFailed = false;

    // The class code bytes to write: those read, unless `classId` was changed.
    std::array<std::uint8_t, 4> classBytesForWriting() const;

    // References of every property value; duplicates kept.
    std::vector<std::uint32_t> references() const {
        std::vector<std::uint32_t> out;
        properties.appendReferences(out);
        return out;
    }

    friend bool operator==(const AVBChunk&, const AVBChunk&) = default;
};

inline std::array<std::uint8_t, 4> AVBChunk::classBytesForWriting() const {
    if (classId.size() == 4 && std::equal(classId.begin(), classId.end(), classBytes.begin(),
                                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }))
        return classBytes;
    if (fourCCText(classBytes) == classId) return classBytes;
    std::array<std::uint8_t, 4> bytes = {0x20, 0x20, 0x20, 0x20};
    for (std::size_t i = 0; i < 4 && i < classId.size(); ++i) bytes[i] = static_cast<std::uint8_t>(classId[i]);
    return bytes;
}

}  // namespace tovrin::avb
