#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "aaf/AAFTransaction.hpp"

namespace tovrin::aaf {

// The document's edit history: the transaction being built and two histories
// of at most `historyLimit` transactions each (counted in transactions, not
// patches), oldest first. It only records and moves transactions; applying
// their patches to objects is the document's work.
//
//     stack.begin("rename");
//     stack.record(patch);              // any number of times
//     stack.commit();                   // pushed on undo, redo emptied
//     if (auto t = stack.popUndo()) ... // the document applies t->patches backwards
//
// Popping works on the histories even while a transaction is open. A failing
// call changes nothing.
class AAFUndoStack {
public:
    static constexpr std::size_t historyLimit = 100;

    const std::deque<AAFTransaction>& undoStack() const noexcept { return undoStack_; }
    const std::deque<AAFTransaction>& redoStack() const noexcept { return redoStack_; }
    const std::optional<AAFTransaction>& active() const noexcept { return active_; }

    // Opens a transaction; AAFError::transactionAlreadyActive() when one is open.
    void begin(std::string name);
    // Adds a patch to the open transaction; AAFError::noActiveTransaction()
    // when none is open.
    void record(AAFPropertyPatch patch);
    // Closes the open transaction and returns it. With at least one patch it
    // is pushed on the undo history (the oldest dropped past the limit) and
    // the redo history is emptied; without patches neither history changes.
    // AAFError::noActiveTransaction() when none is open.
    AAFTransaction commit();
    // Closes the open transaction without touching either history and returns
    // it. AAFError::noActiveTransaction() when none is open.
    AAFTransaction cancel();
    // Moves the newest undoable transaction to the redo history and returns
    // it; none when there is nothing to undo.
    std::optional<AAFTransaction> popUndo();
    // The mirror image of popUndo.
    std::optional<AAFTransaction> popRedo();
    // Empties both histories and drops the open transaction.
    void clear() noexcept;

private:
    std::deque<AAFTransaction> undoStack_;
    std::deque<AAFTransaction> redoStack_;
    std::optional<AAFTransaction> active_;
};

}  // namespace tovrin::aaf
