/*
 * Static forwarders let a test build a Kelmar from parts held in memory, change its private state
 * directly and run single internal steps. Both makers end in the same constructor call, and the
 * other functions work on a document the caller already holds. What the accessors return are
 * references into that document, so they must not outlive it, and changes made through them bypass
 * its recorded operations.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "avb/Kelmar.hpp"

namespace tovrin::avb {

// The one door through which tests reach a document's internals: its mutable
// parts and the unrecorded steps its recorded operations are made of.
class KelmarTestAccess {
public:
    static std::unique_ptr<Kelmar> make(AVBHeader header, std::vector<AVBChunk> chunks,
                                        std::shared_ptr<const AVBBuffer> sourceData = nullptr) {
        return std::unique_ptr<Kelmar>(new Kelmar(std::move(header), std::move(chunks), std::move(sourceData)));
    }

    // Each chunk's payload, given beside it, laid out back to back in one buffer.
    static std::unique_ptr<Kelmar> makeWithPayloads(AVBHeader header, std::vector<AVBChunk> chunks,
                                                    const std::vector<AVBBytes>& payloads) {
        AVBBytes buffer;
        // Stops at the shorter vector, so a chunk without a payload keeps the offset and size it
        // came with.
        for (std::size_t i = 0; i < chunks.size() && i < payloads.size(); ++i) {
            // Taken before the append, the offset is the end of the earlier payloads: payloads of
            // 3 and 5 bytes start at 0 and 3.
            chunks[i].fileOffset = buffer.size();
            chunks[i].size = static_cast<std::uint32_t>(payloads[i].size());
            buffer.insert(buffer.end(), payloads[i].begin(), payloads[i].end());
        }
        return make(std::move(header), std::move(chunks), std::make_shared<const AVBBuffer>(std::move(buffer)));
    }

    static std::vector<AVBChunk>& chunks(Kelmar& doc) { return doc.chunks_; }
    // Indexes count from 1, so index 1 is chunks_[0]. Index 0 wraps to 4294967295, which at()
    // answers with std::out_of_range.
    static AVBChunk& chunk(Kelmar& doc, std::uint32_t index) { return doc.chunks_.at(index - 1); }
    static AVBHeader& header(Kelmar& doc) { return doc.header_; }
    static AVBUndoStack& undoStack(Kelmar& doc) { return doc.undoStack_; }
    static const std::shared_ptr<const AVBBuffer>& asideData(const Kelmar& doc) { return doc.asideData_; }

    static void setRootIndex(Kelmar& doc, std::uint32_t index) { doc.setRootIndex(index); }
    static void apply(Kelmar& doc, const AVBPropertyPatch& patch) { doc.apply(patch); }
    static void shiftRefsUp(Kelmar& doc, std::uint32_t index) { doc.rewriteRefs(index, Kelmar::RefShift::up); }
    static void shiftRefsDown(Kelmar& doc, std::uint32_t index) { doc.rewriteRefs(index, Kelmar::RefShift::down); }
    static void detachChunk(Kelmar& doc, std::uint32_t index) { doc.detachChunk(index); }
    static void restoreChunk(Kelmar& doc, const AVBChunkSnapshot& snapshot) { doc.restoreChunk(snapshot); }
    static AVBChunkSnapshot snapshotOf(const Kelmar& doc, std::uint32_t index) { return doc.snapshotOf(index); }
    static void removeBinItems(Kelmar& doc, std::uint32_t index) { doc.removeBinItems(index); }
    static void removeChunk(Kelmar& doc, std::uint32_t index) { doc.removeChunk(index); }
    static std::vector<std::uint32_t> purgeOrphanLoop(Kelmar& doc) { return doc.purgeOrphanLoop(); }
};

}  // namespace tovrin::avb
