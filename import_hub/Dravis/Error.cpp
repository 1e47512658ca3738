/*
 * Builds an error's user-facing description once, at construction, so that what() and
 * errorDescription() merely hand out a stored string and can be noexcept.
 */
#include "import_hub/Dravis/Error.hpp"

namespace tovrin::hub::Dravis {

namespace {

std::string describe(Error::Case kind, const std::string& text) {
    switch (kind) {
        case Error::Case::compositionNotFound:
            return "Composition not found: " + text;
        case Error::Case::trackListFailed:
            return text;
        case Error::Case::otioParseFailed:
            return "OTIO parse failed: " + text;
        case Error::Case::unsupportedFile:
            return "Unsupported file (no AVB / AAF / MXF / FCP XML / OTIO / EDL signature)";
        case Error::Case::otioProjectLoadRequiresPayload:
            return "OTIO project mode returns a project payload \u2014 use loadResult(\u2026)";
        case Error::Case::cancelled:
            return "Cancelled";
    }
    return "Import hub error";
}

}  // namespace

// Reads the members, not the parameter, which has already been moved from. This relies on
// description_ being declared after kind_ and text_.
Error::Error(Case kind, std::string text) : kind_(kind), text_(std::move(text)), description_(describe(kind_, text_)) {}

}  // namespace tovrin::hub::Dravis
