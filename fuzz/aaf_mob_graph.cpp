// The mob graph over any AAF file: every walk must end, stay in range and
// never throw, whatever the mobs, slots, references and values say.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "aaf/exports/AAFDravis/EventMarkers.hpp"
#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/exports/AAFOTIOExport.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"

using namespace tovrin::aaf;

namespace {

// True for an object whose class matches one of the three mob classes below; the entry point uses
// it to keep other objects out of the per-mob queries.
bool isMob(const AAFObject& object) {
    return AAFClassIDs::matches(object, AAFClassIDs::compositionMob) ||
           AAFClassIDs::matches(object, AAFClassIDs::masterMob) || AAFClassIDs::matches(object, AAFClassIDs::sourceMob);
}

// Finds the source clips of one composition by path, not by walking its slots, so a clip that no
// track leads to is queried as well.
void resolveClips(AAFMobGraph& graph, const Ostrel& doc, const AAFObject& composition) {
    // The closing slash keeps the match to descendants: for a composition at "/a/1", the path
    // "/a/12/x" must not pass as one of its own.
    const std::string prefix = composition.path + "/";
    for (const auto& [path, object] : doc.objects()) {
        if (!path.starts_with(prefix) || !AAFClassIDs::matches(object, AAFClassIDs::sourceClip)) continue;
        // A clip without the property, or with data that does not read as a 32-bit number, still
        // goes on, with an empty slot ID.
        const AAFProperty* slot = property(object, AAFPropertyPID::sourceMobSlotID);
        const auto slotID = slot ? uint32FromData(slot->data) : std::nullopt;
        const auto media = graph.clipMedia(object, 25.0);
        // Status and path must agree both ways: ok without a path traps, and so does a path under
        // any other status.
        if ((media.status == AAFMobGraph::SegmentStatus::ok) != media.mediaPath.has_value()) __builtin_trap();
        // The stored ID is unsigned and the walk takes a signed one, so 0xFFFFFFFF arrives as -1;
        // the walk has to cope with negative IDs.
        const auto hops = graph.sourceClipHops(
            object, slotID ? std::optional<std::int32_t>(static_cast<std::int32_t>(*slotID)) : std::nullopt);
        // Hops are numbered from 0 without gaps, in the order they are returned.
        for (std::size_t i = 0; i < hops.size(); ++i) {
            if (hops[i].step != static_cast<std::int64_t>(i)) __builtin_trap();
        }
    }
}

// Every track flattened with and without media; a flattening may meet a
// path without an object, which it reports.
void resolveTracks(AAFMobGraph& graph, const AAFObject& composition) {
    // One try covers the listing and all the tracks, so the first missing object skips the tracks
    // that remain; the timing below is read either way.
    try {
        for (const auto& track : graph.listTracks(composition.path)) {
            for (bool media : {false, true}) {
                const auto resolved = graph.resolveTrack(composition.path, track.index, media);
                for (const auto& segment : resolved.segments) (void)graph.enrichSegment(segment, resolved.editFps);
            }
        }
    } catch (const AAFError& error) {
        if (error.errorCase() != AAFError::Case::objectNotFound) __builtin_trap();
    }
    (void)graph.compositionTiming(composition.path);
}

// Every track of every listed composition through the companion exports:
// the OTIO project and both marker files. Only the toolkit's own refusals
// may end one.
void exportTracks(const Ostrel& doc) {
    // Fixed time and fixed bytes keep the exports repeatable, so an input that fails once fails
    // again when replayed.
    const tovrin::platform::Clock clock = [] { return tovrin::platform::TimePoint{}; };
    const tovrin::platform::RandomSource random = [](std::span<std::uint8_t> out) {
        for (std::uint8_t& b : out) b = 0x5A;
    };
    for (const auto& composition : AAFDravis::listCompositions(doc)) {
        // The try is per composition: a refusal gives up its remaining tracks, and the next
        // composition still runs.
        try {
            for (const auto& track : AAFDravis::listTracks(doc, composition.path)) {
                const auto result =
                    AAFDravis::exportOTIO(doc, composition.path, {track.index, true, true}, {}, {}, random);
                if (result.json.empty()) __builtin_trap();
                const auto context = AAFAvidMarkerExport::makeContext(doc, composition.path, track.index, false);
                (void)AAFAvidMarkerExport::renderAvidText(context);
                (void)AAFAvidMarkerExport::renderStreamItemsXML(context, clock, tovrin::platform::TimeZone::fixed(0),
                                                                random);
            }
        } catch (const AAFError& error) {
            if (error.errorCase() != AAFError::Case::objectNotFound &&
                error.errorCase() != AAFError::Case::corruptProperties && error.errorCase() != AAFError::Case::noTracks)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<Ostrel> doc;
    try {
        doc = Ostrel::initWithData(std::vector<std::uint8_t>(data, data + size));
    } catch (const AAFCFBError&) {
        // Input that does not open is an ordinary outcome, not a finding.
        return 0;
    } catch (const AAFError&) {
        return 0;
    }
    AAFMobGraph graph(*doc);
    for (const auto& [path, object] : doc->objects()) {
        // Clips and tracks are resolved from top-level compositions only, while captions and
        // markers below are read from nested ones too.
        if (AAFClassIDs::matches(object, AAFClassIDs::compositionMob) && isTopLevelComposition(object)) {
            resolveClips(graph, *doc, object);
            resolveTracks(graph, object);
        }
        if (AAFClassIDs::matches(object, AAFClassIDs::compositionMob)) {
            (void)AAFSubCap::extractCaptions(*doc, path);
            for (const auto& marker : AAFDravis::collectEventMarkers(*doc, path)) {
                if (marker.provenance->encodeJSON().empty()) __builtin_trap();
            }
        }
    }
    for (const auto& [path, object] : doc->objects()) {
        if (!isMob(object)) continue;
        (void)graph.findMediaPath(object);
        (void)graph.fileUMID(object);
        (void)graph.mediaDuration(object);
        (void)graph.mediaSampleRate(object);
        // The path comes from the object map and the class has just matched, so an empty
        // inspection result is a failure.
        if (AAFClassIDs::matches(object, AAFClassIDs::masterMob) && !graph.inspectMasterMob(path)) __builtin_trap();
        if (AAFClassIDs::matches(object, AAFClassIDs::sourceMob) && !graph.inspectSourceMob(path)) __builtin_trap();
    }
    // No handler surrounds this call or the walks above, so an exception that their own handlers
    // do not take ends the process and shows up as a crash.
    exportTracks(*doc);
    return 0;
}
