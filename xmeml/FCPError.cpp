/*
 * Builds each error through the private constructor, pairing the payload that callers compare with
 * the sentence `what()` returns.
 */
#include "xmeml/FCPError.hpp"

namespace tovrin::xmeml {

FCPError FCPError::parseFailed(std::string reason) {
    // Composed before `reason` is moved into the error; in the other order the sentence could lose
    // its text.
    std::string description = "FCP XML parse failed: " + reason;
    return FCPError(Kind::parseFailed, std::move(reason), 0, std::move(description));
}

FCPError FCPError::sequenceNotFound(std::string id) {
    std::string description = "Sequence not found: " + id;
    return FCPError(Kind::sequenceNotFound, std::move(id), 0, std::move(description));
}

FCPError FCPError::trackIndexOutOfRange(std::int64_t index) {
    return FCPError(Kind::trackIndexOutOfRange, {}, index, "Track index out of range: " + std::to_string(index));
}

FCPError FCPError::notFCPXML() {
    return FCPError(Kind::notFCPXML, {}, 0, "Not an FCP7 / Premiere xmeml document");
}

}  // namespace tovrin::xmeml
