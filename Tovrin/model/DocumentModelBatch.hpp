#pragma once
// Private to the files that define DocumentModel's actions: the batch of
// `changed()` and the field assignments that notify.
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

template <typename T>
void DocumentModel::assign(T& field, T value, void (DocumentModel::*notify)()) {
    field = std::move(value);
    emit(this->*notify)();
}

template <typename T>
void DocumentModel::publish(T& field, T value, void (DocumentModel::*notify)()) {
    Batch batch(*this);
    assign(field, std::move(value), notify);
}

}  // namespace tovrin
