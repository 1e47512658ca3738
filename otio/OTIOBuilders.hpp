#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "otio/RationalTime.hpp"
#include "otio/TimeRange.hpp"
#include "platform/Random.hpp"

// Builders of the OpenTimelineIO objects of a companion project, as JSON
// trees; OTIOWrite.hpp writes the same objects straight into a stream, from
// the same declarations. Every writer (AVB, AAF, xmeml) assembles its
// document from these, so the skeleton (schema names, key names, number
// types) is the same in all three; what the formats do differently stays
// with the writer that does it:
//
//   - the frame-rate guard (which rate the file uses when the timeline's is
//     0, negative or not a number),
//   - clamping of clip durations,
//   - the media reference (external with or without "metadata" and
//     "available_range", or missing),
//   - the segment metadata beyond "segmentId",
//   - the media pool (a JSON text or an object),
//   - the marker colour table and its default,
//   - the project note and extra project keys.
//
// Times are RationalTime and TimeRange values, each carrying the rate its
// value counts in. Numbers keep their JSON type: every rate, time value and
// frame figure the format calls a real is stored as a double (written
// "25.0"), indices as integers. Objects are nlohmann::json, whose keys the
// platform writer emits sorted. Nothing here fails; a non-finite number is
// refused later, by the writer (platform::writeJson).
namespace tovrin::otio {

using Json = nlohmann::json;

// A new random UUID in upper-case 8-4-4-4-12 text, for "trackId",
// "segmentId" and media-pool ids. Tests pass a deterministic source.
std::string freshIdText(const platform::RandomSource& random);

// {"OTIO_SCHEMA": "RationalTime.1", "rate": rate, "value": value}
Json rationalTime(RationalTime time);

// {"OTIO_SCHEMA": "TimeRange.1", "start_time": ..., "duration": ...}, each at
// its own rate.
Json timeRange(const TimeRange& range);

// {"dravis": dravis}: the shape of every "metadata" member of the format.
Json dravisMetadata(Json dravis);

// Gap.1 with "source_range" (0, duration) at the duration's rate, empty
// "effects" and "markers", and "metadata" {"dravis": segmentMetadata}.
Json gap(std::string_view name, RationalTime duration, Json segmentMetadata);

// Clip.2 with "source_range", empty "effects" and "markers",
// "media_references" {"DEFAULT_MEDIA": reference},
// "active_media_reference_key" "DEFAULT_MEDIA" and "metadata" {"dravis": ...}.
// The duration is written as given: a writer that clamps does so first.
Json clip(std::string_view name, const TimeRange& sourceRange, Json mediaReference, Json segmentMetadata);

// ExternalReference.1 with "name" and "target_url"; "available_range" is the
// range or null; "metadata" only when `metadata` holds a value.
Json externalReference(std::string_view name, std::string_view targetURL,
                       const std::optional<TimeRange>& availableRange, std::optional<Json> metadata);

// MissingReference.1 with an empty "name" and empty "metadata".
Json missingReference();

// The text after the last "/" of a path, trailing slashes ignored ("/a/b/"
// gives "b", "/" gives "/", "" gives "").
std::string lastPathComponent(std::string_view path);

// The "marked_range" duration of a companion marker, in frames: its length
// when that is 2 or more, otherwise 1 for a SubCap marker and 0 for a locator.
double markedRangeDuration(std::int32_t lengthFrames, bool isSubCap);

// The "dravis" block of a marker: "markerId", "markerColor" (the marker's own
// colour text, lower-cased by the caller), "markerKind" and, when present,
// "markerProvenance".
Json markerMetadata(std::string_view markerId, std::string_view markerColorLowercase, std::string_view markerKind,
                    const std::optional<std::string>& provenance);

// Marker.2 with "name", "comment", "color" (an OTIO colour name, see
// MarkerColor.hpp), "marked_range" and "metadata"
// {"dravis": markerMetadata, "Resolve_OTIO": {"Note": comment, "Keywords": []}}.
Json marker(std::string_view name, std::string_view comment, std::string_view otioColor, const TimeRange& markedRange,
            Json markerMetadata);

// The "dravis" block of the track.
struct TrackMetadata {
    double frameRate = 25.0;
    bool isDropFrame = false;
    double trackOffsetFrames = 0.0;
    std::int64_t sourceTrackIndex = 0;
    std::optional<std::string> startTimecode;  // key left out when absent
};
Json trackMetadata(const TrackMetadata& track, const platform::RandomSource& random);

// Track.1, enabled, with empty "effects".
Json track(std::string_view name, std::string_view kind, Json children, Json markers, Json trackMetadata);

// Whether a track goes into the stack: it has at least one segment or marker.
inline bool trackIsWritten(std::size_t segmentCount, std::size_t markerCount) {
    return segmentCount > 0 || markerCount > 0;
}

// Stack.1 named "tracks" with empty "markers" and "children" [track] or [].
Json stack(std::optional<Json> track);

// The project metadata keys every writer shares: "projectType",
// "projectProtocolVersion" 1.0, "note", "selectedTrackIndex", "referenceFPS",
// "playheadRefFrame" 0.0 and "mediaPoolSchemaVersion" 1.0. The writer adds
// its media pool and its own keys.
struct ProjectMetadata {
    std::string note;
    std::int64_t selectedTrackIndex = 0;
    double referenceFPS = 25.0;
};
Json projectMetadata(const ProjectMetadata& project);

// Timeline.1 with "global_start_time", "tracks" and "metadata"
// {"dravis": projectMetadata}.
Json timeline(std::string_view name, RationalTime globalStartTime, Json stack, Json projectMetadata);

// The whole document, pretty-printed with sorted keys. Throws the platform
// writer's error (a non-finite number) unchanged.
std::vector<std::uint8_t> serializeProject(const Json& root);

// A compact, key-sorted JSON text (marker provenance, media pools), or "{}"
// when the value cannot be written (a non-finite number, text that is not
// UTF-8). Never throws.
std::string compactTextOrEmptyObject(const Json& value);

}  // namespace tovrin::otio
