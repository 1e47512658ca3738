#pragma once
// Byte comparison for round-trip tests: a failure names the first differing
// offset and shows a short hex window of each side, never whole buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrin::testing {

// The first offset where the two differ (the shorter one's size when one is
// a prefix of the other), or none when they are equal.
std::optional<std::size_t> firstDifference(std::span<const std::uint8_t> expected,
                                           std::span<const std::uint8_t> actual);

::testing::AssertionResult bytesEqual(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> actual);

// `count` bytes from `offset` as spaced hex pairs (fewer at the end).
std::string hexWindow(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count);

inline std::span<const std::uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tovrin::testing

#define EXPECT_BYTES_EQ(expected, actual) EXPECT_TRUE(::tovrin::testing::bytesEqual((expected), (actual)))
#define ASSERT_BYTES_EQ(expected, actual) ASSERT_TRUE(::tovrin::testing::bytesEqual((expected), (actual)))
