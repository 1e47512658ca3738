/*
 * Checks the conversion between frame counts and timecode text in both directions, with the rate
 * given as a whole number, 30 standing for 29.97 when drop is set. Tables fix single values, a
 * separate test covers the ends of the integer ranges, and a loop sends consecutive frames through
 * timecodeText and back through timecodeFrames.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "otio/Timecode.hpp"

namespace tovrin::otio {
namespace {

struct TimecodeCase {
    const char* label;
    std::int32_t frames;
    std::int64_t fps;
    bool drop;
    const char* expected;
};

TEST(TimecodeText, Table) {
    // Drop counting skips 2 labels at 30, 4 at 60 and 8 at 120 in each minute not divisible by
    // ten, which is 54 minutes an hour. One hour at 30 is therefore 108000 - 2 * 54 = 107892
    // frames, and ten minutes are 18000 - 2 * 9 = 17982.
    const TimecodeCase cases[] = {
        {"one hour at 25", 90000, 25, false, "01:00:00:00"},
        {"last frame of a minute at 25", 1499, 25, false, "00:00:59:24"},
        {"drop flag at 25 only changes the separator", 1499, 25, true, "00:00:59;24"},
        {"negative frames count as 0", -5, 25, false, "00:00:00:00"},
        {"rate 0 counts frames as seconds", 7, 0, false, "00:00:07:00"},
        {"rate 1 likewise", 3661, 1, false, "01:01:01:00"},
        {"hours are not wrapped", 25 * 3600 * 24, 25, false, "24:00:00:00"},
        {"hundred hours take three digits", 360000, 1, false, "100:00:00:00"},
        {"29.97 DF one hour", 107892, 30, true, "01:00:00;00"},
        {"29.97 DF first minute keeps every number", 1799, 30, true, "00:00:59;29"},
        {"29.97 DF minute 1 skips ;00 and ;01", 1800, 30, true, "00:01:00;02"},
        {"29.97 DF tenth minute keeps ;00", 17982, 30, true, "00:10:00;00"},
        {"29.97 DF just before the tenth minute", 17981, 30, true, "00:09:59;29"},
        {"30 without drop counts plainly", 107892, 30, false, "00:59:56:12"},
        {"59.94 DF one hour", 215784, 60, true, "01:00:00;00"},
        {"59.94 DF minute 1 skips four numbers", 3600, 60, true, "00:01:00;04"},
        {"24 hours at 29.97 DF", 2589408, 30, true, "24:00:00;00"},
        {"119.88 DF one hour", 431568, 120, true, "01:00:00;00"},
        {"119.88 DF minute 1 skips eight numbers", 7200, 120, true, "00:01:00;08"},
        {"119.88 DF tenth minute keeps ;00", 71928, 120, true, "00:10:00;00"},
        {"120 without drop counts plainly", 431568, 120, false, "00:59:56:48"},
    };
    for (const TimecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(timecodeText(c.frames, c.fps, c.drop), c.expected);
    }
}

TEST(TimecodeText, ExtremesStayDefined) {
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    // 19904 hours of 107892 frames leave 1279 of the 2147483647, which is 42 * 30 + 19.
    EXPECT_EQ(timecodeText(most, 30, true), "19904:00:42;19");
    EXPECT_EQ(timecodeText(most, 60, true), "9952:00:21;19");
    EXPECT_EQ(timecodeText(std::numeric_limits<std::int32_t>::min(), 30, true), "00:00:00;00");
    EXPECT_EQ(timecodeText(10, std::numeric_limits<std::int64_t>::max(), false), "00:00:00:10");
    // A negative rate acts like rate 0, so 10 frames become 10 seconds.
    EXPECT_EQ(timecodeText(10, std::numeric_limits<std::int64_t>::min(), false), "00:00:10:00");
}

TEST(TimecodeFrames, InvertsTheText) {
    struct Case {
        const char* label;
        std::int64_t h, m, s, f, fps;
        bool drop;
        std::optional<std::int64_t> expected;
    };
    // Frames are the plain count less the skipped labels: 00:01:00;02 gives 1800 + 2 - 2 = 1800. A
    // skipped label is still computed, so ;00 gives 1798, a frame whose own text is 00:00:59;28.
    // Such labels do not survive a round trip.
    const Case cases[] = {
        {"one hour at 25", 1, 0, 0, 0, 25, false, 90000},
        {"drop flag at 25 changes nothing", 1, 0, 0, 10, 25, true, 90010},
        {"29.97 DF one hour", 1, 0, 0, 0, 30, true, 107892},
        {"29.97 DF minute 1 ;02", 0, 1, 0, 2, 30, true, 1800},
        {"29.97 DF skipped label ;00", 0, 1, 0, 0, 30, true, 1798},
        {"29.97 DF skipped label ;01", 0, 1, 0, 1, 30, true, 1799},
        {"29.97 DF tenth minute keeps ;00", 0, 10, 0, 0, 30, true, 17982},
        {"30 without drop", 1, 0, 0, 0, 30, false, 108000},
        {"59.94 DF minute 1 ;04", 0, 1, 0, 4, 60, true, 3600},
        {"119.88 DF one hour", 1, 0, 0, 0, 120, true, 431568},
        {"119.88 DF skipped label ;07", 0, 1, 0, 7, 120, true, 7199},
        {"negative fields are taken as they are", 0, 0, -1, 0, 25, false, -25},
        {"a product past 64 bits gives none", std::int64_t{1} << 62, 0, 0, 0, 25, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(timecodeFrames(c.h, c.m, c.s, c.f, c.fps, c.drop), c.expected);
    }
    // Every frame of the first eleven minutes reads back through its text.
    for (const std::int64_t fps : {30, 60, 120}) {
        // Eleven minutes take in the skips at minutes 1 to 9, the tenth minute without one, and
        // the skip at minute 11.
        for (std::int32_t frame = 0; frame < fps * 60 * 11; ++frame) {
            const std::string text = timecodeText(frame, fps, true);
            // Fixed positions work because the hours stay at two digits in this range.
            const auto field = [&](std::size_t at) { return std::stoll(text.substr(at, 2)); };
            const std::int64_t frames = std::stoll(text.substr(9));  // three digits at 120
            // ASSERT ends the test at the first mismatch, where EXPECT could print thousands.
            ASSERT_EQ(timecodeFrames(field(0), field(3), field(6), frames, fps, true), frame) << text;
        }
    }
}

}  // namespace
}  // namespace tovrin::otio
