#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/mobgraph/AAFMobGraphRecords.hpp"
#include "otio/AvidMarkerFiles.hpp"
#include "platform/DateText.hpp"
#include "platform/Random.hpp"

namespace tovrin::aaf {

class Ostrel;

// One marker of a composition as the Avid marker files carry it.
using AAFCompositionMarker = otio::AvidMarkerFiles::Marker;

// The markers of one AAF composition in the two files Avid editors import:
// the marker text (one TAB-separated line per marker) and StreamItems XML.
// The files themselves are written by otio/AvidMarkerFiles.hpp, which the AVB
// toolkit shares; this toolkit's flavour is the default user "ostrel" and a
// new random UUID for a marker whose own identifier is blank.
namespace AAFAvidMarkerExport {

using Context = otio::AvidMarkerFiles::Context;
using Prop = otio::AvidMarkerFiles::Prop;

inline constexpr std::string_view defaultUser = "ostrel";

// The composition's event markers on the chosen track's timeline (SubCap
// captions left out), in the timeline's order, each with the user, date and
// time its provenance records and the track the file says it belongs to
// (else the chosen track); positions and the start in frames of the
// composition's frame rate. Throws the errors of the track listing and of
// the flattening (AAFError::objectNotFound, AAFError::noTracks ...).
Context makeContext(const Ostrel& document, std::string_view compositionPath, std::int64_t trackIndex,
                    bool preferVideo);

// With `preferVideo` off the given index; on, the first "Video" track, else
// the first track, else 0.
std::int64_t pickVideoTrack(std::int64_t trackIndex, bool preferVideo,
                            const std::vector<mobgraph::TrackChoice>& tracks);

// The two files, in this toolkit's flavour. The clock gives the export date,
// shown in `zone`; the random source makes identifiers for markers whose own
// is blank.
std::string renderAvidText(const Context& context);
std::string renderTextLine(const AAFCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop);
std::string renderStreamItemsXML(const Context& context, const platform::Clock& clock = platform::systemClock(),
                                 const platform::TimeZone& zone = platform::TimeZone::local(),
                                 const platform::RandomSource& random = platform::systemRandom());
std::string renderAvClass(const AAFCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                          const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random);
std::vector<Prop> makeProps(const AAFCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                            const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random);
std::string renderListElem(const Prop& prop);
std::string formatExportDate(const otio::AvidMarkerFiles::ExportDate& date);
std::string formatExportTime(const otio::AvidMarkerFiles::ExportDate& date);

}  // namespace AAFAvidMarkerExport
}  // namespace tovrin::aaf
