/*
 * Counts and names what a parsed OTIO timeline holds, reading the JSON tree in place and
 * converting nothing. Classification first looks for the companion metadata under the root, then
 * walks the track stack for its counts. The listing methods number tracks by their place among the
 * video tracks, so an index handed out by listTracks is the one listMarkerSources expects back.
 * Both check the composition id before they look at tracks.
 */
#include "import_hub/otio/OTIOClassification.hpp"

#include "import_hub/otio/OTIODocument.hpp"
#include "import_hub/otio/OTIOReaderSupport.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"

namespace tovrin::hub {

using namespace otioReader;
namespace Keys = otio::OTIODravisKeys;

// A document is a companion project only if its metadata holds the expected project type. Without
// that metadata the lookups pass null along and yield absent values, so a foreign timeline still
// gets its counts and summary.
OTIOClassification OTIODocument::classify(const OTIODocument& document) {
    const Json& root = document.root();
    const Json* companion = dravisMetadata(member(&root, "metadata"));

    OTIOClassification result;
    result.isDravisProject = stringValue(member(companion, Keys::projectType)) == Keys::projectTypeValue;
    result.projectProtocolVersion = intValue(member(companion, Keys::projectProtocolVersion));
    result.referenceFPS = doubleValue(member(companion, Keys::referenceFPS));
    // The start time's rate is used only when the metadata gives no readable number; a declared 0
    // counts as given and stays.
    if (!result.referenceFPS) result.referenceFPS = rationalRate(member(&root, "global_start_time"));

    const ObjectList tracks = stackList(root, "children");
    const ObjectList videos = videoTracks(tracks);
    result.videoTrackCount = clampedCount(static_cast<std::int64_t>(videos.size()));

    // Markers are counted on the stack, on tracks of any kind and on their direct children. Those
    // nested deeper are not reached.
    std::int64_t markers = countObjects(member(member(&root, "tracks"), "markers"));
    for (const Json* track : tracks) {
        markers += countObjects(member(track, "markers"));
        for (const Json* child : objectList(member(track, "children")))
            markers += countObjects(member(child, "markers"));
    }
    result.markerEstimate = clampedCount(markers);

    std::int64_t segments = 0;
    // Any object among a video track's children counts as a segment, whatever its schema.
    for (const Json* track : videos) segments += countObjects(member(track, "children"));

    result.summary = std::to_string(result.videoTrackCount) + " video \u00B7 " + std::to_string(segments) +
                     " segs \u00B7 \u2248" + std::to_string(result.markerEstimate) + " markers";
    // Only a project with a readable but different version is incompatible. A project without a
    // version passes, and so does a timeline that is no project.
    result.projectCompatible = !(result.isDravisProject && result.projectProtocolVersion &&
                                 *result.projectProtocolVersion != Keys::protocolVersionValue);
    return result;
}

std::vector<Dravis::CompositionChoice> OTIODocument::listCompositions(const OTIODocument& document) {
    return {{std::string(kCompositionID), nonEmptyText(member(&document.root(), "name")).value_or("Timeline")}};
}

std::vector<Dravis::TrackChoice> OTIODocument::listTracks(const OTIODocument& document,
                                                          std::string_view compositionID) {
    requireComposition(compositionID);
    const ObjectList videos = videoTracks(stackList(document.root(), "children"));
    std::vector<Dravis::TrackChoice> choices;
    choices.reserve(videos.size());
    for (std::size_t i = 0; i < videos.size(); ++i) choices.push_back(trackChoice(static_cast<int>(i), *videos[i]));
    return choices;
}

// The index counts from 0 and the fallback name from 1, so an unnamed track at position 0 becomes
// "Track 1". The sum is done in 64 bits so that the largest int cannot overflow.
Dravis::TrackChoice OTIODocument::trackChoice(int position, const Json& track) {
    Dravis::TrackChoice choice;
    choice.index = position;
    choice.name = nonEmptyText(member(&track, "name")).value_or("Track " + std::to_string(std::int64_t{position} + 1));
    choice.kind = nonEmptyText(member(&track, "kind")).value_or(std::string(otio::OTIOSchema::videoKind));
    choice.segmentCount = clampedCount(countObjects(member(&track, "children")));
    return choice;
}

std::vector<OTIOMarkerSourceChoice> OTIODocument::listMarkerSources(const OTIODocument& document,
                                                                    std::string_view compositionID,
                                                                    int selectedTrackIndex) {
    requireComposition(compositionID);
    const Json& root = document.root();
    const ObjectList tracks = stackList(root, "children");
    const std::vector<std::size_t> videos = videoTrackIndices(tracks);
    if (selectedTrackIndex < 0 || static_cast<std::size_t>(selectedTrackIndex) >= videos.size()) {
        throw Dravis::Error::trackListFailed("Track index " + std::to_string(selectedTrackIndex) + " out of range");
    }
    // Turns the place among video tracks into the place in the whole stack. With audio, video,
    // video, a selected index of 1 gives 2.
    const std::size_t selected = videos[static_cast<std::size_t>(selectedTrackIndex)];
    const Json* track = tracks[selected];

    std::int64_t clipMarkers = 0;
    for (const Json* child : objectList(member(track, "children")))
        clipMarkers += countObjects(member(child, "markers"));
    std::int64_t otherMarkers = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Compared by place in the whole stack, so audio tracks count as other tracks too.
        if (i != selected) otherMarkers += countObjects(member(tracks[i], "markers"));
    }

    auto source = [](std::string_view id, const char* name, std::int64_t count) {
        return OTIOMarkerSourceChoice{std::string(id), name, clampedCount(count), true};
    };
    return {
        source(OTIOMarkerSourceChoice::sequenceID, "Sequence",
               countObjects(member(member(&root, "tracks"), "markers"))),
        source(OTIOMarkerSourceChoice::selectedTrackID, "Selected track", countObjects(member(track, "markers"))),
        source(OTIOMarkerSourceChoice::selectedTrackClipsID, "Selected track clips", clipMarkers),
        source(OTIOMarkerSourceChoice::otherTracksID, "Other tracks", otherMarkers),
    };
}

}  // namespace tovrin::hub
