#pragma once

// The companion export's builder, private to avb/exports: the flattening
// (CompanionFlattening.cpp), the marker collection (CompanionMarkers.cpp) and
// the project writer (CompanionProjectWriter.cpp) share it.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/exports/AVBDravis.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/AVBOTIOExport.hpp"
#include "avb/exports/MarkerWalk.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "otio/OTIOBuilders.hpp"

namespace tovrin::avb::AVBOTIOExport {

// The companion project of a timeline, and the figures the export reports.
struct ProjectBuilt {
    otio::Json root;
    int trackCount = 0;
    int segmentCount = 0;
    int markerCount = 0;
    double fps = 25.0;
    std::optional<std::string> startTimecode;
};
ProjectBuilt buildProject(const AVBDravis::Timeline& timeline, const platform::RandomSource& random);
// The compact media-pool text: one entry per material, in track order.
std::string encodeMediaPool(const AVBDravis::Timeline& timeline, const platform::RandomSource& random);

// One per operation; nothing outlives the call.
class Builder {
public:
    Builder(const Kelmar& document, const platform::RandomSource& random)
        : state(document), reader(document), random(random) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // One media track of a composition.
    struct MediaTrack {
        const AVBPropertyMap* row = nullptr;
        std::string kind;  // "Video" or "Audio"
        std::uint32_t component = 0;
    };
    // The composition's first timecode track, as read.
    struct CompositionTimecode {
        std::int32_t fps = 25;
        std::int32_t start = 0;
        bool drop = false;
    };
    struct CompositionTracks {
        std::vector<MediaTrack> media;
        std::optional<CompositionTimecode> timecode;
    };

    // --- Flattening ---

    AVBDravis::Timeline flattenTrack(std::uint32_t index, const AVBChunk& composition, std::string name,
                                     std::int64_t selectedTrackIndex, bool includeSubCaps,
                                     const ProgressCallback& progress, const CancelTest& cancel);
    std::vector<DravisTrackChoice> makeTrackChoices(std::uint32_t index, const AVBChunk& composition,
                                                    const ProgressCallback& progress, const CancelTest& cancel);
    CompositionTracks readCompositionTracks(const AVBChunk& composition);
    // The media kind a track's walk resolves for: the row's own, else 1 for
    // video and 2 for anything else.
    static std::int32_t trackMediaKind(const MediaTrack& track);
    // A track shorter than the composition gains a Filler that runs to its end.
    static void padToEnd(std::vector<AVBDravis::Segment>& segments, const AVBChunk& composition);
    // The segments of a component tree. `cancel` may be null.
    std::vector<AVBDravis::Segment> walkSegments(std::uint32_t component, const std::optional<std::string>& note,
                                                 std::int32_t mediaKind, bool resolveMedia, const CancelTest* cancel);
    static AVBDravis::Segment makeComponentSegment(const AVBChunk& chunk, std::string_view name,
                                                   const std::optional<std::string>& note,
                                                   std::optional<std::int32_t> length);
    static std::int32_t transitionLength(const AVBChunk& chunk);
    // A selector whose attributes carry a set "_DISABLE_CLIP_FLAG": a muted clip.
    bool isMutedSelector(const AVBChunk& selector);
    static std::vector<AVBDravis::Segment> fitSegments(std::vector<AVBDravis::Segment> segments, std::int32_t length,
                                                       const std::string& note);

    // --- Markers ---

    // Every marker of the composition, de-duplicated and by frameIn. Never fails.
    std::vector<AVBDravis::Marker> collectMarkers(std::uint32_t index, const AVBChunk& composition);
    std::optional<AVBDravis::Marker> markerFromTMBC(const AVBChunkReader& reader, std::uint32_t index,
                                                    const markerwalk::Placement& placement);
    std::optional<AVBDravis::Marker> markerFromAttributes(const AVBPropertyMap& attributes, std::int32_t position);
    static std::vector<AVBDravis::Marker> dedupeMarkers(std::vector<AVBDravis::Marker> markers);

    // --- Project ---

    using Built = ProjectBuilt;
    // buildProject, with the figures kept in the builder's state.
    Built buildRoot(const AVBDravis::Timeline& timeline);
    std::string encodeMediaPool(const AVBDravis::Timeline& timeline);

    // The document, the mob graph, the figures and the rate, as every OTIO
    // export builder of the toolkit starts.
    AVBOTIOAvidExport::BuilderState state;
    AVBChunkReader reader;
    const platform::RandomSource& random;

private:
    struct Walk;
    std::uint32_t composition_ = 0;  // named by the walk's errors
    void walk(std::uint32_t component, const std::optional<std::string>& note, std::int64_t depth, Walk& walk,
              std::vector<AVBDravis::Segment>& out);
    void walkSequence(const AVBChunk& sequence, const std::optional<std::string>& note, std::int64_t depth, Walk& walk,
                      std::vector<AVBDravis::Segment>& out);
};

}  // namespace tovrin::avb::AVBOTIOExport
