/*
 * Checks that JSON written call by call has the same bytes as writeJson gives for the whole tree,
 * and that calls which would break this are refused with a PlatformError of kind json. The local
 * stream function walks a json value and makes the matching writer call for each node. A writer
 * remembers which containers are open and which key came last, so each case starts a new writer
 * over an empty output. The later tests cover insertion order, deep indents and repeated numbers.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/JsonStreamWriter.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"

using namespace tovrin::platform;
using nlohmann::json;
using Writer = JsonStreamWriter<std::string>;

namespace {

// Writes `value` call by call, the way an exporter streams it.
void stream(Writer& out, const json& value) {
    switch (value.type()) {
        case json::value_t::object:
            out.beginObject();
            // nlohmann's json holds its members sorted by key, which is the order the writer
            // demands, so no sorting is needed here. Each key must be followed by exactly one
            // value, which the recursive call writes in full before the next key.
            for (auto it = value.begin(); it != value.end(); ++it) {
                out.key(it.key());
                stream(out, it.value());
            }
            out.endObject();
            break;
        case json::value_t::array:
            out.beginArray();
            for (const json& element : value) stream(out, element);
            out.endArray();
            break;
        case json::value_t::string:
            out.string(value.get_ref<const std::string&>());
            break;
        case json::value_t::number_float:
            out.real(value.get<double>());
            break;
        case json::value_t::number_integer:
            out.integer(value.get<std::int64_t>());
            break;
        // The library keeps unsigned integers as a type of their own, and 2^64 - 1 would not fit
        // the signed call above.
        case json::value_t::number_unsigned:
            out.unsignedInteger(value.get<std::uint64_t>());
            break;
        case json::value_t::boolean:
            out.boolean(value.get<bool>());
            break;
        // Null arrives here.
        default:
            out.null();
    }
}

}  // namespace

TEST(JsonStreamWriter, WritesTheSameBytesAsTheTreeWriter) {
    // The values cover empty containers at the top and nested, escaped text, -0.0, doubles in
    // exponent form and bare scalars at the top. A braced list made up of pairs that start with a
    // string becomes an object, so lists are spelled json::array to keep them arrays.
    const json values[] = {
        json::object(),
        json::array(),
        json{{"OTIO_SCHEMA", "Clip.2"},
             {"effects", json::array()},
             {"metadata", {{"dravis", {{"mediaPath", "file:///a b/c.mov"}}}}},
             {"source_range", {{"duration", 1e-05}, {"start_time", -0.0}, {"rate", 29.97002997002997}}},
             {"list", json::array({1, -2, std::uint64_t(18446744073709551615ull), nullptr, true, "\x01\"\\/\t"})},
             {"nested", json::array({json::array(), json::object(), json::array({json::object({{"k", 1}})})})}},
        json("caf\xC3\xA9"),
        json(2e21),
    };
    for (const JsonStyle style : {JsonStyle::pretty, JsonStyle::compact}) {
        for (const json& value : values) {
            SCOPED_TRACE(value.dump());
            std::string streamed;
            Writer writer(streamed, style);
            stream(writer, value);
            EXPECT_TRUE(writer.complete());
            EXPECT_EQ(streamed, writeJson(value, style));

            std::vector<std::uint8_t> bytes;
            // The same writer over a byte vector. Here the value is handed over in a single
            // value() call inside an open array, so its lines must be indented one level deeper
            // than in the streamed form above.
            JsonStreamWriter<std::vector<std::uint8_t>> byteWriter(bytes, style);
            byteWriter.beginArray();
            byteWriter.value(value);
            byteWriter.endArray();
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), writeJson(json::array({value}), style));
        }
    }
}

TEST(JsonStreamWriter, RefusesWhatWouldNotMatchTheTreeWriter) {
    // The last call of each case is the one to be refused; those before it set up the state. Text
    // already written cannot be reordered, so once "b" is out, "a" comes too late, and a repeated
    // key is something the tree form could not hold at all.
    const std::pair<const char*, std::function<void(Writer&)>> cases[] = {
        {"keys out of byte order",
         [](Writer& w) {
             w.beginObject();
             w.key("b");
             w.integer(1);
             w.key("a");
         }},
        {"a repeated key",
         [](Writer& w) {
             w.beginObject();
             w.key("a");
             w.integer(1);
             w.key("a");
         }},
        {"a value without its key",
         [](Writer& w) {
             w.beginObject();
             w.string("a");
         }},
        {"a key in an array",
         [](Writer& w) {
             w.beginArray();
             w.key("a");
         }},
        {"an end that closes nothing", [](Writer& w) { w.endObject(); }},
        {"the wrong end",
         [](Writer& w) {
             w.beginObject();
             w.endArray();
         }},
        {"a key left without a value",
         [](Writer& w) {
             w.beginObject();
             w.key("a");
             w.endObject();
         }},
        {"two values at the top",
         [](Writer& w) {
             w.null();
             w.null();
         }},
        {"infinity", [](Writer& w) { w.real(std::numeric_limits<double>::infinity()); }},
        {"not a number", [](Writer& w) { w.real(std::nan("")); }},
        {"text that is not UTF-8", [](Writer& w) { w.string("\xFF"); }},
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        std::string out;
        Writer writer(out, JsonStyle::compact);
        try {
            steps(writer);
            // Reached when no call threw. ADD_FAILURE records that and lets the remaining cases
            // run.
            ADD_FAILURE() << "accepted";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.kind(), PlatformError::Kind::json);
        }
    }
}

TEST(JsonStreamWriter, OrderedValuesKeepTheirOrder) {
    nlohmann::ordered_json ordered;
    ordered["b"] = 1;
    ordered["a"] = 2;
    std::string out;
    Writer writer(out, JsonStyle::compact);
    writer.beginObject();
    writer.key("z");
    // A value passed whole keeps its own order, so "b" comes before "a" here, although the same
    // two keys given through key() would be refused.
    writer.value(ordered);
    writer.endObject();
    EXPECT_EQ(out, R"({"z":{"b":1,"a":2}})");
    EXPECT_EQ(writeJson(ordered, JsonStyle::compact), R"({"b":1,"a":2})");
}

// Pinned against texts built here, not against the writer's own tree form:
// indents deeper than one piece of spaces holds, and numbers that repeat
// among more distinct ones than the writer keeps the text of.
TEST(JsonStreamWriter, DeepIndentsAndRepeatedNumbersKeepTheirBytes) {
    constexpr int depth = 150;
    std::string out;
    // No style is given, and the expected text below is the pretty form, so this also pins the
    // default.
    Writer writer(out);
    std::string expected;
    // Each array opens inside the one before. Level 0 adds a bracket, a line break and 2 spaces;
    // level 149 ends with 300 spaces.
    for (int level = 0; level < depth; ++level) {
        writer.beginArray();
        expected += "[\n" + std::string(2 * (level + 1), ' ');
    }
    writer.integer(7);
    expected += "7";
    // The condition compares first and decrements after, so the body sees 149 down to 0. Each
    // closing bracket is indented like the line its array opened on, the last one not at all.
    for (int level = depth; level-- > 0;) {
        writer.endArray();
        expected += "\n" + std::string(2 * level, ' ') + "]";
    }
    EXPECT_EQ(out, expected);

    // Eight distinct values in twelve places. 24.0 comes back after one other number and again
    // after four more, so a text kept for reuse must neither be lost nor be given out for a
    // different number.
    const double numbers[] = {24.0, 25.0, 24.0, 29.97002997002997, 30.0, 48.0, 1e-05, 24.0, -0.0, 25.0, 2e21, 30.0};
    for (const JsonStyle style : {JsonStyle::pretty, JsonStyle::compact}) {
        std::string text;
        Writer numberWriter(text, style);
        numberWriter.beginArray();
        std::string want = "[";
        bool first = true;
        for (double number : numbers) {
            numberWriter.real(number);
            // The comma belongs to the end of the previous element, so it goes before the line
            // break and indent, and the first element has none.
            want += first ? "" : ",";
            want += style == JsonStyle::pretty ? "\n  " : "";
            want += formatDouble(number);
            first = false;
        }
        numberWriter.endArray();
        want += style == JsonStyle::pretty ? "\n]" : "]";
        EXPECT_EQ(text, want);
    }
}
