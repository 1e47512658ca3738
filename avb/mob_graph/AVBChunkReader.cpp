/*
 * Gives read access to a document's chunks without changing the document. find returns a chunk the
 * document has already decoded as it is; otherwise it decodes a copy, keeps it by index and
 * returns that copy on later calls. get builds on find and turns a null result into an error.
 */
#include "avb/mob_graph/AVBChunkReader.hpp"

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::avb {

std::uint32_t AVBChunkReader::chunkCount() const noexcept {
    return static_cast<std::uint32_t>(document_.chunks().size());
}

const AVBChunk* AVBChunkReader::find(std::uint32_t index) const {
    // Every walk of the graph reads chunk after chunk, so this is where a
    // long one notices that nobody waits for it any more.
    if (cancelTest_ && cancelTest_()) throw AVBError::cancelled();
    const AVBChunk* stored = document_.storedChunk(index);
    if (!stored) return nullptr;
    if (stored->isDecoded) return stored;
    auto copy = copies_.find(index);
    if (copy != copies_.end()) return copy->second.get();

    auto decoded = std::make_unique<AVBChunk>(*stored);
    const AVBData payload = document_.payload(*stored);
    try {
        decoded->properties = AVBCodecs::decode(stored->classId, payload, document_.header().byteOrder);
        decoded->decodeFailed = false;
    } catch (const AVBError& error) {
        // A refused payload is stored like a decoded one, so later reads neither repeat the
        // attempt nor throw.
        AVBPropertyMap fallback;
        fallback.set("_decode_error", AVBValue::string(error.diagnostic(), AVBStringForm::macRoman));
        fallback.set("_raw", AVBValue::data(payload));
        decoded->properties = std::move(fallback);
        decoded->decodeFailed = true;
    }
    decoded->isDecoded = true;
    // The map owns the chunk through a pointer, so addresses handed out earlier survive a rehash.
    return copies_.emplace(index, std::move(decoded)).first->second.get();
}

const AVBChunk& AVBChunkReader::get(std::uint32_t index) const {
    const AVBChunk* chunk = find(index);
    if (!chunk) throw AVBError::missingChunk(index);
    return *chunk;
}

}  // namespace tovrin::avb
