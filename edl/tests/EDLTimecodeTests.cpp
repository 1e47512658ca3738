#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "edl/EDLTimecode.hpp"

using namespace tovrin::edl;

TEST(EDLTimecode, FrameCounts) {
    struct Case {
        const char* text;
        bool dropFrame;
        double fps;
        std::optional<std::int32_t> frames;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"01:00:00:00", false, 25, 90000},
        {"01:00:00:00", false, 29.97, 108000},
        {"01:00:00:00", false, 23.976, 86400},
        {"01:00:00;00", true, 29.97, 107892},
        {"00:01:00;02", true, 29.97, 1800},
        {"00:00:59;29", true, 29.97, 1799},
        {"00:10:00;00", true, 29.97, 17982},
        {"01:00:00:00", true, 59.94, 215784},
        {"01:00:00:00", true, 60, 215784},
        {"00:00:01:00", true, 30, 30},
        {"00:01:00:00", true, 29.5, 1798},   // rounds to 30: drop frame
        {"00:01:00:00", true, 29.98, 1798},  // within 0.02 of 29.97
        {"00:01:00:00", true, 59, 3540},     // flag ignored
        {"00:01:00:00", true, 25, 1500},
        {"00:00:10:05", false, 0, 15},
        {"00:00:10:05", false, -3, 15},
        {"01;00;00;00", false, 25, 90000},
        {"01:00:00;00", false, 25, 90000},  // ";" alone does not mean drop frame
        {"1:2:3:4", false, 25, 93079},
        {"01::00:00:00", false, 25, 90000},
        {"00:00:99:40", false, 25, 2515},  // no upper bounds
        {"-00:00:01:00", false, 25, 25},
        {"00:00:-01:00", false, 25, -25},
        {"+00:00:01:+02", false, 25, 27},
        {"00:00:00:00:00", false, 25, std::nullopt},
        {"00:00:00", false, 25, std::nullopt},
        {"00:00:0A:00", false, 25, std::nullopt},
        {"00:00:+:00", false, 25, std::nullopt},
        {"", false, 25, std::nullopt},
        {"\xD9\xA0\xD9\xA1:00:00:00", false, 25, std::nullopt},  // Arabic-Indic digits
        // The count must fit in 32 bits and its arithmetic in 64.
        {"00:00:2147483647:00", false, 1, 2147483647},
        {"00:00:2147483647:01", false, 1, std::nullopt},
        {"00:00:-2147483648:00", false, 1, std::numeric_limits<std::int32_t>::min()},
        {"00:00:-2147483648:-1", false, 1, std::nullopt},
        {"596524:00:00:00", false, 1, std::nullopt},
        {"9223372036854775807:00:00:00", false, 25, std::nullopt},
        {"00:00:00:9223372036854775807", false, 25, std::nullopt},
        {"00:00:00:9223372036854775808", false, 25, std::nullopt},
        {"-2562047788015215:00:00:00", true, 29.97, std::nullopt},
        {"00:00:00:05", false, 1e300, 5},
        {"00:00:01:00", false, 1e300, std::nullopt},
        {"00:00:01:00", false, inf, std::nullopt},
        {"00:00:01:00", false, std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.dropFrame ? " DF @" : " @") + std::to_string(c.fps));
        EXPECT_EQ(EDLTimecode::frames(c.text, c.dropFrame, c.fps), c.frames);
    }
}

// "HH:MM:SS:FF" is counted directly, a word at a time; the same fields with
// a "+" before each take the field-by-field reading, which must agree. Every
// two-digit value in every field, both separators, plain and drop-frame
// rates, and rates whose counts leave 32 bits: from 5926 frames a second
// "99:99:99:99" does.
TEST(EDLTimecode, TwoDigitFormCountsAsFieldByField) {
    const std::pair<bool, double> rates[] = {{false, 25},   {true, 29.97}, {true, 59.94},
                                             {false, 5925}, {false, 5926}, {false, 1'000'000}};
    for (const auto& [dropFrame, fps] : rates) {
        for (int field = 0; field < 4; ++field) {
            for (int value = 0; value < 100; ++value) {
                for (const char separator : {':', ';'}) {
                    int fields[] = {1, 2, 3, 4};
                    fields[field] = value;
                    std::string direct;
                    std::string general;
                    for (int k = 0; k < 4; ++k) {
                        const std::string digits = {char('0' + fields[k] / 10), char('0' + fields[k] % 10)};
                        if (k > 0) direct += separator;
                        if (k > 0) general += separator;
                        direct += digits;
                        general += "+" + digits;
                    }
                    SCOPED_TRACE(direct + (dropFrame ? " DF @" : " @") + std::to_string(fps));
                    EXPECT_EQ(EDLTimecode::frames(direct, dropFrame, fps), EDLTimecode::frames(general, dropFrame, fps));
                }
            }
        }
    }
    EXPECT_EQ(EDLTimecode::frames("99:99:99:99", false, 1'000'000), std::nullopt);
    EXPECT_EQ(EDLTimecode::frames("99:99:99:99", false, 25), 9'061'074);
    EXPECT_EQ(EDLTimecode::frames("99:99:99:99", false, 5925), 2'147'451'174);
    EXPECT_EQ(EDLTimecode::frames("99:99:99:99", false, 5926), std::nullopt);
}

// The direct count works on all fields of a word at once: large values in
// several fields together must not spill into one another. Every mix of
// edge values in hours, minutes and seconds counts as field by field.
TEST(EDLTimecode, TwoDigitFieldsTogetherCountAsFieldByField) {
    const std::pair<bool, double> rates[] = {{false, 25}, {true, 29.97}, {true, 59.94}, {false, 5925}};
    const int values[] = {0, 1, 9, 10, 59, 60, 90, 99};
    for (const auto& [dropFrame, fps] : rates) {
        const EDLTimecode::Rate rate = EDLTimecode::rate(dropFrame, fps);
        for (const int hours : values) {
            for (const int minutes : values) {
                for (const int seconds : values) {
                    for (const int frameField : {0, 99}) {
                        char direct[12];
                        std::snprintf(direct, sizeof direct, "%02d:%02d;%02d:%02d", hours, minutes, seconds,
                                      frameField);
                        SCOPED_TRACE(std::string(direct) + (dropFrame ? " DF @" : " @") + std::to_string(fps));
                        EXPECT_EQ(EDLTimecode::frameCount(direct, rate),
                                  EDLTimecode::frameCountOfAnyForm(direct, rate));
                    }
                }
            }
        }
    }
}

// Eleven bytes are counted directly only when they are two-digit fields
// between ":" or ";". Every byte value at every position of a few such
// timecodes must count as the same text read field by field (a leading ":",
// an empty piece, sends it that way), and as the general count of the same
// text, so whatever the direct check lets through, or turns away, reads alike.
TEST(EDLTimecode, EveryChangedByteCountsAsFieldByField) {
    const std::pair<bool, double> rates[] = {{false, 25}, {true, 29.97}, {true, 59.94}, {false, 1'000'000}};
    for (const std::string base : {"01:00:00:00", "23;59;59;29", "99:99:99:99", "00:00:00:00"}) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string changed = base;
                changed[at] = static_cast<char>(byte);
                for (const auto& [dropFrame, fps] : rates) {
                    SCOPED_TRACE(base + " at " + std::to_string(at) + " byte " + std::to_string(byte));
                    EXPECT_EQ(EDLTimecode::frames(changed, dropFrame, fps),
                              EDLTimecode::frames(":" + changed, dropFrame, fps));
                    const EDLTimecode::Rate rate = EDLTimecode::rate(dropFrame, fps);
                    EXPECT_EQ(EDLTimecode::frameCount(changed, rate), EDLTimecode::frameCountOfAnyForm(changed, rate));
                }
            }
        }
    }
}

TEST(EDLTimecode, SplitFieldsDropsEmptyPieces) {
    EXPECT_EQ(EDLTimecode::splitFields("01::02;03:"), (std::vector<std::string_view>{"01", "02", "03"}));
    EXPECT_TRUE(EDLTimecode::splitFields(":;").empty());
}
