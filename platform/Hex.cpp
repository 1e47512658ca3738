/*
 * Turns bytes and integers into hex text, each digit coming from hexDigit. The append functions
 * add to the end of a caller's string and keep what it already holds; hexBytes and hexNumber run
 * them on a fresh string.
 */
#include "platform/Hex.hpp"

#include <algorithm>

namespace tovrin::platform {

void appendHex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letterCase, std::string_view separator) {
    if (bytes.empty()) return;
    // Written in place: identifiers are formatted for every object of a
    // file as it opens.
    const std::size_t start = out.size();
    // The exact final length, since the loop writes through a raw pointer: 3 bytes with a
    // one-character separator need 3 * 2 + 2 * 1 = 8.
    out.resize(start + bytes.size() * 2 + (bytes.size() - 1) * separator.size());
    char* p = out.data() + start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) p = std::copy(separator.begin(), separator.end(), p);
        *p++ = hexDigit(bytes[i] >> 4, letterCase);
        *p++ = hexDigit(bytes[i], letterCase);
    }
}

std::string hexBytes(std::span<const std::uint8_t> bytes, HexCase letterCase, std::string_view separator) {
    std::string out;
    appendHex(out, bytes, letterCase, separator);
    return out;
}

void appendHexNumber(std::string& out, std::uint64_t value, int minDigits, HexCase letterCase) {
    // Sixteen digits of four bits hold any 64-bit value. They are taken lowest first, so 0x1F is
    // stored as F, 1 and written out backwards.
    char digits[16];
    int count = 0;
    do {
        digits[count++] = hexDigit(static_cast<unsigned>(value & 0x0Fu), letterCase);
        value >>= 4;
    } while (value != 0);
    for (int pad = count; pad < minDigits; ++pad) out.push_back('0');
    while (count > 0) out.push_back(digits[--count]);
}

std::string hexNumber(std::uint64_t value, int minDigits, HexCase letterCase) {
    std::string out;
    appendHexNumber(out, value, minDigits, letterCase);
    return out;
}

}  // namespace tovrin::platform
