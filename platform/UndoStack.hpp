#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace tovrin::platform {

// A document's edit history: the transaction being built and two histories of
// at most `historyLimit` transactions each (counted in transactions, not in
// their steps), oldest first. It only records and moves transactions; applying
// their steps is the document's work.
//
//     stack.begin("rename");
//     stack.record(step);               // any number of times
//     stack.commit();                   // pushed on undo, redo emptied
//     if (auto t = stack.popUndo()) ... // the document reverts t
//
// `Transaction` has a `name`, `isEmpty()`, and a free `recordStep(Transaction&,
// Step)` found by argument lookup for each kind of step it takes. `Error` gives
// the document's `noActiveTransaction()` and `transactionAlreadyActive()`.
//
// Every committed transaction gets a serial from the stack's own counter:
// never reused, and kept while the transaction moves between the histories, so
// a document can tell whether its newest step is the one it saved at. Popping
// works on the histories even while a transaction is open. A failing call
// changes nothing.
template <typename Transaction, typename Error>
class UndoStack {
public:
    static constexpr std::size_t historyLimit = 100;

    const std::deque<Transaction>& undoStack() const noexcept { return undo_; }
    const std::deque<Transaction>& redoStack() const noexcept { return redo_; }
    const std::optional<Transaction>& active() const noexcept { return active_; }
    bool canUndo() const noexcept { return !undo_.empty(); }
    bool canRedo() const noexcept { return !redo_.empty(); }
    bool hasActive() const noexcept { return active_.has_value(); }

    // The serial of the newest undoable transaction. With none left it is 0,
    // or, once the oldest step has been dropped past the limit, that step's
    // serial: the state under the history is then no longer the one the
    // document started from, and must not pass for it.
    std::uint64_t headSerial() const noexcept { return undoSerials_.empty() ? baseSerial_ : undoSerials_.back(); }

    // Opens a transaction; transactionAlreadyActive when one is open.
    void begin(std::string name) {
        if (active_) throw Error::transactionAlreadyActive();
        Transaction transaction{};
        transaction.name = std::move(name);
        active_.emplace(std::move(transaction));
    }

    // Adds a step to the open transaction; noActiveTransaction when none is open.
    template <typename Step>
    void record(Step step) {
        if (!active_) throw Error::noActiveTransaction();
        recordStep(*active_, std::move(step));
    }

    // Records into the open transaction, or as a transaction of its own
    // (named `name`) when none is open.
    template <typename Step>
    void recordOrCommit(Step step, std::string name = {}) {
        if (active_) {
            record(std::move(step));
            return;
        }
        begin(std::move(name));
        record(std::move(step));
        commit();
    }

    // Closes the open transaction and returns it. One with any step is pushed
    // on the undo history with a new serial (the oldest dropped past the
    // limit) and the redo history is emptied; an empty one changes neither.
    // noActiveTransaction when none is open.
    Transaction commit() {
        if (!active_) throw Error::noActiveTransaction();
        if (active_->isEmpty()) return cancel();
        commitInPlace();
        return undo_.back();
    }

    // As commit, popUndo and popRedo for a caller that only reads the
    // transaction: it moves between the histories uncopied (a large
    // deletion's snapshots cost as much to copy as the deletion itself), and
    // the pointer stays valid until the stack next changes.
    void commitInPlace() {
        Transaction transaction = cancel();
        if (transaction.isEmpty()) return;
        pushUndo(std::move(transaction), ++lastSerial_);
        redo_.clear();
        redoSerials_.clear();
    }
    const Transaction* popUndoInPlace() {
        if (undo_.empty()) return nullptr;
        Transaction transaction = std::move(undo_.back());
        const std::uint64_t serial = undoSerials_.back();
        undo_.pop_back();
        undoSerials_.pop_back();
        push(redo_, redoSerials_, std::move(transaction), serial);
        return &redo_.back();
    }
    const Transaction* popRedoInPlace() {
        if (redo_.empty()) return nullptr;
        Transaction transaction = std::move(redo_.back());
        const std::uint64_t serial = redoSerials_.back();
        redo_.pop_back();
        redoSerials_.pop_back();
        pushUndo(std::move(transaction), serial);
        return &undo_.back();
    }

    // Closes the open transaction without touching either history and returns
    // it. noActiveTransaction when none is open.
    Transaction cancel() {
        if (!active_) throw Error::noActiveTransaction();
        Transaction transaction = std::move(*active_);
        active_.reset();
        return transaction;
    }

    // Moves the newest undoable transaction to the redo history and returns
    // it; none when there is nothing to undo.
    std::optional<Transaction> popUndo() {
        if (const Transaction* transaction = popUndoInPlace()) return *transaction;
        return std::nullopt;
    }
    // The mirror image of popUndo.
    std::optional<Transaction> popRedo() {
        if (const Transaction* transaction = popRedoInPlace()) return *transaction;
        return std::nullopt;
    }

    // Empties both histories and drops the open transaction; serials go on
    // counting, so none is ever given twice.
    void clear() noexcept {
        undo_.clear();
        redo_.clear();
        undoSerials_.clear();
        redoSerials_.clear();
        active_.reset();
    }

private:
    static void push(std::deque<Transaction>& history, std::deque<std::uint64_t>& serials, Transaction transaction,
                     std::uint64_t serial) {
        history.push_back(std::move(transaction));
        serials.push_back(serial);
        while (history.size() > historyLimit) {
            history.pop_front();
            serials.pop_front();
        }
    }

    void pushUndo(Transaction transaction, std::uint64_t serial) {
        if (undo_.size() == historyLimit) baseSerial_ = undoSerials_.front();
        push(undo_, undoSerials_, std::move(transaction), serial);
    }

    std::deque<Transaction> undo_;
    std::deque<Transaction> redo_;
    std::deque<std::uint64_t> undoSerials_;  // beside undo_, one per transaction
    std::deque<std::uint64_t> redoSerials_;  // beside redo_
    std::optional<Transaction> active_;
    std::uint64_t lastSerial_ = 0;
    std::uint64_t baseSerial_ = 0;  // of the newest step dropped off the undo history
};

}  // namespace tovrin::platform
