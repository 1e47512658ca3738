// One source mob or master mob shown as a resolved track of one segment.
#include "avb/AVBMobID.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::nameOf;

// Prefers the source mob that the chunk's own MobID names, and falls back to the search through
// the tracks only when there is no key or no such mob. A chunk that is missing or not a "CMPO", or
// that leads to no source, gives none.
std::optional<AVBMobGraph::TrackResolve> AVBMobGraph::inspectSourceMob(std::uint32_t mob) {
    ensureIndex();
    const AVBChunk* chunk = find(mob);
    if (!chunk || chunk->classId != "CMPO") return std::nullopt;
    const SourceResolve* source = nullptr;
    if (const auto key = AVBMobID::key(chunk->properties))
        if (const auto found = namedSourceMob(chunk->properties)) source = &resolvedSource(*key, *found);
    if (!source) source = resolvedSourceUnderMob(mob, 1);
    if (!source) return std::nullopt;

    // The source record belongs to the cache, so its hops, notes and descriptors are copied here
    // and never moved out of it.
    Segment segment;
    segment.atomIndex = source->sourceIndex;
    segment.classId = "CMPO";
    segment.name = source->name.value_or("SourceMob");
    // With `false` the source's edit rate is not taken, so `sourceFps` stays as the segment was
    // built.
    takeSourceFields(segment, *source, false);
    segment.notes = source->notes;
    segment.status = source->status;
    segment.hops = source->hops;
    segment.mediaResolved = true;

    TrackResolve result;
    result.compositionIndex = mob;
    result.componentIndex = source->sourceIndex;
    result.mediaKindLabel = "SourceMob";
    result.hops = source->hops;
    result.descriptors = source->descriptors;
    result.peers = peers(source->key, source->sourceIndex);
    result.segments.push_back(std::move(segment));
    return result;
}

std::optional<AVBMobGraph::TrackResolve> AVBMobGraph::inspectMasterMob(std::uint32_t mob) {
    ensureIndex();
    const AVBChunk* chunk = find(mob);
    // A mob without `mob_type_id` is refused too, because an empty optional never equals 2.
    if (!chunk || chunk->classId != "CMPO" || int32Of(chunk->properties, "mob_type_id") != 2) return std::nullopt;
    const AVBPropertyMap& properties = chunk->properties;

    Segment segment;
    segment.classId = "CMPO";
    segment.materialUMID = AVBMobID::umidText(properties);
    segment.name = nameOf(properties, "name").value_or("MasterMob");
    // A negative length counts as 0 frames; a missing one leaves the field untouched.
    if (auto length = int32Of(properties, "length")) segment.mediaDurationFrames = std::max(*length, 0);
    segment.masterIndex = mob;
    segment.mediaResolved = true;
    segment.hops = {{0, "MasterMob", std::nullopt, mob, segment.name}};

    const SourceResolve* source = resolvedSourceUnderMob(mob, 1);
    if (!source) source = resolvedSourceUnderMob(mob, 2);
    if (!source) {
        segment.notes = {"no Source under Master"};
        segment.status = SegmentStatus::warn;
        segment.atomIndex = mob;
    } else {
        // The master's own hop holds step 0, so the source's steps 0, 1, 2 become 1, 2, 3. Each
        // hop is a copy, which keeps the cached record as it was.
        for (Hop hop : source->hops) {
            hop.step = static_cast<std::int64_t>(segment.hops.size());
            segment.hops.push_back(std::move(hop));
        }
        segment.notes = source->notes;
        segment.status = source->status;
        segment.atomIndex = source->sourceIndex;
        // This must run before `clipMediaPath`, which is given the file UMID set here.
        takeSourceFields(segment, *source, false);
        if (source->name && !source->name->empty()) segment.name = *source->name;
    }

    // The path the master's clips show, by the rule they take.
    if (auto path = clipMediaPath(*chunk, nullptr, source, 1, segment.fileUMID)) {
        if (path->label) {
            // The note is read without a check, so a path that has a label must come with a note.
            segment.notes.push_back(*path->note);
            segment.hops.push_back(
                {static_cast<std::int64_t>(segment.hops.size()), *path->label, path->holder, std::nullopt, path->path});
        }
        if (!segment.fileUMID && path->umidHex) segment.fileUMID = normalizedUMIDHex(*path->umidHex);
        // The path is moved only now because the hop above still copies it.
        segment.mediaPath = std::move(path->path);
        // A path lifts a failed segment no higher than `warn`; `ok` and `warn` stay as they are.
        if (segment.status == SegmentStatus::fail) segment.status = SegmentStatus::warn;
    }
    noteResolveMedia(*chunk, segment.notes);

    TrackResolve result;
    result.compositionIndex = mob;
    result.componentIndex = mob;
    result.mediaKindLabel = "MasterMob";
    // The hops are copied before the segment is moved into the result below.
    result.hops = segment.hops;
    if (const auto key = AVBMobID::key(properties)) result.peers = peers(*key, mob);
    result.segments.push_back(std::move(segment));
    return result;
}

}  // namespace tovrin::avb
