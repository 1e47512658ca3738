#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "avb/AVBChunk.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "otio/TimeRange.hpp"
#include "platform/Random.hpp"

// One composition as Avid-flavoured OpenTimelineIO JSON, shaped the way an
// AAF composition reads when carried into OTIO: a Track.1 per picture track,
// "AAF" metadata blocks on every object, clips' media resolved through the
// mob graph, and the composition's Avid markers as descriptive markers on the
// items of the picture tracks they lie on (the first track for the others).
namespace tovrin::avb {

class Kelmar;

namespace AVBOTIOAvidExport {

using Json = nlohmann::json;

// "name" when it is a non-empty text, else "CMPO #" and the index.
std::string compositionName(const AVBChunk& composition, std::uint32_t index);

// TimeRange.1 with both RationalTime.1 inside it, each at its own rate.
Json makeTimeJSON(const otio::TimeRange& range);

// The OTIO marker colour of an Avid colour word ("gold" gives "ORANGE",
// "grey" "BLACK"); "BLUE" for any word outside the table.
std::string mapMarkerColor(std::string_view color);

// What an OTIO export builder of this toolkit starts from and fills: the
// document, a mob graph over it (its index built on first use), the figures
// reported, the rate of every time and the finished root. The companion
// export's builder starts from the same state.
struct BuilderState {
    explicit BuilderState(const Kelmar& document) : doc(document), graph(document) {}

    const Kelmar& doc;
    AVBMobGraph graph;
    int trackCount = 0;
    int segmentCount = 0;
    int markerCount = 0;
    double fps = 25.0;
    std::optional<std::string> startTimecode;
    Json root = Json::object();
};

// The composition as an Avid-flavoured OTIO document, pretty-printed with
// sorted keys. Throws the composition's load error, invalidPropertyValue
// "Expected CMPO, got " and the class code, "CMPO has no tracks", "Component
// #N contains itself" and "Component tree under #N is too large to walk", and
// the mob graph's errors. The random source makes the ids of markers stored
// without one.
AVBOTIOExport::Result export_(const Kelmar& document, std::uint32_t index,
                              const platform::RandomSource& random = platform::systemRandom());
AVBOTIOExport::Result buildJSON(const Kelmar& document, std::uint32_t index,
                                const platform::RandomSource& random = platform::systemRandom());

// One Avid marker as the export writes it.
struct RichMarker {
    std::int32_t frameIn = 0;
    std::int32_t length = 1;
    std::string markName;
    std::string comment;
    std::string colorBasic;
    std::string colorExtended;
    std::string id;
    std::optional<std::string> user;
    std::optional<std::int32_t> createDate;
    std::optional<std::int32_t> modDate;
    std::optional<std::array<std::int32_t, 3>> rgb;
    // The track it belongs to ("V2", "TC1"), which decides the track it is
    // placed on; not written.
    std::optional<std::string> trackLabel;

    friend bool operator==(const RichMarker&, const RichMarker&) = default;
};

// Every marker object reachable from the composition, each read once, placed
// against its first timecode track; de-duplicated by id and frame, then
// stably ordered by frame. Never throws.
std::vector<RichMarker> collectMarkers(const Kelmar& document, std::uint32_t index, const AVBChunk& composition,
                                       const platform::RandomSource& random);
// None when the object does not load or is not a "TMBC".
std::optional<RichMarker> markerFromTMBC(const Kelmar& document, std::uint32_t index, const ComponentStarts& starts,
                                         const ParentMap& parents, const TimecodeTrack& timecode,
                                         const platform::RandomSource& random);
std::vector<RichMarker> dedupeMarkers(std::vector<RichMarker> markers);
void sortMarkers(std::vector<RichMarker>& markers);

// One item of a picture track before it becomes JSON; frames on the
// composition's timeline (sourceStart: into the source).
//
// A filler ("Filler") or a track reference ("ScopeReference"): frames where
// the track shows no media of its own.
struct GapSeg {
    std::string name;
    std::int32_t duration = 0;
    std::string aafClass;
    friend bool operator==(const GapSeg&, const GapSeg&) = default;
};
// A source clip, or a component of a class this export does not know.
struct ClipSeg {
    std::string name;
    std::int32_t timelineDur = 0;
    std::int32_t sourceStart = 0;
    std::optional<std::string> mediaPath;
    std::optional<std::string> mobID;
    // The rate the source start counts in when it is not the timeline's.
    std::optional<double> sourceRate{};
    // The effects the clip plays through, outermost first, by class code.
    std::vector<std::string> effects{};
    friend bool operator==(const ClipSeg&, const ClipSeg&) = default;
};
// An effect or selector with no media under it (a title, a generator).
struct EffectStackSeg {
    std::string name;
    std::int32_t duration = 0;
    friend bool operator==(const EffectStackSeg&, const EffectStackSeg&) = default;
};
struct NestedSeg;
using Seg = std::variant<GapSeg, ClipSeg, EffectStackSeg, NestedSeg>;
// An effect whose input is a track of several items (a nest): the items,
// fitted to the effect's length, with the frames cut off its head.
struct NestedSeg {
    std::vector<std::string> effects;  // outermost first
    std::int32_t duration = 0;
    std::int32_t start = 0;
    std::vector<Seg> items;
    friend bool operator==(const NestedSeg&, const NestedSeg&) = default;
};
std::int32_t segDuration(const Seg& seg);

// The timeline length L: the largest end, over every picture track, of its
// last item that is not a "Filler" gap (0 when none has one: then the first
// track's end after its last item that is not a gap, else its whole length),
// and at least the composition's own length.
std::int32_t timelineLength(const std::vector<std::vector<Seg>>& tracks, std::int32_t compositionLength);
// The items of positive duration; those past L are dropped and the one
// across it cut (trailing fillers included).
std::vector<Seg> trimSegments(const std::vector<Seg>& items, std::int32_t length);

// The item dictionaries of the first track and of every later one. Clips are
// Clip.2 on every track; a filler is a "Filler" gap on the first track and a
// "ScopeReference" gap above it, as Avid writes the track below showing
// through; an effect without media is a "Filler" gap on the first track and
// an "OperationGroup" Stack.1 above it; a nest is a Stack.1 holding one
// Track.1 of its items.
Json makeSegmentJSON(const Seg& seg, double fps);
Json makeUpperTrackItemJSON(const Seg& seg, double fps);
// The marker with "marked_range" at its composition frame, attached to the
// first track.
Json makeMarkerJSON(const RichMarker& marker, double fps);

// The track markers are attached to.
struct AttachedTrack {
    std::int64_t physicalTrackNumber = 1;
    std::int64_t slotID = 1;
};
// Places each marker on the first item whose timeline range holds its frame
// (the last item when none does), its "marked_range" in that item's source
// time as OpenTimelineIO reads it: frame − the item's start on the track +
// the item's source start. Gives the number placed.
int attachMarkers(std::vector<Json>& items, const std::vector<RichMarker>& markers, double fps,
                  const AttachedTrack& track = {});

// The rate every time of the export counts in: the timecode's whole fps, or
// n×1000/1001 when the composition's edit rate lies within 0.001 of that.
double exportRate(std::int32_t wholeFps, std::optional<double> editRate);
// A rate within 0.001 of an NTSC rate n×1000/1001 as that exact rate
// (23.976 gives 24000/1001); any other rate unchanged.
double exactRate(double rate);
// Frames of the timeline counted at a source's own rate, to the nearest
// frame (unchanged without a source rate), held within Int32.
std::int32_t sourceFrames(std::int64_t timelineFrames, double timelineRate, std::optional<double> sourceRate);

}  // namespace AVBOTIOAvidExport

}  // namespace tovrin::avb
