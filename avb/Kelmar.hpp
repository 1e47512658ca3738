#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBChunk.hpp"
#include "avb/AVBChunkSnapshot.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBFieldRule.hpp"
#include "avb/AVBHeader.hpp"
#include "avb/AVBPropertyPatch.hpp"
#include "avb/AVBTransaction.hpp"
#include "avb/AVBUndoStack.hpp"
#include "avb/TreeSelection.hpp"
#include "platform/DateText.hpp"
#include "platform/Random.hpp"

namespace tovrin::avb {

class KelmarTestAccess;

// One open bin: its header, its objects numbered from 1, its undo history and
// the bytes it was read from. Chunk payloads and unchanged `data` values lie
// in that one buffer. Even reads decode and store chunks, so a document is
// used by one thread at a time.
//
// The document changes only through recorded operations (property edits,
// transactions, deletions, undo and redo) and saves; everything else it hands
// out is read-only.
class Kelmar {
public:
    // The first twelve bytes: 06 00 "Domain" "DJBO", or 00 06 "Domain" "OBJD".
    static bool isAVBData(std::span<const std::uint8_t> bytes);
    // Reads at most twelve bytes; any failure gives false.
    static bool isAVBFile(const std::filesystem::path& path);
    // Reads the whole file; the platform's errors pass on.
    static std::unique_ptr<Kelmar> load(const std::filesystem::path& path);
    // Splits a whole file into header and objects and decodes every object.
    static std::unique_ptr<Kelmar> parse(AVBBytes bytes);
    static std::unique_ptr<Kelmar> parse(std::span<const std::uint8_t> bytes) {
        return parse(AVBBytes(bytes.begin(), bytes.end()));
    }

    // A new empty bin: two attribute lists, a bin view with the default columns
    // and the bin itself as the root, read back from its own bytes so that it
    // is exactly what a file holding them reads as. The clock, zone and random
    // source stamp the save time and the bin's uid; tests pass fixed ones.
    static std::unique_ptr<Kelmar> newBin(AVBByteOrder order, const platform::Clock& clock = platform::systemClock(),
                                          const platform::TimeZone& zone = platform::TimeZone::local(),
                                          const platform::RandomSource& random = platform::systemRandom());
    // The 17 columns of a new bin view: "title", "format", "type", "hidden".
    static std::vector<AVBPropertyMap> defaultBinColumns();

    // Decodes every chunk not yet decoded; a failing codec leaves the fallback map.
    void decodeAll();
    // The whole file: dirty chunks re-encoded, every other chunk's payload copied.
    AVBBytes serialize() const;
    // Writes the file atomically, stamped with the save time, streaming each
    // chunk straight from its buffer or its encoder; on success every chunk's
    // payload holds the bytes the file now holds (unchanged ones stay in the
    // buffer read, re-encoded ones move to a buffer of their own) and no chunk
    // is dirty. On failure neither the file nor the document changes.
    void save(const std::filesystem::path& path, const platform::Clock& clock = platform::systemClock(),
              const platform::TimeZone& zone = platform::TimeZone::local());

    const AVBHeader& header() const noexcept { return header_; }
    std::uint32_t rootIndex() const noexcept { return header_.rootIndex; }
    const std::vector<AVBChunk>& chunks() const noexcept { return chunks_; }
    const AVBUndoStack& undoStack() const noexcept { return undoStack_; }
    // Whether the newest undo step differs from the one the document was
    // read, made or last saved at: undoing back to that step clears it.
    bool hasUnsavedChanges() const noexcept { return undoStack_.headSerial() != savedSerial_; }
    const std::shared_ptr<const AVBBuffer>& sourceData() const noexcept { return sourceData_; }
    // A chunk's payload as stored (read, or last saved): a view that keeps its
    // buffer alive.
    AVBData payload(const AVBChunk& chunk) const;

    // Object access; each decodes the chunk on first use. Missing: missingChunk.
    const AVBChunk& chunk(std::uint32_t index);
    const AVBChunk& decodedChunk(std::uint32_t index) { return chunk(index); }
    // The chunk as stored, without decoding; null when there is none.
    const AVBChunk* storedChunk(std::uint32_t index) const noexcept;
    const AVBPropertyMap& trackRow(std::uint32_t index, std::int64_t trackIndex);
    std::vector<TreeChild> treeChildren(std::uint32_t index);
    std::vector<TreeChild> trackTreeChildren(std::uint32_t index, std::int64_t trackIndex);
    std::vector<std::uint32_t> propertyRefs(const TreeSelection& owner, std::string_view key);
    std::vector<std::uint32_t> mobMatches(std::string_view key, std::optional<std::uint32_t> excluding = std::nullopt);
    std::vector<std::uint32_t> mobMatchesOfProperties(const AVBPropertyMap& properties,
                                                      std::optional<std::uint32_t> excluding = std::nullopt);
    std::vector<std::uint32_t> referencedIndices(std::uint32_t index);

    // Editing. Every change is a recorded patch: inside the open transaction,
    // or as a step of its own when none is open. Objects whose payload could
    // not be read (a failed decode, or a class without a codec) are never
    // re-encoded, so edits to them are refused with invalidPropertyValue.
    void beginTransaction(std::string name);
    void commitTransaction();
    // Reverts every step of the open transaction, newest first; both histories stay.
    void rollbackTransaction();
    // None removes the property. "__class_id" is refused: use setClassId.
    void setProperty(std::uint32_t index, std::string_view key, std::optional<AVBValue> value);
    // Only between classes stored alike (BINF and ABIN).
    void setClassId(std::uint32_t index, std::string_view classId);
    void setTrackProperty(std::uint32_t index, std::int64_t trackIndex, std::string_view key,
                          std::optional<AVBValue> value);

    // A user's edits: the value is set as the setters above set it, but only
    // once the object, encoded with it and read back, holds what the property
    // pane will then show. The keys that hold the same stored field are set
    // along (AVBDerivedKeys), all in one step. A text that reads back in
    // another spelling of the same bytes (a UUID's case, a code's padding)
    // is stored as it reads back. Gives false when nothing changed.
    // Throws invalidPropertyValue, with nothing recorded, when the value is
    // outside its field's rule ("mc_mode needs a whole number from 0 to
    // 255"), when the key is one the bin does not store on its own, or when
    // the object would read back otherwise in any property; a key that the
    // object never stored (one added to the document alone) stays so.
    bool editProperty(std::uint32_t index, std::string_view key, const AVBValue& value);
    bool editTrackProperty(std::uint32_t index, std::int64_t trackIndex, std::string_view key, const AVBValue& value);
    // The rule of the field that stores `key` of the object (or of its track
    // row), as its encoder reports it while writing the object (AVBFieldRule);
    // none when the field holds every value of the key's kind, and for a key
    // the encoder does not write.
    std::optional<AVBFieldRule> fieldRule(std::uint32_t index, std::string_view key);
    std::optional<AVBFieldRule> trackFieldRule(std::uint32_t index, std::int64_t trackIndex, std::string_view key);

    // Move the newest step between the histories and revert or repeat it.
    bool undo();
    bool redo();

    // Deletion. While any object cannot be read, removals are refused (its
    // hidden references would break) with invalidPropertyValue.
    std::vector<std::uint32_t> deleteChunk(std::uint32_t index, bool withOrphans);
    std::vector<std::uint32_t> purgeOrphans();
    // From `start`, or from the root (which must exist: missingChunk otherwise).
    std::unordered_set<std::uint32_t> reachableChunks(std::optional<std::uint32_t> start = std::nullopt);
    std::vector<std::uint32_t> orphanIndices();
    bool isOrphan(std::uint32_t index);
    // Objects whose references cannot be seen: failed decodes and classes without a codec.
    static bool isUnreadable(const AVBChunk& chunk);
    std::size_t unreadableChunkCount();

private:
    friend class KelmarTestAccess;

    // `chunks[k - 1]` is object k, its payload in `sourceData`. A new document
    // has an empty undo stack.
    Kelmar(AVBHeader header, std::vector<AVBChunk> chunks, std::shared_ptr<const AVBBuffer> sourceData);
    // `parse` over a buffer already checked by isAVBData.
    static std::unique_ptr<Kelmar> parseBuffer(std::shared_ptr<const AVBBuffer> buffer);
    // Frames and decodes the header's count of objects from `at` in the
    // source buffer into `chunks`, which is empty and has room for them all.
    void readObjects(std::size_t at);

    // The file's bytes in order, handed to `sink` piece by piece: views of the
    // buffers for unchanged chunks, fresh bytes for the header, the framing
    // and re-encoded chunks. Every encoder runs before the first piece is
    // handed on, so a refusal leaves nothing half-written. `offsets` and
    // `sizes` get each chunk's payload position in the output.
    struct Layout {
        std::vector<AVBBytes> encoded;  // per dirty chunk, in chunk order
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint32_t> sizes;
        std::uint64_t total = 0;
    };
    AVBBytes headerBytes(const AVBHeader& header) const;
    Layout layOut(const AVBHeader& header, std::size_t headerSize) const;
    template <typename Sink>
    void emitFile(const AVBBytes& head, const Layout& layout, Sink&& sink) const;
    void decode(AVBChunk& chunk) const;
    std::span<const std::uint8_t> payloadBytes(const AVBChunk& chunk) const noexcept;

    AVBChunk* storedChunk(std::uint32_t index) noexcept;
    AVBChunk& editableChunk(std::uint32_t index);
    // Applies a patch's new value without recording; a missing chunk is skipped.
    void apply(const AVBPropertyPatch& patch);
    // editProperty and editTrackProperty: the row when `trackIndex` is given.
    bool editChecked(std::uint32_t index, std::optional<std::int64_t> trackIndex, std::string_view key,
                     const AVBValue& value);
    std::optional<AVBFieldRule> probedRule(std::uint32_t index, std::optional<std::int64_t> trackIndex,
                                           std::string_view key);
    void setRootIndex(std::uint32_t index) noexcept { header_.rootIndex = index; }

    // Renumbering without recording; every index outside the numbering is
    // ignored. Only chunks whose properties change are marked dirty.
    enum class RefShift { up, down };
    void rewriteRefs(std::uint32_t index, RefShift shift);
    void detachChunk(std::uint32_t index);
    void restoreChunk(const AVBChunkSnapshot& snapshot);
    void removeBinItems(std::uint32_t index);
    void removeChunk(std::uint32_t index);
    std::vector<std::uint32_t> purgeOrphanLoop();
    // Removes `index` and then every orphan that leaves, as removeChunk and
    // purgeOrphanLoop in turn would (the same snapshots, numbers and flags),
    // with one walk of the bin's references and one renumbering pass.
    std::vector<std::uint32_t> removeWithOrphans(std::uint32_t index);
    // What the three above are made of: removes `removal` (if any) and, when
    // `purge`, every orphan left then; the removed numbers, each as it stood
    // when it went.
    std::vector<std::uint32_t> removeAndPurge(std::optional<std::uint32_t> removal, bool purge);
    // Adds to `snapshots` (that of removing `index`, 0 for none) those of the
    // orphans, by their numbers before (`orphans`) and after (`after`) that
    // removal, and records them all as one step; orphans' values move in.
    void recordRemovals(std::uint32_t index, const std::vector<std::uint32_t>& orphans,
                        const std::vector<std::uint32_t>& after, std::vector<AVBChunkSnapshot>& snapshots);
    AVBChunkSnapshot snapshotOf(std::uint32_t index) const;

    // Reachability and referrers, all from one table of every chunk's
    // references (`tables_`), read by readReferences.
    void readReferences();
    // Empty for a number without a chunk.
    std::span<const std::uint32_t> referencesOf(std::uint32_t k) const noexcept;
    // Marks what `start` reaches among the objects the header counts and the
    // chunks hold; `gone` (0: none) counts as reached beforehand, so the
    // walk never enters it.
    void markReachable(std::uint32_t start, std::uint32_t gone);
    // Whether the last walk left `index` out: any number the header counts.
    bool isUnreached(std::uint32_t index) const noexcept;
    std::vector<std::uint32_t> unreachedObjects() const;
    // missingChunk when the root is not an object of the bin.
    void requireRoot() const;
    void refuseRemovalWhileUnreadable();
    // Removes every index of `ascending` at once, exactly as removing them one
    // by one from the highest down would.
    void detachChunks(const std::vector<std::uint32_t>& ascending);
    // Re-inserts snapshots whose indices ascend, exactly as one by one would.
    void restoreChunks(const std::vector<const AVBChunkSnapshot*>& ascending);
    void revert(const AVBTransaction& transaction);
    void reapply(const AVBTransaction& transaction);

    // Lets decoded maps of one class share one key list (a few shapes per class).
    void shareKeys(AVBChunk& chunk) const;

    AVBHeader header_;
    std::vector<AVBChunk> chunks_;
    mutable std::unordered_map<std::uint32_t, std::vector<AVBPropertyMap::SharedKeys>> keyLists_;
    AVBUndoStack undoStack_;
    // The undo stack's head serial when the document was read, made or last
    // saved; a new document's stack is empty, so 0.
    std::uint64_t savedSerial_ = 0;
    std::shared_ptr<const AVBBuffer> sourceData_;
    // Payloads of chunks put back after the buffer they were read from was
    // replaced by a save; copied on write, as views of it may be out.
    std::shared_ptr<const AVBBuffer> asideData_;
    // Unreadable chunks, counted once every chunk is decoded and kept up to
    // date by removals and re-insertions; none until then.
    std::optional<std::size_t> unreadableCount_;
    // The tables removals and re-insertions build, a few bytes per object,
    // kept between them: allocated afresh, those of a large bin came from
    // new pages every time, each faulted in on first touch.
    struct PeerRestore {
        std::uint32_t number;  // the chunk's final number
        std::uint32_t after;   // the insertion whose removal recorded it
        const AVBPropertyMap* before;
    };
    struct RenumberingTables {
        std::vector<std::uint32_t> numbers;
        std::vector<std::int64_t> insertionSlots;
        std::vector<std::uint64_t> asideAt;
        std::vector<char> moved;
        std::vector<PeerRestore> peers;
        // Every chunk's references, read once: those of chunk k are
        // referenceList[referenceStart[k] .. referenceStart[k + 1]).
        std::vector<std::size_t> referenceStart;
        std::vector<std::uint32_t> referenceList;
        std::vector<char> reached;
        std::vector<std::uint32_t> pending;
        // (orphan, orphan below it that refers to it), by the first.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> referrers;
        // Renumbered values of removed chunks: which removal, which value.
        struct Renumbered {
            std::uint32_t removal;
            std::uint32_t position;
            AVBValue value;
        };
        std::vector<Renumbered> renumbered;
    };
    RenumberingTables tables_;
};

}  // namespace tovrin::avb
