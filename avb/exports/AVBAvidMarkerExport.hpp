#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "otio/AvidMarkerFiles.hpp"
#include "platform/DateText.hpp"
#include "platform/Random.hpp"

// The markers of one composition for the Avid marker text list and StreamItems
// XML: every "TMBC" reachable by reference from the composition (the items of
// "TMCS" lists included), read with its "_ATN_CRM_" attribute list, placed on
// the composition's timeline, de-duplicated and ordered. The files themselves
// are written by otio/AvidMarkerFiles.hpp, which the AAF toolkit shares; this
// toolkit's flavour is the default user "kelmar" and a 49-character
// identifier for a marker whose own is blank.
namespace tovrin::avb {

class Kelmar;

using AVBCompositionMarker = otio::AvidMarkerFiles::Marker;

namespace AVBAvidMarkerExport {

using Context = otio::AvidMarkerFiles::Context;
using Prop = otio::AvidMarkerFiles::Prop;

inline constexpr std::string_view defaultUser = "kelmar";

// The composition's markers and timecode (its first "TCCP" track). Throws the
// composition's load error (missingChunk) or invalidPropertyValue
// "Expected CMPO, got " and the class code; everything below is silent. The
// random source makes the ids of markers stored without one.
Context makeContext(const Kelmar& document, std::uint32_t index,
                    const platform::RandomSource& random = platform::systemRandom());

// "name" when it is a non-empty text, else "CMPO #" and the index.
std::string readCompositionName(const AVBChunk& composition, std::uint32_t index);

// Breadth first over every object reachable from the composition; each marker
// object is read once, however many lists name it. De-duplicated by id,
// frame and name, then stably ordered by frame.
std::vector<AVBCompositionMarker> collectMarkers(const Kelmar& document, std::uint32_t index,
                                                 const AVBChunk& composition, const platform::RandomSource& random);

// One "TMBC" placed against the composition: at its "_ATN_CRM_TC" less the
// start when that text reads at the timecode's rate and drop flag, else at
// "comp_offset" plus the start of its nearest positioned ancestor (sums wrap
// at 32 bits). None when the object does not load or is not a "TMBC".
std::optional<AVBCompositionMarker> markerFromTMBC(const Kelmar& document, std::uint32_t index,
                                                   const ComponentStarts& starts, const ParentMap& parents,
                                                   const TimecodeTrack& timecode, const platform::RandomSource& random);

// The marker an attribute list describes, at `position`; none when no key
// begins with "_ATN_CRM_".
std::optional<AVBCompositionMarker> markerFromAttributes(const AVBPropertyMap& attributes, std::int32_t position,
                                                         const platform::RandomSource& random);

// A "TMBC"'s colour levels: the "value" of the first three rows of its
// "color" list (an `int`, or a `uint` of at most 2147483647, else 0); none
// when "color" is not a list of at least three rows.
std::optional<std::array<std::int32_t, 3>> readMarkerRGB(const AVBPropertyMap& properties);

// The basic Avid colour word (otio::MarkerColor::normalizeColorName).
std::string normalizeColorName(std::string_view text);

// Keeps the first marker of each id, frame and name.
std::vector<AVBCompositionMarker> dedupeMarkers(std::vector<AVBCompositionMarker> markers);
// Stable, by frame.
void sortMarkers(std::vector<AVBCompositionMarker>& markers);

// The two files, in this toolkit's flavour. The clock gives the export date,
// shown in `zone`; the random source makes identifiers for markers whose own
// is blank.
std::string renderAvidText(const Context& context);
std::string renderTextLine(const AVBCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop);
std::string renderStreamItemsXML(const Context& context, const platform::Clock& clock = platform::systemClock(),
                                 const platform::TimeZone& zone = platform::TimeZone::local(),
                                 const platform::RandomSource& random = platform::systemRandom());
std::string renderAvClass(const AVBCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                          const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random);
std::vector<Prop> makeProps(const AVBCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                            const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random);

// "060a2b34010101-" then the 32 lower-case digits of a new UUID as 14, "-",
// 16, "-", 2: 49 characters.
std::string makeMarkerId(const platform::RandomSource& random);

}  // namespace AVBAvidMarkerExport

}  // namespace tovrin::avb
