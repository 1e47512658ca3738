/*
 * Compares two byte buffers and, when they differ, builds a gtest failure with the offset, both
 * sizes and a hex window from each side.
 */
#include "testing/Bytes.hpp"

#include <algorithm>

#include "platform/Hex.hpp"

namespace tovrin::testing {

std::string hexWindow(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count) {
    // Lets the caller ask past the end of the shorter buffer, and keeps the subtraction below from
    // wrapping.
    if (offset >= bytes.size() || count == 0) return "(end)";
    const std::size_t end = std::min(bytes.size(), offset + count);
    return platform::hexBytes(bytes.subspan(offset, end - offset), platform::HexCase::upper, " ");
}

::testing::AssertionResult bytesEqual(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> actual) {
    const std::size_t common = std::min(expected.size(), actual.size());
    // Only the common length is walked, since this form of std::mismatch does not check the end of
    // the second range.
    const auto mismatch =
        std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common), actual.begin());
    const auto offset = static_cast<std::size_t>(mismatch.first - expected.begin());
    if (offset == common && expected.size() == actual.size()) return ::testing::AssertionSuccess();
    // Starts up to 8 bytes early for context: offset 20 shows bytes 12 to 35, offset 3 starts at
    // 0.
    const std::size_t from = offset >= 8 ? offset - 8 : 0;
    const std::string hexOffset = "0x" + platform::hexNumber(offset);
    return ::testing::AssertionFailure() << "bytes differ at offset " << offset << " (" << hexOffset << "); sizes "
                                         << expected.size() << " expected, " << actual.size() << " actual\n"
                                         << "  expected @" << from << ": " << hexWindow(expected, from, 24) << "\n"
                                         << "  actual   @" << from << ": " << hexWindow(actual, from, 24);
}

}  // namespace tovrin::testing
