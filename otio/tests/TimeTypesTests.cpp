/*
 * Pins down the time types and the two ways of writing them, mostly before anything runs. The
 * static_asserts fix the rate arithmetic and show, through concepts, which argument orders the
 * builders accept and refuse, so a loosened signature stops the build. The two tests then compare
 * JSON text: one for a range with mixed rates, the other for a whole timeline built as a tree and
 * streamed through nested callbacks.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "otio/OTIOBuilders.hpp"
#include "otio/OTIOWrite.hpp"
#include "otio/RationalTime.hpp"
#include "otio/TimeRange.hpp"
#include "platform/JsonStreamWriter.hpp"
#include "platform/JsonWriter.hpp"

namespace tovrin::otio {
namespace {

constexpr Rate k25(25.0);
constexpr Rate k50(50.0);

// Cheap values, worked out at compile time.
static_assert(std::is_trivially_copyable_v<RationalTime> && std::is_trivially_copyable_v<TimeRange>);
// Rescaling keeps the moment and changes the count: 50 frames at 50 are one second, which is 25
// frames at 25.
static_assert(RationalTime(50.0, k50).rescaledTo(k25) == RationalTime(25.0, k25));
// 55396 * (30000 / 1001) / 25 is about 66408.8. A lower bound is enough here, as the ratio has no
// exact double.
static_assert(RationalTime(55396.0, k25).valueRescaledTo(Rate(30000.0 / 1001.0)) > 66000.0);
static_assert(RationalTime(75.0, k25).toSeconds() == 3.0);
// With a rate of 0 the value comes back unchanged. Dividing by zero is not allowed in a constant
// expression, so such a division would fail to compile here.
static_assert(RationalTime(3.0, Rate(0.0)).rescaledTo(k25).value() == 3.0, "no division by a zero rate");
// Both are one second, yet they are unequal: equality is not about the moment, so compare
// toSeconds() or rescale first when the moment is what matters.
static_assert(RationalTime(25.0, k25) != RationalTime(50.0, k50), "what is written differs");

// A rate and a value cannot trade places: a rate is built only explicitly,
// and the builders take times, not numbers in a row.
static_assert(!std::is_convertible_v<double, Rate>);
// The arguments in reverse order are refused, and on the next line so is a bare double as the
// rate, because that would need the implicit conversion ruled out above.
static_assert(!std::is_constructible_v<RationalTime, Rate, double>);
static_assert(!std::is_constructible_v<RationalTime, double, double>);

// The call stands in a requires-expression that depends on template parameters, so a call that
// does not compile makes the concept false instead of breaking the build. The concepts below work
// the same way.
template <typename... Args>
concept ClipArgs = requires(Args... args) {
    clip(args...);
};
template <typename... Args>
concept GapArgs = requires(Args... args) {
    gap(args...);
};
template <typename... Args>
concept MarkerArgs = requires(Args... args) {
    marker(args...);
};
template <typename... Args>
concept TimelineArgs = requires(Args... args) {
    timeline(args...);
};
template <typename... Args>
concept ReferenceArgs = requires(Args... args) {
    externalReference(args...);
};

using SV = std::string_view;
// Each builder has an accepted form beside its refused ones. Without it, a refusal could hold for
// an unrelated reason, such as a renamed function.
static_assert(ClipArgs<SV, TimeRange, Json, Json>);
static_assert(!ClipArgs<SV, double, double, double, Json, Json>, "the old form with three numbers in a row");
static_assert(!ClipArgs<SV, RationalTime, RationalTime, Json, Json>);
static_assert(!ClipArgs<TimeRange, SV, Json, Json>);
static_assert(GapArgs<SV, RationalTime, Json>);
static_assert(!GapArgs<SV, double, double, Json>);
static_assert(!GapArgs<RationalTime, SV, Json>);
static_assert(MarkerArgs<SV, SV, SV, TimeRange, Json>);
static_assert(!MarkerArgs<SV, SV, TimeRange, SV, Json>);
static_assert(!MarkerArgs<SV, SV, SV, double, double, double, Json>);
static_assert(TimelineArgs<SV, RationalTime, Json, Json>);
static_assert(!TimelineArgs<SV, double, Json, Json>);
static_assert(!TimelineArgs<RationalTime, SV, Json, Json>);
static_assert(ReferenceArgs<SV, SV, std::optional<TimeRange>, std::optional<Json>>);
static_assert(!ReferenceArgs<SV, SV, RationalTime, std::optional<Json>>);

// Start and duration named in the wrong order do not compile either.
template <typename Range>
concept SwappedDesignators = requires(RationalTime t) {
    Range{.duration = t, .start = t};
};
template <typename Range>
concept OrderedDesignators = requires(RationalTime t) {
    Range{.start = t, .duration = t};
};
static_assert(OrderedDesignators<TimeRange>);
static_assert(!SwappedDesignators<TimeRange>);

TEST(OTIOTime, EachTimeKeepsItsOwnRate) {
    const TimeRange mixed{.start = RationalTime(55396.0, k25), .duration = RationalTime(120.0, Rate(29.97))};
    EXPECT_EQ(platform::writeJson(timeRange(mixed), platform::JsonStyle::compact),
              R"({"OTIO_SCHEMA":"TimeRange.1","duration":{"OTIO_SCHEMA":"RationalTime.1","rate":29.97,"value":120.0},)"
              R"("start_time":{"OTIO_SCHEMA":"RationalTime.1","rate":25.0,"value":55396.0}})");
    // 55396 / 25 = 2215.84, so the start uses its own rate and not the 29.97 of the duration.
    EXPECT_DOUBLE_EQ(mixed.start.toSeconds(), 2215.84);
}

// The streaming writer and the tree builders come from the same
// declarations; a whole timeline written both ways is the same text.
TEST(OTIOTime, StreamAndTreeGiveTheSameBytes) {
    // The rates differ on purpose: the start is 200 / 50 = 4 s and the length 30 / 25 = 1.2 s, so
    // the comparison also covers a range that cannot be written with one shared rate.
    const TimeRange sourceRange{.start = RationalTime(200.0, k50), .duration = RationalTime(30.0, k25)};
    const Json metadata = Json{{"segmentId", "S"}};
    const Json reference = externalReference("a.mov", "/m/a.mov", std::nullopt, std::nullopt);
    const Json markerInfo = markerMetadata("M", "red", "locator", std::nullopt);
    const TimeRange markedRange{.start = RationalTime(3.0, k25), .duration = RationalTime(0.0, k25)};

    Json children = Json::array(
        {gap("Filler", RationalTime(10.0, k25), metadata), clip("a.mov", sourceRange, reference, metadata)});
    Json markers = Json::array({marker("m", "c", "RED", markedRange, markerInfo)});
    const Json tree =
        timeline("t", RationalTime(0.0, k25), stack(track("V1", "Video", children, markers, Json{{"trackId", "T"}})),
                 Json{{"note", "n"}});

    std::string streamed;
    platform::JsonStreamWriter<std::string> out(streamed, platform::JsonStyle::pretty);
    const auto value = [](const Json& json) { return OTIOWrite::jsonValue(json); };
    OTIOWrite::timeline(
        out, "t", RationalTime(0.0, k25),
        [&](auto& sink) {
            OTIOWrite::stack(sink, [&](auto& tracks) {
                // The callback writes the brackets of the array itself, whereas the tree's stack
                // is handed its track directly. The same holds for the items and markers below,
                // and a begin without its end would change the text.
                tracks.beginArray();
                OTIOWrite::track(
                    tracks, "V1", "Video",
                    [&](auto& items) {
                        items.beginArray();
                        OTIOWrite::gap(items, "Filler", RationalTime(10.0, k25), value(metadata));
                        OTIOWrite::clip(
                            items, "a.mov", sourceRange,
                            [](auto& ref) {
                                // The nullptr stands where the tree version passes its second
                                // std::nullopt; both forms have to leave the same text.
                                OTIOWrite::externalReference(ref, "a.mov", "/m/a.mov", std::nullopt, nullptr);
                            },
                            value(metadata));
                        items.endArray();
                    },
                    [&](auto& list) {
                        list.beginArray();
                        OTIOWrite::marker(list, "m", "c", "RED", markedRange, value(markerInfo));
                        list.endArray();
                    },
                    value(Json{{"trackId", "T"}}));
                tracks.endArray();
            });
        },
        value(Json{{"note", "n"}}));
    EXPECT_TRUE(out.complete());
    EXPECT_EQ(streamed, platform::writeJson(tree, platform::JsonStyle::pretty));
}

}  // namespace
}  // namespace tovrin::otio
