#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "otio/OTIOBuilders.hpp"
#include "otio/Rate.hpp"
#include "platform/Random.hpp"

// The companion project as the Avid-derived writers (AVB bins, AAF files)
// write it, on top of the OTIO builders: segment metadata with its fixed
// "diffKind" and "segmentColor", clips whose duration is clamped at 0 with an
// external reference (empty "metadata", an available range) or a missing
// one, markers with their "dravis" and "Resolve_OTIO" blocks, the compact
// media-pool text, and the root around the one track. What differs between
// the two writers stays with them: the note, extra project keys, the media
// pool's entries and the colour-word table in front of `mapOTIOMarkerColor`.
namespace tovrin::otio::CompanionOTIOProject {

// "segmentId" (a fresh id), "timelineDurationFrames", "diffKind" "unknown",
// "segmentColor" "gray" and "note" when the segment has one (an empty note
// included).
Json segmentMetadata(double timelineDurationFrames, std::optional<std::string_view> note,
                     const platform::RandomSource& random);

// Gap.1 with "source_range" (0, D) at `rate` and D as "timelineDurationFrames";
// D is written as given, a negative duration included.
Json gapSegment(std::string_view name, std::optional<std::string_view> note, double durationFrames, Rate rate,
                const platform::RandomSource& random);

struct ClipSegment {
    std::string_view name{};
    std::optional<std::string_view> note{};
    std::int32_t durationFrames = 0;     // timeline frames; written clamped at 0
    std::int32_t sourceStartFrames = 0;  // media frames
    // The rate the source start counts in when it is not the timeline's.
    std::optional<Rate> sourceRate{};
    std::optional<std::string_view> mediaPath{};
    // False writes "enabled" false: a clip muted in its editor.
    bool enabled = true;
    // Written as the segment metadata's "effectName" when present.
    std::optional<std::string_view> effectName{};
};

// Clip.2 with "source_range" (start, max(0, duration)). A non-empty media path
// gives ExternalReference.1 named after the path's last component, with empty
// "metadata", the plain path as "target_url" and "available_range"
// (0, max(1, start + duration)) at the source's rate, the duration (unclamped)
// counted at that rate first and the sum held at the Int32 bounds; otherwise
// MissingReference.1.
Json clipSegment(const ClipSegment& clip, Rate rate, const platform::RandomSource& random);

struct Marker {
    std::string_view id{};
    std::string_view name{};
    std::string_view comment{};
    std::string_view color{};      // as found; "markerColor" is its lower case
    std::string_view otioColor{};  // the OTIO colour the writer's table gives
    std::int32_t frameIn = 0;
    std::int32_t length = 1;
    bool isSubCap = false;
    std::optional<std::string_view> provenance{};  // JSON text
};

// Marker.2 with "marked_range" (frameIn, markedRangeDuration) at `rate`.
Json marker(const Marker& marker, Rate rate);

inline constexpr std::string_view emptyMediaPoolText = R"({"clips":[],"schema":1})";

// {"clips": clips, "schema": 1}, compact, members in the order given; the
// empty pool's text when it cannot be written.
std::string mediaPoolText(nlohmann::ordered_json clips);

struct Project {
    std::string_view name{};
    Rate rate{25.0};
    std::string_view trackName{};
    std::string_view trackKind{};
    Json trackMetadata{};    // otio::trackMetadata
    Json children{};         // array of gap and clip objects
    Json markers{};          // array of marker objects
    Json projectMetadata{};  // otio::projectMetadata, with the writer's media pool and extra keys
};

struct Built {
    Json root;
    int trackCount = 0;  // 1 when the track has a segment or a marker
};

// Timeline.1 "global_start_time" 0 at the rate, the stack holding the track
// when it has a segment or a marker.
Built projectRoot(Project project);

}  // namespace tovrin::otio::CompanionOTIOProject
