#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "otio/RationalTime.hpp"
#include "otio/TimeRange.hpp"

// The OTIO objects of a companion project, each declared once and written
// into any JSON sink: platform::JsonStreamWriter for an export written as it
// goes, or the tree sink behind OTIOBuilders.hpp. A sink has beginObject,
// endObject, beginArray, endArray, key, string, real, integer, boolean, null
// and value(const nlohmann::json&). Keys go out in byte order, the order the
// platform writer sorts them into, so both sinks give the same bytes.
//
// The parts a writer fills in itself (children, markers, media references,
// metadata) are callables that write one value into the sink.
namespace tovrin::otio::OTIOWrite {

template <typename Fn, typename Sink>
concept Part = std::invocable<Fn&, Sink&>;

template <typename Sink>
void rationalTime(Sink& out, RationalTime time) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::rationalTime);
    out.key("rate");
    out.real(time.rate().fps());
    out.key("value");
    out.real(time.value());
    out.endObject();
}

template <typename Sink>
void timeRange(Sink& out, const TimeRange& range) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::timeRange);
    out.key("duration");
    rationalTime(out, range.duration);
    out.key("start_time");
    rationalTime(out, range.start);
    out.endObject();
}

// "effects" [] and "enabled" true, which every item and track has.
template <typename Sink>
void effectsAndEnabled(Sink& out) {
    out.key("effects");
    out.beginArray();
    out.endArray();
    out.key("enabled");
    out.boolean(true);
}

// The empty "markers" of an item; a track writes its own.
template <typename Sink>
void emptyItemMarkers(Sink& out) {
    out.key("markers");
    out.beginArray();
    out.endArray();
}

// {"dravis": <dravis>}: the shape of every "metadata" member of the format.
template <typename Sink, Part<Sink> Dravis>
void dravisMetadata(Sink& out, Dravis&& dravis) {
    out.beginObject();
    out.key(OTIODravisKeys::metadataKey);
    dravis(out);
    out.endObject();
}

// Gap.1 with "source_range" (0, duration) at the duration's rate.
template <typename Sink, Part<Sink> Dravis>
void gap(Sink& out, std::string_view name, RationalTime duration, Dravis&& segmentMetadata) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::gap);
    effectsAndEnabled(out);
    emptyItemMarkers(out);
    out.key("metadata");
    dravisMetadata(out, segmentMetadata);
    out.key("name");
    out.string(name);
    out.key("source_range");
    timeRange(out, TimeRange{.start = RationalTime(0.0, duration.rate()), .duration = duration});
    out.endObject();
}

// Clip.2 whose one media reference is "DEFAULT_MEDIA".
template <typename Sink, Part<Sink> Reference, Part<Sink> Dravis>
void clip(Sink& out, std::string_view name, const TimeRange& sourceRange, Reference&& mediaReference,
          Dravis&& segmentMetadata) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::clip);
    out.key("active_media_reference_key");
    out.string(OTIOSchema::defaultMediaKey);
    effectsAndEnabled(out);
    emptyItemMarkers(out);
    out.key("media_references");
    out.beginObject();
    out.key(OTIOSchema::defaultMediaKey);
    mediaReference(out);
    out.endObject();
    out.key("metadata");
    dravisMetadata(out, segmentMetadata);
    out.key("name");
    out.string(name);
    out.key("source_range");
    timeRange(out, sourceRange);
    out.endObject();
}

// ExternalReference.1; "available_range" null when there is none, "metadata"
// only when given.
template <typename Sink>
void externalReference(Sink& out, std::string_view name, std::string_view targetURL,
                       const std::optional<TimeRange>& availableRange, const nlohmann::json* metadata) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::externalReference);
    out.key("available_range");
    if (availableRange) {
        timeRange(out, *availableRange);
    } else {
        out.null();
    }
    if (metadata != nullptr) {
        out.key("metadata");
        out.value(*metadata);
    }
    out.key("name");
    out.string(name);
    out.key("target_url");
    out.string(targetURL);
    out.endObject();
}

// The "dravis" block of a marker: "markerColor" (the marker's own colour
// text, lower-cased by the caller), "markerId", "markerKind" and, when
// present, "markerProvenance".
template <typename Sink>
void markerMetadata(Sink& out, std::string_view markerId, std::string_view markerColorLowercase,
                    std::string_view markerKind, const std::optional<std::string>& provenance) {
    out.beginObject();
    out.key(OTIODravisKeys::markerColor);
    out.string(markerColorLowercase);
    out.key(OTIODravisKeys::markerId);
    out.string(markerId);
    out.key(OTIODravisKeys::markerKind);
    out.string(markerKind);
    if (provenance) {
        out.key(OTIODravisKeys::markerProvenance);
        out.string(*provenance);
    }
    out.endObject();
}

// Marker.2 with "metadata" {"Resolve_OTIO": {"Keywords": [], "Note":
// comment}, "dravis": <markerMetadata>}.
template <typename Sink, Part<Sink> Dravis>
void marker(Sink& out, std::string_view name, std::string_view comment, std::string_view otioColor,
            const TimeRange& markedRange, Dravis&& markerMetadata) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::marker);
    out.key("color");
    out.string(otioColor);
    out.key("comment");
    out.string(comment);
    out.key("marked_range");
    timeRange(out, markedRange);
    out.key("metadata");
    out.beginObject();
    out.key(OTIODravisKeys::resolveMetadataKey);
    out.beginObject();
    out.key(OTIODravisKeys::resolveKeywords);
    out.beginArray();
    out.endArray();
    out.key(OTIODravisKeys::resolveNote);
    out.string(comment);
    out.endObject();
    out.key(OTIODravisKeys::metadataKey);
    markerMetadata(out);
    out.endObject();
    out.key("name");
    out.string(name);
    out.endObject();
}

// Track.1, enabled, with empty "effects"; `children` and `markers` each write
// an array.
template <typename Sink, Part<Sink> Children, Part<Sink> Markers, Part<Sink> Dravis>
void track(Sink& out, std::string_view name, std::string_view kind, Children&& children, Markers&& markers,
           Dravis&& trackMetadata) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::track);
    out.key("children");
    children(out);
    effectsAndEnabled(out);
    out.key("kind");
    out.string(kind);
    out.key("markers");
    markers(out);
    out.key("metadata");
    dravisMetadata(out, trackMetadata);
    out.key("name");
    out.string(name);
    out.endObject();
}

// Stack.1 named "tracks" with empty "markers"; `tracks` writes the
// "children" array.
template <typename Sink, Part<Sink> Tracks>
void stack(Sink& out, Tracks&& tracks) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::stack);
    out.key("children");
    tracks(out);
    out.key("markers");
    out.beginArray();
    out.endArray();
    out.key("name");
    out.string("tracks");
    out.endObject();
}

// Timeline.1 with "global_start_time", "tracks" (written by `stack`) and
// "metadata" {"dravis": <projectMetadata>}.
template <typename Sink, Part<Sink> Stack, Part<Sink> Dravis>
void timeline(Sink& out, std::string_view name, RationalTime globalStartTime, Stack&& stack, Dravis&& projectMetadata) {
    out.beginObject();
    out.key(OTIOSchema::schemaKey);
    out.string(OTIOSchema::timeline);
    out.key("global_start_time");
    rationalTime(out, globalStartTime);
    out.key("metadata");
    dravisMetadata(out, projectMetadata);
    out.key("name");
    out.string(name);
    out.key("tracks");
    stack(out);
    out.endObject();
}

// A callable that writes a prepared value, for the parts a writer holds as a
// tree (small metadata blocks).
inline auto jsonValue(const nlohmann::json& value) {
    return [&value](auto& out) { out.value(value); };
}

}  // namespace tovrin::otio::OTIOWrite
