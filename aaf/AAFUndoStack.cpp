/*
 * Keeps an edit history as two capped queues of transactions beside at most one open transaction.
 * An edit runs begin, then record for its patches, then commit or cancel; a call out of that order
 * throws. Undo and redo move the newest transaction across and hand it back, leaving the caller to
 * apply its patches.
 */
#include "aaf/AAFUndoStack.hpp"

#include "aaf/AAFError.hpp"

namespace tovrin::aaf {

namespace {

void pushCapped(std::deque<AAFTransaction>& history, AAFTransaction transaction) {
    history.push_back(std::move(transaction));
    while (history.size() > AAFUndoStack::historyLimit) history.pop_front();
}

std::optional<AAFTransaction> moveNewest(std::deque<AAFTransaction>& from, std::deque<AAFTransaction>& to) {
    if (from.empty()) return std::nullopt;
    AAFTransaction transaction = std::move(from.back());
    from.pop_back();
    // Passed as a copy, because the caller still needs the transaction returned below.
    pushCapped(to, transaction);
    return transaction;
}

}  // namespace

void AAFUndoStack::begin(std::string name) {
    if (active_) throw AAFError::transactionAlreadyActive();
    active_.emplace(AAFTransaction{std::move(name), {}});
}

void AAFUndoStack::record(AAFPropertyPatch patch) {
    if (!active_) throw AAFError::noActiveTransaction();
    active_->patches.push_back(std::move(patch));
}

AAFTransaction AAFUndoStack::commit() {
    if (!active_) throw AAFError::noActiveTransaction();
    AAFTransaction transaction = std::move(*active_);
    // A moved-from optional still holds a value, so without this reset the next begin would throw.
    active_.reset();
    // An empty transaction leaves both histories alone, so pending redo steps survive it.
    if (!transaction.isEmpty()) {
        pushCapped(undoStack_, transaction);
        redoStack_.clear();
    }
    return transaction;
}

AAFTransaction AAFUndoStack::cancel() {
    if (!active_) throw AAFError::noActiveTransaction();
    AAFTransaction transaction = std::move(*active_);
    active_.reset();
    return transaction;
}

std::optional<AAFTransaction> AAFUndoStack::popUndo() {
    return moveNewest(undoStack_, redoStack_);
}

std::optional<AAFTransaction> AAFUndoStack::popRedo() {
    return moveNewest(redoStack_, undoStack_);
}

void AAFUndoStack::clear() noexcept {
    undoStack_.clear();
    redoStack_.clear();
    active_.reset();
}

}  // namespace tovrin::aaf
