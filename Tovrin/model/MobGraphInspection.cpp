/*
 * Turns a selection in an AVB bin or an AAF document into the first mob graph to show, or a reason
 * why there is none. Each inspection builds a graph object of its own, gives it the cancel test
 * before using it, and then chooses by the kind of object. A master or source mob is inspected as
 * a whole, a composition gets its track list with a default track resolved, and a loose component
 * is resolved alone.
 */
#include "Tovrin/model/MobGraphInspection.hpp"

#include <array>
#include <string_view>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "avb/AVBChunk.hpp"
#include "avb/AVBError.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

namespace {

// Loose timeline components listed as if they were a track.
bool isComponentClass(std::string_view code) {
    static constexpr std::array<std::string_view, 14> codes = {"SEQU", "SCLP", "CLIP", "SLCT", "TKFX", "PVOL", "ASPI",
                                                               "EQMB", "WARP", "MASK", "STRB", "SPED", "REPT", "RSET"};
    for (auto c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

// The fallback of 0 sends a CMPO down the composition branch of inspectAVBMobGraph, as does every
// value other than 2 and 3.
std::int32_t mobTypeId(const avb::AVBChunk& object) {
    const avb::AVBValue* value = object.properties.find("mob_type_id");
    if (!value) return 0;
    return value->asInt().value_or(0);
}

// A stored 0 is returned as 0; the fallback covers only a value that is absent or not an int.
std::int32_t componentMediaKind(const avb::AVBChunk& object) {
    const avb::AVBValue* value = object.properties.find("media_kind_id");
    if (!value) return 1;
    return value->asInt().value_or(1);
}

MobGraphBuild inspectAVBMobGraph(const avb::Kelmar& bin, const avb::TreeSelection& selection,
                                 const std::function<bool()>& cancelled) {
    avb::AVBMobGraph graph(bin);
    graph.setCancelTest(cancelled);
    if (const auto* track = selection.asTrack()) {
        MobGraphPayload payload;
        // Resolved outside the try block: this result is what the sheet shows, so an error here
        // ends the inspection, while the list of choices below is optional.
        payload.resolve = graph.resolveTrack(track->parent, track->trackIndex, false);
        // A list that cannot be built leaves the track listed alone.
        try {
            payload.tracks = graph.trackChoices(track->parent);
        } catch (const avb::AVBError& error) {
            // A cancel has to end the whole inspection. Handled like the other errors, it would
            // come back as a resolved graph with no track choices.
            if (error.errorCase() == avb::AVBError::Case::cancelled) throw;
            payload.tracks.clear();
        } catch (const std::exception&) {
            payload.tracks.clear();
        }
        payload.selectedTrack = track->trackIndex;
        payload.compositionIndex = track->parent;
        return MobGraphBuild::resolved(std::move(payload));
    }
    const auto* chunk = selection.asChunk();
    if (!chunk) return MobGraphBuild::unavailable("Select a track or composition (not a folder)");

    const std::uint32_t n = chunk->index;
    const avb::AVBChunk* object = graph.chunkAt(n);
    // A number with no object behind it is an error, unlike the selections answered with a reason.
    if (!object) throw avb::AVBError::missingChunk(n);
    const std::string code = avb::AVBChunkReader::classCode(*object);

    if (code == "CMPO") {
        const std::int32_t mobType = mobTypeId(*object);
        if (mobType == 2 || mobType == 3) {
            // Both inspections answer with an optional, so an empty result becomes the reason for
            // the mob type at hand.
            auto inspected = mobType == 2 ? graph.inspectMasterMob(n) : graph.inspectSourceMob(n);
            if (!inspected)
                return MobGraphBuild::unavailable(mobType == 2 ? "MasterMob inspect failed"
                                                               : "SourceMob has no MobID / descriptor");
            MobGraphPayload payload;
            payload.resolve = std::move(*inspected);
            return MobGraphBuild::resolved(std::move(payload));
        }
        MobGraphPayload payload;
        // Unlike in the track branch, an error from the list is let through here, because the
        // track to resolve is chosen from it.
        payload.tracks = graph.trackChoices(n);
        // Has to come before the selection below, whose fallback reads the front of the list.
        if (payload.tracks.empty()) return MobGraphBuild::unavailable("Composition has no tracks");
        // Without a default, the first choice is taken by its own index value, not by its position
        // in the list.
        payload.selectedTrack =
            avb::AVBMobGraph::defaultTrackIndex(payload.tracks, false).value_or(payload.tracks.front().index);
        payload.resolve = graph.resolveTrack(n, payload.selectedTrack, false);
        payload.compositionIndex = n;
        return MobGraphBuild::resolved(std::move(payload));
    }

    if (!isComponentClass(code))
        return MobGraphBuild::unavailable("Select a CMPO track, composition, or sequence component");
    // The track list and composition index stay empty, since a component on its own offers no
    // tracks to switch between.
    MobGraphPayload payload;
    payload.resolve = graph.resolveComponent(n, componentMediaKind(*object), false);
    return MobGraphBuild::resolved(std::move(payload));
}

AAFMobGraphBuild inspectAAFMobGraph(const aaf::Ostrel& document, const std::string& path,
                                    const std::function<bool()>& cancelled) {
    const aaf::AAFObject* object = document.findObject(path);
    if (!object) return AAFMobGraphBuild::unavailable("Object not found");
    namespace ids = aaf::AAFClassIDs;
    aaf::AAFMobGraph graph(document);
    graph.setCancelTest(cancelled);

    // Kept in a variable because it also picks the inspection and the wording of the failure.
    const bool source = ids::matches(*object, ids::sourceMob);
    if (source || ids::matches(*object, ids::masterMob)) {
        auto inspected = source ? graph.inspectSourceMob(path) : graph.inspectMasterMob(path);
        if (!inspected)
            return AAFMobGraphBuild::unavailable(source ? "SourceMob inspect failed" : "MasterMob inspect failed");
        AAFMobGraphPayload payload;
        payload.resolve = std::move(*inspected);
        return AAFMobGraphBuild::resolved(std::move(payload));
    }

    if (ids::matches(*object, ids::compositionMob)) {
        AAFMobGraphPayload payload;
        payload.tracks = graph.listTracks(path);
        if (payload.tracks.empty()) return AAFMobGraphBuild::unavailable("Composition has no Picture/Sound tracks");
        payload.selectedTrack =
            aaf::AAFMobGraph::defaultTrackIndex(payload.tracks, false).value_or(payload.tracks.front().index);
        payload.resolve = graph.resolveTrack(path, payload.selectedTrack, false);
        payload.compositionPath = path;
        return AAFMobGraphBuild::resolved(std::move(payload));
    }

    // The order has no effect on the result: whichever entry matches first, the same steps follow.
    static const std::array<const aaf::AAFAuid*, 7> segmentClasses = {
        &ids::sourceClip,     &ids::sequence,    &ids::selector, &ids::essenceGroup,
        &ids::operationGroup, &ids::nestedScope, &ids::filler};
    for (const auto* classID : segmentClasses) {
        if (!ids::matches(*object, *classID)) continue;
        // Data of any other kind is listed as picture.
        const std::string label = graph.mediaKind(*object) == "Audio" ? "Audio" : "Video";
        AAFMobGraphPayload payload;
        payload.resolve = graph.resolveSegmentPath(path, label, false);
        return AAFMobGraphBuild::resolved(std::move(payload));
    }
    return AAFMobGraphBuild::unavailable("Select a Composition, Master, Source, or timeline segment");
}

}  // namespace tovrin
