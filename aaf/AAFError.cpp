/*
 * Turns an error case and its payload into the one sentence users see. The constructor builds that
 * sentence once, through messageFor, and stores it, so what() can hand out a pointer into the
 * object without building anything. The payload accessors fall back to an empty string or 0 when
 * the payload is of another kind, so the constructor can pass both to messageFor whatever the
 * case.
 */
#include "aaf/AAFError.hpp"

#include "platform/Hex.hpp"

namespace tovrin::aaf {

namespace {

std::string messageFor(AAFError::Case c, const std::string& text, std::uint16_t pid) {
    using K = AAFError::Case;
    switch (c) {
        case K::corruptProperties:
            return "Corrupt properties: " + text;
        case K::objectNotFound:
            return "Object not found: " + text;
        case K::propertyNotFound: {
            return "Property 0x" + platform::hexNumber(pid, 4) + " not found";
        }
        case K::saveFailed:
            return "Save failed: " + text;
        case K::notAAFFile:
            return "Not an AAF Structured Storage file";
        case K::notMXFFile:
            return "Not an MXF/KLV file";
        case K::unsupportedFormat:
            return "Unsupported AAF container";
        case K::truncated:
            return "Truncated data";
        case K::transactionAlreadyActive:
            return "Transaction already active";
        case K::noActiveTransaction:
            return "No active transaction";
        case K::readOnly:
            return "Document is read-only";
        case K::cancelled:
            return "Cancelled";
        case K::noTracks:
            return "No picture or sound tracks in this composition";
        case K::editRefused:
            return text;
    }
    // Reached only by a value outside the enumerators, since each named case returns inside the
    // switch.
    return "Unknown AAF error";
}

// text() returns a reference, so its fallback must outlive the call.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

AAFError::AAFError(Case c, Payload payload) : case_(c), payload_(std::move(payload)) {
    // text() and pid() read payload_, so the message can be built only once the payload is in
    // place.
    message_ = messageFor(case_, text(), pid());
}

const std::string& AAFError::text() const noexcept {
    if (const auto* s = std::get_if<std::string>(&payload_)) return *s;
    return emptyText();
}

std::uint16_t AAFError::pid() const noexcept {
    if (const auto* p = std::get_if<std::uint16_t>(&payload_)) return *p;
    return 0;
}

}  // namespace tovrin::aaf
