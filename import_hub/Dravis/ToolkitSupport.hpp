#pragma once

// What every operation of the facade shares: reading composition ids, the
// EDL frame rate, the optional reporter and the toolkits' cancellation.
// Private to the hub.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "aaf/AAFError.hpp"
#include "avb/AVBError.hpp"
#include "edl/EDLDocument.hpp"
#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"

namespace tovrin::hub::Dravis::support {

// An AVB composition id: decimal digits only, after one optional "+" (or one
// "-" when every digit is 0), no spaces, at most 4294967295.
std::optional<std::uint32_t> readAVBCompositionID(std::string_view id);
// The same, throwing Error::compositionNotFound with the id.
std::uint32_t requireAVBCompositionID(std::string_view id);
// An EDL's one composition is "edl"; the empty id means it too.
void requireEDLCompositionID(std::string_view id);

// The rate the hub hands the EDL toolkit: none (the document's hint, else
// 25) unless a list without a hint says DROP FRAME, which exists only at
// 29.97 and 59.94 and so reads at 30000/1001. Every hub call to the EDL
// toolkit uses it, so counts agree with loads.
std::optional<double> edlFrameRate(const edl::EDLDocument& document);

// The caller's reporter, or nothing. Without a reporter nothing is reported,
// no cancel test is made and the toolkits get no handlers.
class Reporting {
public:
    explicit Reporting(const std::shared_ptr<ProgressReporter>& reporter);

    bool active() const { return reporter_ != nullptr; }
    void report(std::string_view stage, int completed, std::optional<int> total) const;
    // Throws Error::cancelled() once the caller has cancelled.
    void testCancel() const;
    // Empty functions without a reporter.
    const ProgressCallback& progress() const { return handlers_.progress; }
    const CancelTest& cancelTest() const { return handlers_.isCancelled; }

private:
    ProgressReporter* reporter_;
    ProgressReporter::ToolkitHandlers handlers_;
};

// Runs `work`; the AVB and AAF toolkits' own cancelled errors become
// Error::cancelled(), everything else passes unchanged.
template <class Work>
auto mapToolkitCancel(Work&& work) -> decltype(work()) {
    try {
        return std::forward<Work>(work)();
    } catch (const avb::AVBError& error) {
        if (error.errorCase() == avb::AVBError::Case::cancelled) throw Error::cancelled();
        throw;
    } catch (const aaf::AAFError& error) {
        if (error.errorCase() == aaf::AAFError::Case::cancelled) throw Error::cancelled();
        throw;
    }
}

// Counts kept in an int, held at its bounds.
int clampedCount(std::int64_t count);

}  // namespace tovrin::hub::Dravis::support
