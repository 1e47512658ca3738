#pragma once
// Private to the files that define DocumentModel's actions.
#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

// Holds back `changed()` until the outermost action returns, so a view
// refreshes once per action however many fields it assigned.
class DocumentModel::Batch {
public:
    explicit Batch(DocumentModel& model) : model_(model) { ++model_.batchDepth_; }
    ~Batch() {
        if (--model_.batchDepth_ == 0) emit model_.changed();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    DocumentModel& model_;
};

}  // namespace tovrin
