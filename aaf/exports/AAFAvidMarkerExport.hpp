#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/mobgraph/AAFMobGraphRecords.hpp"
#include "platform/DateText.hpp"
#include "platform/Random.hpp"

namespace tovrin::aaf {

class Ostrel;

// One marker of a composition as the Avid marker lists carry it.
struct AAFCompositionMarker {
    std::int32_t frameIn = 0;  // from the composition's start
    std::int32_t length = 1;
    std::string name;
    std::string comment;
    std::string colorExtended;  // any colour word
    std::string colorBasic;     // a basic Avid colour name, or empty
    std::string id;             // may be empty
    std::optional<std::string> user;
    std::optional<std::string> date;
    std::optional<std::string> time;
    std::optional<std::string> trackLabel;  // "V1", "A2"...
    friend bool operator==(const AAFCompositionMarker&, const AAFCompositionMarker&) = default;
};

// The markers of one AAF composition in the two lists Avid editors import:
// the marker text (one tab-separated line per marker) and the StreamItems
// XML. The default user is "ostrel", and a marker without an id gets a new
// random UUID in the XML.
namespace AAFAvidMarkerExport {

struct Context {
    std::vector<AAFCompositionMarker> markers;  // in export order
    std::int64_t fps = 1;                       // at least 1
    std::int32_t startFrames = 0;               // the composition's start timecode in frames
    bool drop = false;
    std::string compositionName;
    friend bool operator==(const Context&, const Context&) = default;
};

// The composition's event markers on the chosen track's timeline (SubCap
// captions left out), each with the user, date and time its provenance
// records. Throws the errors of the track listing and of the flattening
// (AAFError::objectNotFound, AAFError::corruptProperties ...).
Context makeContext(const Ostrel& document, std::string_view compositionPath, std::int64_t trackIndex,
                    bool preferVideo);

// With `preferVideo` off the given index; on, the first "Video" track, else
// the first track, else 0.
std::int64_t pickVideoTrack(std::int64_t trackIndex, bool preferVideo,
                            const std::vector<mobgraph::TrackChoice>& tracks);

}  // namespace AAFAvidMarkerExport
}  // namespace tovrin::aaf
