#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin::avb {

// One property change; an absent value means the property did not exist.
struct AVBPropertyPatch {
    // The key of a class-code change.
    static constexpr std::string_view classIdKey = "__class_id";

    std::uint32_t index = 0;
    std::string key;
    std::optional<AVBValue> oldValue;
    std::optional<AVBValue> newValue;

    friend bool operator==(const AVBPropertyPatch&, const AVBPropertyPatch&) = default;
};

// One removed chunk with the properties every other chunk had before the removal.
struct AVBChunkSnapshot {
    std::uint32_t index = 0;
    AVBChunk chunk;
    std::map<std::uint32_t, AVBPropertyMap> peersBefore;

    friend bool operator==(const AVBChunkSnapshot&, const AVBChunkSnapshot&) = default;
};

// One undo step.
struct AVBTransaction {
    enum class StepKind : std::uint8_t { patch, removal };

    std::string name;
    std::vector<AVBPropertyPatch> patches;
    std::vector<AVBChunkSnapshot> removedChunks;
    // Patches and removals in the order they were recorded, so a step that
    // mixes them can be reverted in exact reverse order.
    std::vector<StepKind> order;

    bool isEmpty() const noexcept { return patches.empty() && removedChunks.empty(); }

    friend bool operator==(const AVBTransaction& a, const AVBTransaction& b) {
        return a.name == b.name && a.patches == b.patches && a.removedChunks == b.removedChunks;
    }
};

// The document's undo and redo histories (newest last, at most 100 each) and
// the one open transaction.
class AVBUndoStack {
public:
    static constexpr std::size_t historyLimit = 100;

    void begin(std::string name);
    void record(AVBPropertyPatch patch);
    void record(AVBChunkSnapshot snapshot);
    // Closes the open transaction; keeps it (and clears redo) only when it holds anything.
    AVBTransaction commit();
    // Closes the open transaction without keeping it.
    AVBTransaction takeActive();
    void recordOrCommit(AVBPropertyPatch patch);
    std::optional<AVBTransaction> popUndo();
    std::optional<AVBTransaction> popRedo();

    bool canUndo() const noexcept { return !undoStack_.empty(); }
    bool canRedo() const noexcept { return !redoStack_.empty(); }
    bool hasActive() const noexcept { return active_.has_value(); }

    const std::vector<AVBTransaction>& undoStack() const noexcept { return undoStack_; }
    const std::vector<AVBTransaction>& redoStack() const noexcept { return redoStack_; }
    const std::optional<AVBTransaction>& active() const noexcept { return active_; }

private:
    static void pushCapped(std::vector<AVBTransaction>& history, AVBTransaction transaction);

    std::vector<AVBTransaction> undoStack_;
    std::vector<AVBTransaction> redoStack_;
    std::optional<AVBTransaction> active_;
};

}  // namespace tovrin::avb
