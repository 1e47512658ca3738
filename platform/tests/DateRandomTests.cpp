/*
 * Checks date formatting and UUID and random number building with fixed times, fixed zones and a
 * counting byte source, so that nearly all results are exact; only the system clock and system
 * random source are tested loosely.
 */
#include <gtest/gtest.h>

#include "platform/DateText.hpp"
#include "platform/Random.hpp"

using namespace tovrin::platform;

TEST(DateText, FormatsInTheCLocaleAndGivenZone) {
    // 2024-02-29 23:30:05 UTC
    TimePoint time = std::chrono::system_clock::from_time_t(1709249405);
    EXPECT_EQ(formatTime(time, "%Y/%m/%d %H:%M:%S", TimeZone::fixed(0)), "2024/02/29 23:30:05");
    // One hour ahead of UTC, 23:30:05 on the leap day becomes 00:30:05 on March 1.
    EXPECT_EQ(formatTime(time, "%y%m%d-%H%M%S", TimeZone::fixed(3600)), "240301-003005");
    EXPECT_EQ(formatTime(time, "%b %a", TimeZone::fixed(0)), "Feb Thu");
}

TEST(DateText, InjectedClockIsUsedAsGiven) {
    TimePoint fixed = std::chrono::system_clock::from_time_t(0);
    Clock clock = [fixed] { return fixed; };
    EXPECT_EQ(formatTime(clock(), "%Y", TimeZone::fixed(0)), "1970");
    EXPECT_GT(systemClock()().time_since_epoch().count(), 0);
}

TEST(Uuid, TextParseAndRandomVersion) {
    auto parsed = Uuid::parse("0123abcd-4567-89ef-0123-456789ABCDEF");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
    // One digit short, then a wrong separator, then a digit that is not hexadecimal.
    EXPECT_FALSE(Uuid::parse("0123abcd-4567-89ef-0123-456789ABCDE"));
    EXPECT_FALSE(Uuid::parse("0123abcd+4567-89ef-0123-456789ABCDEF"));
    EXPECT_FALSE(Uuid::parse("0123abcg-4567-89ef-0123-456789ABCDEF"));

    RandomSource counting = [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xF0 + i);
    };
    // The source gives F0 to FF. Byte 6 turns from F6 to 46 for version 4, and byte 8 from F8 to
    // B8 for the variant bits.
    EXPECT_EQ(Uuid::random(counting).text(), "F0F1F2F3-F4F5-46F7-B8F9-FAFBFCFDFEFF");
    EXPECT_EQ(randomU64(counting), 0xF0F1F2F3F4F5F6F7ull);
    EXPECT_NE(Uuid::random(systemRandom()), Uuid::random(systemRandom()));
}
