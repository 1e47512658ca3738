#pragma once

#include "avb/AVBError.hpp"
#include "avb/AVBTransaction.hpp"
#include "platform/UndoStack.hpp"

namespace tovrin::avb {

// The document's undo and redo histories (newest last, at most 100 each) and
// the one open transaction.
using AVBUndoStack = platform::UndoStack<AVBTransaction, AVBError>;

}  // namespace tovrin::avb
