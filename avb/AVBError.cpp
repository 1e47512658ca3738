/*
 * Builds the toolkit's error values and their two texts. A static factory picks the case and fills
 * the payload slots that case uses, leaving the rest zero or empty. The private constructor then
 * renders the user sentence once and stores it, so what() can return a pointer without building a
 * string. diagnostic() works from the same slots but builds its text on each call, and equality
 * compares the slots rather than the sentence derived from them.
 */
#include "avb/AVBError.hpp"

#include "platform/Hex.hpp"

namespace tovrin::avb {

namespace {

// The width of 1 asks for no zero padding, unlike the eight-digit offsets of the hex dump.
std::string lowerHex(std::uint32_t value) {
    return platform::hexNumber(value, 1, platform::HexCase::lower);
}

// What `number` and `text` mean depends on the case, so a new case must read the same slots its
// factory fills.
std::string messageOf(AVBError::Case c, std::uint32_t number, std::uint32_t expected, const std::string& text) {
    using C = AVBError::Case;
    // There is no default label, so a compiler can warn when an enumerator is added without a
    // sentence.
    switch (c) {
        case C::unexpectedTag:
            return "Unexpected tag " + std::to_string(number) + ", expected " + std::to_string(expected);
        case C::unknownAttrType:
            return "Unknown ATTR type " + std::to_string(number);
        case C::missingChunk:
            return "Missing chunk #" + std::to_string(number);
        case C::cannotEncode:
            return "Cannot encode class " + text;
        // The text is the whole message here, so whoever raises this case must pass a complete
        // statement.
        case C::invalidPropertyValue:
            return text;
        case C::unknownExtTag:
            // An id of 31 in TMBC reads "Unknown ext 0x1f in TMBC" here, while diagnostic() gives
            // the same id in decimal.
            return "Unknown ext 0x" + lowerHex(number) + " in " + text;
        case C::unknownTrackFlags:
            return "Unknown track flags 0x" + lowerHex(number);
        case C::notAVBFile:
            return "Not a valid AVB file (expected Domain/OBJD signature)";
        case C::truncated:
            return "Unexpected end of data";
        case C::noActiveTransaction:
            return "No active transaction";
        case C::transactionAlreadyActive:
            return "Transaction already active";
        case C::cancelled:
            return "Cancelled";
    }
    return "AVB error";
}

}  // namespace

// Members are initialised in the order the class declares them, so `text_` must stay declared
// before `message_`. The sentence is built from `text_` because the parameter has already been
// moved from.
AVBError::AVBError(Case c, std::uint32_t number, std::uint32_t expected, std::string text)
    : case_(c),
      number_(number),
      expected_(expected),
      text_(std::move(text)),
      message_(messageOf(c, number, expected, text_)) {}

// Both bytes widen to 32 bits in the constructor, so they print as numbers and not as characters.
AVBError AVBError::unexpectedTag(std::uint8_t got, std::uint8_t expected) {
    return {Case::unexpectedTag, got, expected, {}};
}
AVBError AVBError::unknownAttrType(std::uint32_t type) {
    return {Case::unknownAttrType, type, 0, {}};
}
AVBError AVBError::missingChunk(std::uint32_t index) {
    return {Case::missingChunk, index, 0, {}};
}
AVBError AVBError::cannotEncode(std::string classId) {
    return {Case::cannotEncode, 0, 0, std::move(classId)};
}
AVBError AVBError::invalidPropertyValue(std::string text) {
    return {Case::invalidPropertyValue, 0, 0, std::move(text)};
}
AVBError AVBError::unknownExtTag(std::uint8_t id, std::string classId) {
    return {Case::unknownExtTag, id, 0, std::move(classId)};
}
AVBError AVBError::unknownTrackFlags(std::uint16_t flags) {
    return {Case::unknownTrackFlags, flags, 0, {}};
}
AVBError AVBError::notAVBFile() {
    return {Case::notAVBFile, 0, 0, {}};
}
AVBError AVBError::truncated() {
    return {Case::truncated, 0, 0, {}};
}
AVBError AVBError::noActiveTransaction() {
    return {Case::noActiveTransaction, 0, 0, {}};
}
AVBError AVBError::transactionAlreadyActive() {
    return {Case::transactionAlreadyActive, 0, 0, {}};
}
AVBError AVBError::cancelled() {
    return {Case::cancelled, 0, 0, {}};
}

// Shows only the slots the case uses; cases without a payload give the bare name.
std::string AVBError::diagnostic() const {
    switch (case_) {
        case Case::unexpectedTag:
            return "unexpectedTag(got: " + std::to_string(number_) + ", expected: " + std::to_string(expected_) + ")";
        case Case::unknownAttrType:
            return "unknownAttrType(" + std::to_string(number_) + ")";
        case Case::missingChunk:
            return "missingChunk(" + std::to_string(number_) + ")";
        case Case::cannotEncode:
            return "cannotEncode(\"" + text_ + "\")";
        case Case::invalidPropertyValue:
            return "invalidPropertyValue(\"" + text_ + "\")";
        case Case::unknownExtTag:
            return "unknownExtTag(id: " + std::to_string(number_) + ", classId: \"" + text_ + "\")";
        case Case::unknownTrackFlags:
            return "unknownTrackFlags(" + std::to_string(number_) + ")";
        case Case::notAVBFile:
            return "notAVBFile";
        case Case::truncated:
            return "truncated";
        case Case::noActiveTransaction:
            return "noActiveTransaction";
        case Case::transactionAlreadyActive:
            return "transactionAlreadyActive";
        case Case::cancelled:
            return "cancelled";
    }
    return "error";
}

}  // namespace tovrin::avb
