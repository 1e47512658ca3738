#pragma once

#include <string_view>

// Schema names and structural keys of OpenTimelineIO JSON, as every exporter
// writes them and the import hub reads them.
namespace tovrin::otio::OTIOSchema {

inline constexpr std::string_view schemaKey = "OTIO_SCHEMA";

inline constexpr std::string_view timeline = "Timeline.1";
inline constexpr std::string_view stack = "Stack.1";
inline constexpr std::string_view track = "Track.1";
inline constexpr std::string_view clip = "Clip.2";
inline constexpr std::string_view gap = "Gap.1";
inline constexpr std::string_view marker = "Marker.2";
inline constexpr std::string_view rationalTime = "RationalTime.1";
inline constexpr std::string_view timeRange = "TimeRange.1";
inline constexpr std::string_view externalReference = "ExternalReference.1";
inline constexpr std::string_view missingReference = "MissingReference.1";

// The one media-reference slot a companion clip fills.
inline constexpr std::string_view defaultMediaKey = "DEFAULT_MEDIA";

// Track kinds.
inline constexpr std::string_view videoKind = "Video";
inline constexpr std::string_view audioKind = "Audio";

}  // namespace tovrin::otio::OTIOSchema
