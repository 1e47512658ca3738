/*
 * Checks the lowest layer, the functions that each build one OTIO object from values already
 * worked out. They write those values as given, without clamping, so the expected objects show
 * exactly which keys exist and which are left out. Where number form or key order matters the
 * compact text is compared, and key counts catch a key too many. The last tests cover what happens
 * to values JSON cannot hold and which colour names are known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "otio/MarkerColor.hpp"
#include "otio/OTIOBuilders.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::otio {
namespace {

// With all bytes zero the track id below is 00000000-0000-4000-8000-000000000000: the 4 and the 8
// are the version and variant bits of a UUID, set over the random bytes.
platform::RandomSource zeroRandom() {
    return [](std::span<std::uint8_t> out) {
        for (std::uint8_t& byte : out) {
            byte = 0;
        }
    };
}

std::string compact(const Json& value) {
    return platform::writeJson(value, platform::JsonStyle::compact);
}

RationalTime frames(double value, double rate) {
    return RationalTime(value, Rate(rate));
}

TimeRange range(double start, double duration, double rate) {
    return TimeRange{.start = frames(start, rate), .duration = frames(duration, rate)};
}

TEST(OTIOBuilders, TimesKeepRealNumbers) {
    // The text is compared because two Json values are equal when one holds 25 and the other 25.0;
    // only the text shows that rates and values are written as real numbers.
    EXPECT_EQ(compact(rationalTime(frames(0.0, 25.0))), R"({"OTIO_SCHEMA":"RationalTime.1","rate":25.0,"value":0.0})");
    EXPECT_EQ(compact(timeRange(range(100.0, 50.0, 29.97))),
              R"({"OTIO_SCHEMA":"TimeRange.1","duration":{"OTIO_SCHEMA":"RationalTime.1","rate":29.97,"value":50.0},)"
              R"("start_time":{"OTIO_SCHEMA":"RationalTime.1","rate":29.97,"value":100.0}})");
}

TEST(OTIOBuilders, GapAndClipSkeleton) {
    const Json segment = Json{{"segmentId", "S"}};
    const Json filler = gap("Filler", frames(12.0, 25.0), segment);
    EXPECT_EQ(filler["OTIO_SCHEMA"], "Gap.1");
    EXPECT_EQ(filler["enabled"], true);
    // The caller gives a gap only a duration; its source range starts at 0, at the same rate.
    EXPECT_EQ(filler["source_range"], timeRange(range(0.0, 12.0, 25.0)));
    EXPECT_EQ(filler["effects"], Json::array());
    EXPECT_EQ(filler["markers"], Json::array());
    EXPECT_EQ(filler["metadata"], (Json{{"dravis", segment}}));
    // The count makes the test fail when a key is added that none of the lines above looks at.
    EXPECT_EQ(filler.size(), 7u);

    const Json reference = externalReference("a.mov", "/m/a.mov", std::nullopt, std::nullopt);
    // The negative duration goes through unchanged. Clamping belongs to the layer above, where
    // clipSegment writes 0 for it.
    const Json shot = clip("shot", range(100.0, -5.0, 25.0), reference, segment);
    EXPECT_EQ(shot["OTIO_SCHEMA"], "Clip.2");
    EXPECT_EQ(shot["source_range"], timeRange(range(100.0, -5.0, 25.0))) << "durations are written as given";
    EXPECT_EQ(shot["media_references"], (Json{{"DEFAULT_MEDIA", reference}}));
    EXPECT_EQ(shot["active_media_reference_key"], "DEFAULT_MEDIA");
    EXPECT_EQ(shot.size(), 9u);
}

TEST(OTIOBuilders, ReferenceForms) {
    // The xmeml form: no "metadata", a null available range.
    EXPECT_EQ(compact(externalReference("n", "file:///a%20b.mov", std::nullopt, std::nullopt)),
              R"({"OTIO_SCHEMA":"ExternalReference.1","available_range":null,"name":"n",)"
              R"("target_url":"file:\/\/\/a%20b.mov"})");
    // The Avid form: empty "metadata", a real range.
    const Json avid = externalReference("a.mov", "/m/a.mov", range(0.0, 150.0, 25.0), Json::object());
    EXPECT_EQ(avid["metadata"], Json::object());
    EXPECT_EQ(avid["available_range"], timeRange(range(0.0, 150.0, 25.0)));
    EXPECT_EQ(compact(missingReference()), R"({"OTIO_SCHEMA":"MissingReference.1","metadata":{},"name":""})");
}

// Slashes at the end are ignored, so "/a/b/" gives "b". A path of nothing but slashes gives a
// single "/", and only an empty path gives an empty name.
TEST(OTIOBuilders, LastPathComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/Media/a.mov", "a.mov"}, {"/a/b/", "b"}, {"a.mov", "a.mov"}, {"/", "/"}, {"", ""}, {"//", "/"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(lastPathComponent(path), expected);
    }
}

// The flag is true for a sub cap. It matters only for lengths up to 1, where a sub cap keeps one
// frame and a locator becomes a point of 0; longer markers keep their length either way.
TEST(OTIOBuilders, MarkerAndItsMetadata) {
    EXPECT_EQ(markedRangeDuration(1, false), 0.0);
    EXPECT_EQ(markedRangeDuration(1, true), 1.0);
    EXPECT_EQ(markedRangeDuration(0, true), 1.0);
    EXPECT_EQ(markedRangeDuration(2, false), 2.0);
    EXPECT_EQ(markedRangeDuration(5, true), 5.0);

    const Json withoutProvenance = markerMetadata("M1", "gold", "locator", std::nullopt);
    EXPECT_FALSE(withoutProvenance.contains("markerProvenance"));
    const Json metadata = markerMetadata("M1", "gold", "locator", std::string("{}"));
    EXPECT_EQ(compact(metadata),
              R"({"markerColor":"gold","markerId":"M1","markerKind":"locator","markerProvenance":"{}"})");

    const Json object = marker("n", "c/d", "GREEN", range(10.0, 0.0, 25.0), metadata);
    EXPECT_EQ(object["OTIO_SCHEMA"], "Marker.2");
    EXPECT_EQ(object["color"], "GREEN");
    EXPECT_EQ(object["marked_range"], timeRange(range(10.0, 0.0, 25.0)));
    EXPECT_EQ(object["metadata"]["dravis"], metadata);
    EXPECT_EQ(compact(object["metadata"]["Resolve_OTIO"]), R"({"Keywords":[],"Note":"c\/d"})");
}

TEST(OTIOBuilders, TrackStackAndTimeline) {
    TrackMetadata info;
    info.frameRate = 25.0;
    info.sourceTrackIndex = 2;
    const Json withoutTimecode = trackMetadata(info, zeroRandom());
    // No startTimecode was set, so the key is missing. Only an unset value does that; the empty
    // text set next is written.
    EXPECT_EQ(compact(withoutTimecode), R"({"frameRate":25.0,"isDropFrame":false,)"
                                        R"("sourceTrackIndex":2,"trackId":"00000000-0000-4000-8000-000000000000",)"
                                        R"("trackOffsetFrames":0.0})");
    info.startTimecode = "";
    EXPECT_EQ(trackMetadata(info, zeroRandom())["startTimecode"], "") << "an empty timecode is still written";

    const Json trackObject = track("V1", "Video", Json::array(), Json::array(), withoutTimecode);
    EXPECT_EQ(trackObject["enabled"], true);
    EXPECT_EQ(trackObject["effects"], Json::array());
    EXPECT_EQ(trackObject.size(), 8u);

    EXPECT_EQ(compact(stack(std::nullopt)), R"({"OTIO_SCHEMA":"Stack.1","children":[],"markers":[],"name":"tracks"})");
    // The stack takes at most one track and wraps it in a list; with none the list is empty but
    // still there.
    EXPECT_EQ(stack(trackObject)["children"], Json::array({trackObject}));
    // One child or one marker is enough for a track to be written, so markers on an otherwise
    // empty track are not lost.
    EXPECT_TRUE(trackIsWritten(0, 1));
    EXPECT_TRUE(trackIsWritten(1, 0));
    EXPECT_FALSE(trackIsWritten(0, 0));

    const Json project = projectMetadata({"a note", 3, 24.0});
    // The version numbers and the playhead are real numbers and carry ".0", while the selected
    // track index is an integer.
    EXPECT_EQ(compact(project), R"({"mediaPoolSchemaVersion":1.0,"note":"a note","playheadRefFrame":0.0,)"
                                R"("projectProtocolVersion":1.0,"projectType":"Dravis project",)"
                                R"("referenceFPS":24.0,"selectedTrackIndex":3})");
    const Json root = timeline("seq", frames(0.0, 24.0), stack(std::nullopt), project);
    EXPECT_EQ(root["OTIO_SCHEMA"], "Timeline.1");
    EXPECT_EQ(root["global_start_time"], rationalTime(frames(0.0, 24.0)));
    EXPECT_EQ(root["metadata"], (Json{{"dravis", project}}));
    EXPECT_EQ(root.size(), 5u);
}

TEST(OTIOBuilders, SerializationRefusesNonFiniteNumbers) {
    const Json root =
        timeline("t", frames(0.0, std::numeric_limits<double>::infinity()), stack(std::nullopt), Json::object());
    // A project with a number JSON cannot hold is refused as a whole by an exception, so no
    // damaged file is produced.
    EXPECT_THROW(serializeProject(root), platform::PlatformError);

    // Embedded texts follow the other rule: NaN or a broken UTF-8 byte gives "{}" and no
    // exception, so one bad description does not stop an export.
    EXPECT_EQ(compactTextOrEmptyObject(Json{{"in", std::nan("")}}), "{}");
    EXPECT_EQ(compactTextOrEmptyObject(Json{{"name", std::string("\xFF")}}), "{}");
    EXPECT_EQ(compactTextOrEmptyObject(Json{{"b", 1}, {"a", "x/y"}}), R"({"a":"x\/y","b":1})");

    const std::vector<std::uint8_t> bytes = serializeProject(Json{{"b", 1.0}, {"a", Json::object()}});
    // The project is written indented, with sorted keys and a space on both sides of the colon; an
    // empty object stays on one line.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "{\n  \"a\" : {},\n  \"b\" : 1.0\n}");
}

// This lookup knows small letters only and trims nothing, so "Red" gives none. A caller with mixed
// case must lower the name first and choose its own fallback.
TEST(MarkerColorNames, ElevenNamesAndNothingElse) {
    const std::pair<const char*, const char*> known[] = {
        {"pink", "PINK"},       {"red", "RED"},     {"orange", "ORANGE"}, {"yellow", "YELLOW"},
        {"green", "GREEN"},     {"cyan", "CYAN"},   {"blue", "BLUE"},     {"purple", "PURPLE"},
        {"magenta", "MAGENTA"}, {"black", "BLACK"}, {"white", "WHITE"},
    };
    for (const auto& [name, upper] : known) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MarkerColor::fromLowercaseName(name), std::optional<std::string_view>(upper));
    }
    for (const char* other : {"Red", " red", "violet", "gold", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(MarkerColor::fromLowercaseName(other), std::nullopt);
    }
}

}  // namespace
}  // namespace tovrin::otio
