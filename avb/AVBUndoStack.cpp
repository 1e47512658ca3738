/*
 * Records edits into one open transaction and moves finished ones between an undo and a redo
 * history, newest last. Recording needs a prior begin; commit or takeActive closes the
 * transaction. Popping only hands back a step and reverts nothing itself.
 */
#include "avb/AVBUndoStack.hpp"

#include "avb/AVBError.hpp"

namespace tovrin::avb {

void AVBUndoStack::begin(std::string name) {
    if (active_) throw AVBError::transactionAlreadyActive();
    active_ = AVBTransaction{std::move(name), {}, {}, {}};
}

void AVBUndoStack::record(AVBPropertyPatch patch) {
    if (!active_) throw AVBError::noActiveTransaction();
    active_->patches.push_back(std::move(patch));
    active_->order.push_back(AVBTransaction::StepKind::patch);
}

void AVBUndoStack::record(AVBChunkSnapshot snapshot) {
    if (!active_) throw AVBError::noActiveTransaction();
    active_->removedChunks.push_back(std::move(snapshot));
    active_->order.push_back(AVBTransaction::StepKind::removal);
}

AVBTransaction AVBUndoStack::commit() {
    AVBTransaction transaction = takeActive();
    // An empty transaction is still returned, but leaves both histories alone, so redo survives.
    if (!transaction.isEmpty()) {
        pushCapped(undoStack_, transaction);
        redoStack_.clear();
    }
    return transaction;
}

AVBTransaction AVBUndoStack::takeActive() {
    if (!active_) throw AVBError::noActiveTransaction();
    AVBTransaction transaction = std::move(*active_);
    // A moved-from optional still holds a value; without the reset the next begin would throw.
    active_.reset();
    return transaction;
}

void AVBUndoStack::recordOrCommit(AVBPropertyPatch patch) {
    if (active_) {
        record(std::move(patch));
        return;
    }
    // With nothing open, the patch becomes its own unnamed undo step.
    begin({});
    record(std::move(patch));
    commit();
}

std::optional<AVBTransaction> AVBUndoStack::popUndo() {
    if (undoStack_.empty()) return std::nullopt;
    AVBTransaction transaction = std::move(undoStack_.back());
    undoStack_.pop_back();
    pushCapped(redoStack_, transaction);
    return transaction;
}

std::optional<AVBTransaction> AVBUndoStack::popRedo() {
    if (redoStack_.empty()) return std::nullopt;
    AVBTransaction transaction = std::move(redoStack_.back());
    redoStack_.pop_back();
    // Goes back to undo without clearing redo, so further redos remain possible.
    pushCapped(undoStack_, transaction);
    return transaction;
}

void AVBUndoStack::pushCapped(std::vector<AVBTransaction>& history, AVBTransaction transaction) {
    history.push_back(std::move(transaction));
    // Drops the oldest steps: one over the limit erases just the first.
    if (history.size() > historyLimit)
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - historyLimit));
}

}  // namespace tovrin::avb
