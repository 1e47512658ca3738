#pragma once

#include "aaf/AAFError.hpp"
#include "aaf/AAFTransaction.hpp"
#include "platform/UndoStack.hpp"

namespace tovrin::aaf {

// Adds a patch to a transaction being built; the undo stack calls it.
inline void recordStep(AAFTransaction& transaction, AAFPropertyPatch patch) {
    transaction.patches.push_back(std::move(patch));
}

// The document's edit history: patches grouped in transactions, undone and
// redone as one step; applying them to objects is the document's work.
using AAFUndoStack = platform::UndoStack<AAFTransaction, AAFError>;

}  // namespace tovrin::aaf
