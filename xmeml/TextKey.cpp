/*
 * Keys and compares text by canonical equivalence, calling the Unicode layer only when a non-ASCII
 * byte is involved.
 */
#include "xmeml/TextKey.hpp"

#include <algorithm>

#include "platform/Unicode.hpp"

namespace tovrin::xmeml::detail {

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string canonicalKey(std::string_view text) {
    return isASCII(text) ? std::string(text) : platform::toNFC(text);
}

bool canonicallyEqualText(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // ASCII text is its own NFC form, so two ASCII strings with different bytes cannot be
    // equivalent.
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return platform::canonicallyEqual(a, b);
}

}  // namespace tovrin::xmeml::detail
