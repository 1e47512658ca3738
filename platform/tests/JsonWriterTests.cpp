/*
 * Pins the exact text that writeJson and formatDouble produce. Trees of sorted or
 * insertion-ordered json go through writeJson in compact or pretty style and are compared with
 * literals, and input that JSON cannot hold must throw. formatDouble is tested on its own for the
 * shortest text that reads back as the same double.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"

using namespace tovrin::platform;
using nlohmann::json;

TEST(JsonWriter, WritesTableOfValues) {
    struct Case {
        const char* name;
        json value;
        const char* compact;
    };
    const Case cases[] = {
        {"integral double keeps a fraction", 25.0, "25.0"},
        {"small double in exponent form", 1e-05, "1e-05"},
        {"integer", 42, "42"},
        {"negative integer", -7, "-7"},
        {"unsigned", std::uint64_t(18446744073709551615ull), "18446744073709551615"},
        {"slash escaped", "a/b", R"("a\/b")"},
        {"controls and quotes", "\"\\\n\x01", R"("\"\\\n\u0001")"},
        {"unicode kept as UTF-8", "caf\xC3\xA9 \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xF0\x9F\x8E\xAC\""},
        {"keys sorted by bytes", json{{"b", 1}, {"B", 2}, {"a", true}}, R"({"B":2,"a":true,"b":1})"},
        {"nested", json{{"x", json::array({1, 2.5, nullptr, json::object()})}}, R"({"x":[1,2.5,null,{}]})"},
        {"empty array", json::array(), "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeJson(c.value, JsonStyle::compact), c.compact);
    }
}

TEST(JsonWriter, PrettyFormIndentsByTwo) {
    json value = {{"name", "Seq/1"}, {"rate", 24.0}, {"tracks", json::array({json{{"kind", "Video"}}})}};
    // The colon has a space on both sides, and the text ends at the last brace with no line break
    // after it.
    EXPECT_EQ(writeJson(value, JsonStyle::pretty),
              "{\n"
              "  \"name\" : \"Seq\\/1\",\n"
              "  \"rate\" : 24.0,\n"
              "  \"tracks\" : [\n"
              "    {\n"
              "      \"kind\" : \"Video\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(JsonWriter, OrderedFormKeepsInsertionOrder) {
    nlohmann::ordered_json value;
    value["clips"] = nlohmann::ordered_json::array();
    value["schema"] = 1;
    value["a"] = "z";
    EXPECT_EQ(writeJson(value, JsonStyle::compact), R"({"clips":[],"schema":1,"a":"z"})");
}

TEST(JsonWriter, RefusesWhatJsonCannotHold) {
    // JSON has no spelling for these numbers. nlohmann's own dump() would write null in their
    // place, which would lose the value silently.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        try {
            writeJson(json{{"v", bad}}, JsonStyle::pretty);
            FAIL() << "wrote a non-finite number";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.kind(), PlatformError::Kind::json);
        }
    }
    EXPECT_THROW(writeJson(json("\xC0\xAF"), JsonStyle::compact), PlatformError);
}

TEST(FormatDouble, ShortestRoundTripWithExponentSwitch) {
    struct Case {
        double value;
        const char* text;
    };
    // Integral values keep ".0" so that they still read as doubles. Exponent form starts below
    // 0.0001 and, at the upper end, at 2^54. Doubles just under 2^54 are 2 apart, so the rows
    // ending in 982 and 984 are direct neighbours on either side of that switch.
    const Case cases[] = {
        {29.97, "29.97"},
        {23.976, "23.976"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.0000999, "9.99e-05"},
        {1e-05, "1e-05"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {9007199254740992.0, "9007199254740992.0"},       // 2^53
        {18014398509481982.0, "18014398509481982.0"},     // just under 2^54
        {18014398509481984.0, "1.8014398509481984e+16"},  // 2^54
        {1e21, "1e+21"},
        {std::nan(""), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatDouble(c.value), c.text);
        // NaN equals nothing, itself included, so the way back is checked for finite values. That
        // comparison cannot tell -0.0 from 0.0; the text above does.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::stod(formatDouble(c.value)), c.value);
        }
    }
}
