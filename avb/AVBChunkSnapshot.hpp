#pragma once

#include <cstdint>
#include <map>

#include "avb/AVBChunk.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"

namespace tovrin::avb {

// One removed chunk with the properties every other chunk had before the
// removal. `payload` keeps the chunk's stored bytes (and the buffer they lie
// in) alive, so the chunk can be put back after the document was saved.
struct AVBChunkSnapshot {
    std::uint32_t index = 0;
    AVBChunk chunk;
    std::map<std::uint32_t, AVBPropertyMap> peersBefore;
    AVBData payload;

    friend bool operator==(const AVBChunkSnapshot&, const AVBChunkSnapshot&) = default;
};

}  // namespace tovrin::avb
