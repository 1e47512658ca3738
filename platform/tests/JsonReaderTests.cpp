/*
 * Holds the strict JSON reader to parsed values and exact error texts, and the scanner to the few
 * facts it returns about the root. readError turns a refusal into its message and scan passes a
 * text's bytes to scanJson, so the tables of bad input can demand a refusal from both. The reader
 * names the byte offset of the fault, while the scanner just returns no value.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/JsonReader.hpp"
#include "platform/PlatformError.hpp"
#include "platform/TextEncoding.hpp"

using namespace tovrin::platform;
using nlohmann::json;

namespace {

// Returns the refusal's message, or "accepted" when nothing was thrown; that word equals none of
// the expected errors, so the caller's comparison fails. Exceptions of other types pass through
// and fail the test.
std::string readError(const std::string& text) {
    try {
        readJson(text);
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.kind(), PlatformError::Kind::json);
        return error.what();
    }
    return "accepted";
}

// An empty result means the text was refused. A valid text without a usable key still gives a
// JsonScan, whose rootText is then empty.
std::optional<JsonScan> scan(const std::string& text, std::string_view key = "k") {
    return scanJson(bytesOf(text), key);
}

}  // namespace

TEST(JsonReader, ReadsStrictJson) {
    EXPECT_EQ(readJson(R"({"a":[1,2.5,"x",true,null,{}]})"),
              json({{"a", json::array({1, 2.5, "x", true, nullptr, json::object()})}}));
    EXPECT_EQ(readJson(" \t\r\n[] "), json::array());
    EXPECT_EQ(readJson("7"), json(7));
    // A UTF-8 byte-order mark is skipped.
    EXPECT_EQ(readJson("\xEF\xBB\xBF{\"a\":1}"), json({{"a", 1}}));
    // Integers beyond 64 bits read as doubles; 64-bit ones keep their type.
    json big = readJson("[170141183460469231731687303715884105728,18446744073709551615,-9223372036854775808]");
    // The first number is 2^127. The other two, 2^64 - 1 and -2^63, are the outer ends of the
    // unsigned and signed 64-bit ranges.
    EXPECT_TRUE(big[0].is_number_float());
    EXPECT_DOUBLE_EQ(big[0].get<double>(), 1.7014118346046923e38);
    EXPECT_EQ(big[1].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(big[2].get<std::int64_t>(), INT64_MIN);
}

TEST(JsonReader, LastDuplicateKeyWins) {
    // The later value replaces the earlier one whole, whether a number gives way to an object or
    // the reverse; nothing is merged.
    EXPECT_EQ(readJson(R"({"a":1,"b":2,"a":{"c":3}})"), json({{"a", {{"c", 3}}}, {"b", 2}}));
    EXPECT_EQ(readJson(R"({"a":{"c":3},"a":1})"), json({{"a", 1}}));
}

TEST(JsonReader, RefusesWithTheOffsetOfTheFault) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // Offsets count bytes from 0. In {"a":} the closing brace at byte 5 stands where a value must
    // start. An overflowing number is reported at its last digit: byte 5 in [1e400]. A lone high
    // surrogate is refused at byte 8, the quote where its partner should begin, but a low one
    // already at its last hex digit, byte 7. The UTF-16 and UTF-32 rows pass a length because
    // their text holds NUL bytes, where a plain literal would end.
    const Case cases[] = {
        {"empty", "", "Invalid JSON at byte 0"},
        {"missing value", R"({"a":})", "Invalid JSON at byte 5"},
        {"trailing comma in array", "[1,]", "Invalid JSON at byte 3"},
        {"trailing comma in object", R"({"a":1,})", "Invalid JSON at byte 7"},
        {"comment", "// c\n{}", "Invalid JSON at byte 0"},
        {"NaN", "[NaN]", "Invalid JSON at byte 1"},
        {"Infinity", "[-Infinity]", "Invalid JSON at byte 2"},
        {"overflowing double", "[1e400]", "Invalid JSON at byte 5"},
        {"overflowing integer digits", "[1" + std::string(400, '0') + "]", "Invalid JSON at byte 401"},
        {"invalid UTF-8", "[\"\xC3\"]", "Invalid JSON at byte 3"},
        {"overlong UTF-8", "[\"\xC0\xAF\"]", "Invalid JSON at byte 2"},
        {"lone high surrogate", R"(["\ud800"])", "Invalid JSON at byte 8"},
        {"lone low surrogate", R"(["\udc00"])", "Invalid JSON at byte 7"},
        {"raw control character", "[\"\x01\"]", "Invalid JSON at byte 2"},
        {"text after the value", "{} x", "Invalid JSON at byte 3"},
        {"single quotes", "{'a':1}", "Invalid JSON at byte 1"},
        {"half a byte-order mark", "\xEF\xBB{}", "Invalid JSON at byte 2"},
        {"UTF-16LE with its mark", std::string("\xFF\xFE{\0}\0", 6), "Invalid JSON at byte 0"},
        {"UTF-16BE without a mark", std::string("\0{\0}", 4), "Invalid JSON at byte 0"},
        {"UTF-16LE without a mark", std::string("{\0}\0", 4), "Invalid JSON at byte 1"},
        {"UTF-32BE with its mark", std::string("\0\0\xFE\xFF\0\0\0{\0\0\0}", 12), "Invalid JSON at byte 0"},
        {"UTF-32LE without a mark", std::string("{\0\0\0}\0\0\0", 8), "Invalid JSON at byte 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(c.text), c.error);
        EXPECT_FALSE(scan(c.text).has_value());
    }
}

TEST(JsonReader, NestingIsBoundedAt512Levels) {
    const std::string deepest = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    EXPECT_NO_THROW(readJson(deepest));
    EXPECT_TRUE(scan(deepest).has_value());

    // One level more, and a hostile 100 000 levels, with texts holding
    // brackets before the fault.
    const std::string prefix = R"({"[":"]\"{",)" + std::string("\"a\":");
    // The object in the prefix takes one level, so kJsonMaxDepth arrays are one too many. The
    // bracket that crosses the limit is array number kJsonMaxDepth, at index prefix.size() +
    // kJsonMaxDepth - 1, whatever follows it. Brackets inside the strings must not count: they
    // would add one level and move the fault one byte forward.
    for (std::size_t levels : {kJsonMaxDepth, std::size_t(100000)}) {
        std::string text = prefix + std::string(levels, '[');
        EXPECT_EQ(readError(text), "Invalid JSON at byte " + std::to_string(prefix.size() + kJsonMaxDepth - 1));
        EXPECT_FALSE(scan(text).has_value());
    }
}

TEST(JsonReader, ScanKeepsTheLastRootMemberText) {
    struct Case {
        const char* text;
        bool rootIsObject;
        std::optional<std::string> rootText;
    };
    // The last "k" decides even when it is not text: "a" then 1 leaves nothing, 1 then "a" leaves
    // "a". Members of nested objects are ignored, and so is a string value that happens to read
    // "k".
    const Case cases[] = {
        {R"({"k":"a"})", true, "a"},
        {R"({"k":"a","k":"b"})", true, "b"},
        {R"({"k":"a","k":1})", true, std::nullopt},
        {R"({"k":1,"k":"a"})", true, "a"},
        {R"({"k":{"k":"inner"}})", true, std::nullopt},
        {R"({"x":{"k":"inner"}})", true, std::nullopt},
        {R"({"k":["a"]})", true, std::nullopt},
        {R"({"x":"k","y":"a"})", true, std::nullopt},
        {"\xEF\xBB\xBF {\"k\":\"a\"}", true, "a"},
        {R"(["k","a"])", false, std::nullopt},
        {R"("k")", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = scan(c.text);
        // The lines below dereference the result, so an empty one has to end the test here.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->rootIsObject, c.rootIsObject);
        EXPECT_EQ(result->rootText, c.rootText);
    }
}
