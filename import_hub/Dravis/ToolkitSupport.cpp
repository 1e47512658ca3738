/*
 * Holds the helpers the hub's operations share: strict composition id parsing, the EDL rate rule,
 * count clamping and optional reporting. Reporting lets callers report and test for cancellation
 * without checking for a reporter themselves.
 */
#include "import_hub/Dravis/ToolkitSupport.hpp"

#include <algorithm>
#include <limits>

#include "edl/EDLDravis.hpp"

namespace tovrin::hub::Dravis::support {

// Accepts "+12" as 12, "-0" as 0 and "007" as 7; rejects "-5", a lone sign and "4294967296".
std::optional<std::uint32_t> readAVBCompositionID(std::string_view id) {
    std::string_view digits = id;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value is below 2^32 before the next multiplication and the
        // 64-bit sum cannot overflow, however long the id.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t requireAVBCompositionID(std::string_view id) {
    const auto number = readAVBCompositionID(id);
    if (!number) throw Error::compositionNotFound(std::string(id));
    return *number;
}

void requireEDLCompositionID(std::string_view id) {
    if (!id.empty() && id != edl::EDLDravis::compositionID()) throw Error::compositionNotFound(std::string(id));
}

std::optional<double> edlFrameRate(const edl::EDLDocument& document) {
    // An absent isDropFrame counts as false, and a hint of any value takes precedence over the
    // flag.
    if (!document.fpsHint && document.isDropFrame.value_or(false)) return 30000.0 / 1001.0;
    return std::nullopt;
}

// Keeps a plain pointer, so the caller's shared_ptr must outlive this object.
Reporting::Reporting(const std::shared_ptr<ProgressReporter>& reporter) : reporter_(reporter.get()) {
    if (reporter_) handlers_ = reporter_->makeToolkitHandlers();
}

void Reporting::report(std::string_view stage, int completed, std::optional<int> total) const {
    if (reporter_) reporter_->update(stage, completed, total);
}

void Reporting::testCancel() const {
    if (reporter_) reporter_->throwIfCancelled();
}

int clampedCount(std::int64_t count) {
    // Clamps before narrowing: with a 32-bit int, 3000000000 becomes 2147483647 instead of
    // wrapping to a negative count.
    return static_cast<int>(
        std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace tovrin::hub::Dravis::support
