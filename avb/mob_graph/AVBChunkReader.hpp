#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "avb/AVBChunk.hpp"

namespace tovrin::avb {

class Kelmar;

// Reads the chunks of a document that it holds const. A chunk the document
// has not decoded yet is decoded into a copy kept here (a payload its codec
// refuses gives the "_raw"/"_decode_error" map, as the document's own decode
// does), so the document is never written and several readers may work on it
// from several threads at once. Each reader belongs to one thread.
class AVBChunkReader {
public:
    explicit AVBChunkReader(const Kelmar& document) : document_(document) {}
    AVBChunkReader(const AVBChunkReader&) = delete;
    AVBChunkReader& operator=(const AVBChunkReader&) = delete;

    const Kelmar& document() const noexcept { return document_; }
    // Object numbers run from 1 to this count.
    std::uint32_t chunkCount() const noexcept;
    // Asked before every read; a true answer ends the read with
    // AVBError::cancelled. None never cancels.
    void setCancelTest(std::function<bool()> test) { cancelTest_ = std::move(test); }
    // The decoded chunk; null when the document holds no chunk of that index.
    const AVBChunk* find(std::uint32_t index) const;
    // The decoded chunk; missingChunk when there is none.
    const AVBChunk& get(std::uint32_t index) const;

    // The class code as text, for records that carry it.
    static std::string classCode(const AVBChunk& chunk) { return std::string(chunk.classId); }

private:
    const Kelmar& document_;
    std::function<bool()> cancelTest_;
    mutable std::unordered_map<std::uint32_t, std::unique_ptr<const AVBChunk>> copies_;
};

}  // namespace tovrin::avb
