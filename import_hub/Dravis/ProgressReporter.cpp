/*
 * Keeps the latest progress step and the cancel flag behind one lock and passes a copy to the
 * handler after each change. The running work calls update and polls the flag, while cancel may
 * come from another thread. The functions built for the toolkits reach the same state through weak
 * references.
 */
#include "import_hub/Dravis/ProgressReporter.hpp"

#include <cmath>

#include "import_hub/Dravis/Error.hpp"

namespace tovrin::hub::Dravis {

namespace {

// Gives 0.75 for 3 of 4, 1.0 for 5 of 4 and 0.0 for a negative count. A total of zero or less
// gives no fraction, which also keeps the division away from zero.
std::optional<double> fractionOf(int completed, std::optional<int> total) {
    if (!total || *total <= 0) return std::nullopt;
    const double fraction = static_cast<double>(completed) / static_cast<double>(*total);
    if (std::isnan(fraction) || fraction < 0.0) return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

}  // namespace

std::shared_ptr<ProgressReporter> ProgressReporter::create() {
    // The constructor is private, so std::make_shared cannot call it. The shared_ptr made here is
    // what lets weak_from_this work later.
    return std::shared_ptr<ProgressReporter>(new ProgressReporter());
}

void ProgressReporter::setOnChange(ChangeHandler handler) {
    // Taken under the lock: an update on another thread may be copying it.
    std::lock_guard guard(lock_);
    // An update that copied the earlier handler before this point may still call it afterwards.
    onChange_ = std::move(handler);
}

ProgressReporter::Snapshot ProgressReporter::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

bool ProgressReporter::isCancelled() const {
    std::lock_guard guard(lock_);
    return snapshot_.isCancelled;
}

void ProgressReporter::update(std::string_view stage, int completed, std::optional<int> total) {
    const std::optional<double> fraction = fractionOf(completed, total);
    Snapshot copy;
    ChangeHandler handler;
    {
        std::lock_guard guard(lock_);
        snapshot_.stage.assign(stage);
        snapshot_.completed = completed;
        snapshot_.total = total;
        snapshot_.fraction = fraction;
        // Snapshot and handler are copied under the same lock as the change, so the handler sees
        // exactly this step even if another thread updates next.
        copy = snapshot_;
        handler = onChange_;
    }
    if (handler) handler(copy);
}

void ProgressReporter::cancel() {
    Snapshot copy;
    ChangeHandler handler;
    {
        std::lock_guard guard(lock_);
        // Nothing here sets the flag back, so a cancelled reporter stays cancelled. A repeated
        // call notifies again.
        snapshot_.isCancelled = true;
        copy = snapshot_;
        handler = onChange_;
    }
    if (handler) handler(copy);
}

void ProgressReporter::throwIfCancelled() const {
    if (isCancelled()) throw Error::cancelled();
}

ProgressReporter::ToolkitHandlers ProgressReporter::makeToolkitHandlers() {
    ToolkitHandlers handlers;
    handlers.progress = [weak = weak_from_this()](std::string_view stage, int completed, std::optional<int> total) {
        reportProgress(weak, stage, completed, total);
    };
    handlers.isCancelled = [weak = weak_from_this()] { return checkCancelled(weak); };
    return handlers;
}

void ProgressReporter::reportProgress(const std::weak_ptr<ProgressReporter>& reporter, std::string_view stage,
                                      int completed, std::optional<int> total) {
    if (const auto strong = reporter.lock()) strong->update(stage, completed, total);
}

bool ProgressReporter::checkCancelled(const std::weak_ptr<ProgressReporter>& reporter) {
    const auto strong = reporter.lock();
    return strong && strong->isCancelled();
}

}  // namespace tovrin::hub::Dravis
