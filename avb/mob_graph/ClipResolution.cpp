// One source clip turned into a resolved segment: the mob its MobID names,
// the master it leads to, the source under that master and its media, with
// the fallbacks for a master's media path; and the clip media of the exports.
#include <cmath>

#include "avb/AVBError.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "platform/MediaPath.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::nameOf;

namespace {

void appendRenumbered(std::vector<AVBMobGraph::Hop>& to, const std::vector<AVBMobGraph::Hop>& from) {
    // Each hop is copied, so the list it comes from keeps its own numbering; the copy's step
    // becomes its position in `to`. Two hops appended to a list of three get steps 3 and 4.
    for (AVBMobGraph::Hop hop : from) {
        hop.step = static_cast<std::int64_t>(to.size());
        to.push_back(std::move(hop));
    }
}

void appendHop(std::vector<AVBMobGraph::Hop>& hops, std::string label, std::optional<std::uint32_t> from,
               std::optional<std::uint32_t> to, std::string detail) {
    hops.push_back({static_cast<std::int64_t>(hops.size()), std::move(label), from, to, std::move(detail)});
}

}  // namespace

std::string AVBMobGraph::sclpHopDetail(const AVBPropertyMap& clip) {
    std::string detail = "len=" + std::to_string(int32Of(clip, "length").value_or(0)) +
                         " start=" + std::to_string(int32Of(clip, "start_time").value_or(0));
    if (auto trackId = int32Of(clip, "track_id")) detail += " track_id=" + std::to_string(*trackId);
    return detail;
}

// Works in stages (MobID key, indexed mob, master, track source, media path) and adds hops and
// notes on the way, so an early return still shows how far it came. A missing key or mob fails; an
// unreachable master falls back to a source mob.
AVBMobGraph::Segment AVBMobGraph::resolveSegment(const AVBChunk& clip, std::int32_t mediaKind,
                                                 std::int32_t timelineStart) {
    const AVBPropertyMap& properties = clip.properties;
    const std::int32_t length = int32Of(properties, "length").value_or(0);
    const std::int32_t start = int32Of(properties, "start_time").value_or(0);
    const auto trackId = int32Of(properties, "track_id");

    Segment segment;
    segment.kind = SegmentKind::clip;
    segment.atomIndex = clip.index;
    segment.classId = "SCLP";
    segment.timelineStart = timelineStart;
    segment.lengthFrames = std::max(length, 0);
    segment.name = "SourceClip";
    segment.sourceStartFrames = start;
    // Set before any lookup, so failed results count as resolved too and enrichSegment hands them
    // back without another try.
    segment.mediaResolved = true;
    appendHop(segment.hops, "SCLP", std::nullopt, clip.index, sclpHopDetail(properties));

    const auto key = AVBMobID::key(properties);
    if (!key) {
        segment.notes = {"no MobID key"};
        segment.status = SegmentStatus::fail;
        return segment;
    }
    appendHop(segment.hops, "mobKey", clip.index, std::nullopt, *key);
    const auto indexed = namedChunk(properties);
    if (!indexed) {
        segment.notes = {"mobKey not in index"};
        segment.status = SegmentStatus::fail;
        return segment;
    }
    const AVBChunk* indexedMob = find(*indexed);
    appendHop(segment.hops, "indexed", clip.index, *indexed, indexedMob ? AVBChunkReader::classCode(*indexedMob) : "?");
    const bool isCMPO = indexedMob && indexedMob->classId == "CMPO";
    // mob_type_id counts only on a CMPO; for other classes the value is empty, and the comparisons
    // with 1 and 3 below are both false.
    const auto indexedType = isCMPO ? int32Of(indexedMob->properties, "mob_type_id") : std::nullopt;
    std::optional<std::string> compositionName;
    if (indexedType == 1) compositionName = nameOf(indexedMob->properties, "name");

    // Type 3 is resolved as the source itself: no master is looked for, the branch returns before
    // masterIndex is assigned, and name, notes and status come from the source.
    if (indexedType == 3) {
        const SourceResolve& source = resolvedSource(*key, *indexed);
        segment.name = source.name && !source.name->empty() ? *source.name : "SourceClip";
        segment.notes = source.notes;
        segment.status = source.status;
        appendRenumbered(segment.hops, source.hops);
        takeSourceFields(segment, source, true);
        return segment;
    }

    const auto followed = followToMaster(*indexed, trackId, 0);
    if (!followed) {
        ensureIndex();
        const auto fallback = namedSourceMob(properties);
        if (!fallback) {
            segment.notes = {"MasterMob resolve failed"};
            segment.status = SegmentStatus::fail;
            return segment;
        }
        const SourceResolve& source = resolvedSource(*key, *fallback);
        segment.notes = {"MasterMob resolve failed; used SourceMob"};
        segment.notes.insert(segment.notes.end(), source.notes.begin(), source.notes.end());
        // The source's own status is not taken over: reaching it without a master is a warning
        // whether it resolved well or not.
        segment.status = SegmentStatus::warn;
        appendRenumbered(segment.hops, source.hops);
        takeSourceFields(segment, source, true);
        return segment;
    }

    const std::uint32_t masterIndex = followed->first;
    appendRenumbered(segment.hops, followed->second);
    if (trackId) segment.notes = {"followed SCLP.track_id=" + std::to_string(*trackId) + " on Group/Comp tracks"};
    segment.masterIndex = masterIndex;
    const AVBChunk* masterChunk = find(masterIndex);
    static const AVBChunk kUnreadable;
    const AVBChunk& master = masterChunk ? *masterChunk : kUnreadable;

    if (compositionName)
        segment.name = *compositionName;
    else if (auto name = nameOf(master.properties, "name"))
        segment.name = *name;
    segment.materialUMID = AVBMobID::umidText(master.properties);
    if (auto masterLength = int32Of(master.properties, "length"))
        segment.mediaDurationFrames = std::max(*masterLength, 0);
    {
        // The raw start_time set above is replaced by the start that comes out of following the
        // clip's track from the named mob. The walk gets a fresh budget sized by the number of
        // chunks.
        mobgraph::WorkBudget budget(reader_.chunkCount());
        segment.sourceStartFrames = followMasterTracks(*indexed, trackId, start, 0, budget);
    }

    // The track of the master that the clip plays is the one the last clip
    // on the way names: the clip itself when it names the master.
    std::optional<std::int32_t> masterTrack = trackId;
    // Searched from the back, so the last hop into the master wins. If the clip names composition
    // 20, and clip chunk 25 inside it names master 30, the hop from 25 to 30 makes chunk 25's
    // track_id the one to use. With no such hop the clip's own track_id stays.
    for (auto hop = followed->second.rbegin(); hop != followed->second.rend(); ++hop) {
        if (hop->label != "indexed" || hop->toIndex != masterIndex || !hop->fromIndex) continue;
        const AVBChunk* naming = find(*hop->fromIndex);
        masterTrack = naming ? int32Of(naming->properties, "track_id") : std::nullopt;
        break;
    }
    // The result is read again by clipMediaPath and in the status choice after it, so it must stay
    // valid across the calls in between. Null sends the File UMID lookup to the master.
    const SourceResolve* source = trackSource(masterIndex, masterTrack, mediaKind);
    if (source) {
        takeSourceFields(segment, *source, true);
        segment.status = source->status;
        segment.notes.insert(segment.notes.end(), source->notes.begin(), source->notes.end());
        appendRenumbered(segment.hops, source->hops);
    } else {
        segment.fileUMID = masterFileUMID(masterIndex, mediaKind, {});
    }
    if (auto path = clipMediaPath(master, indexedMob, source, mediaKind, segment.fileUMID)) {
        // Label and note are set together in each MediaPath that clipMediaPath builds, so testing
        // the label covers both. A path from the track's own source or from an AMA lookup has
        // neither and adds no hop.
        if (path->label) {
            segment.notes.push_back(*path->note);
            appendHop(segment.hops, *path->label, path->holder, std::nullopt, path->path);
        }
        // A UMID found beside the path only fills a gap; one already taken from the source or the
        // master is kept.
        if (!segment.fileUMID && path->umidHex) segment.fileUMID = normalizedUMIDHex(*path->umidHex);
        segment.mediaPath = std::move(path->path);
        // A path without a source counts as ok, and a path found for a failed source lifts it to
        // warn; other statuses stay as the source left them.
        if (!source)
            segment.status = SegmentStatus::ok;
        else if (segment.status == SegmentStatus::fail)
            segment.status = SegmentStatus::warn;
    } else if (!source) {
        segment.notes.push_back(segment.fileUMID ? "MSML-only (Relink)" : "no path / no File UMID");
        segment.status = SegmentStatus::warn;
    }
    noteResolveMedia(master, segment.notes);
    if (!segment.materialUMID) {
        segment.notes.push_back("no Material UMID");
        // Only ok is lowered, so a fail from the source is not softened to warn.
        if (segment.status == SegmentStatus::ok) segment.status = SegmentStatus::warn;
    }
    return segment;
}

// The first path found wins, in this order: editor path, import settings, the source's own path or
// an AMA path, then the master's path*UMID attribute. The holder returned is the chunk that the
// path was read from, so the hop can point at it.
std::optional<AVBMobGraph::MediaPath> AVBMobGraph::clipMediaPath(const AVBChunk& master, const AVBChunk* named,
                                                                 const SourceResolve* source, std::int32_t mediaKind,
                                                                 const std::optional<std::string>& fileUMID) {
    // The editor keeps its comments and import settings on the master; a
    // clip may name a composition that carries them in the master's place
    // (a subclip, or a master written out as a composition).
    std::vector<const AVBChunk*> holders{&master};
    // The index test keeps the master from being searched twice when the clip names it directly.
    if (named && named->index != master.index && named->classId == "CMPO") holders.push_back(named);
    const auto origin = [&](const AVBChunk* holder) { return holder == &master ? "Master" : "Comp"; };
    // Both holders are asked for an editor path before either is asked for import settings, so a
    // composition's editor path beats the master's import path.
    for (const AVBChunk* holder : holders)
        if (auto path = editorPath(*holder))
            return MediaPath{
                std::move(*path), holder->index, std::string(platform::kEditorPathComment),
                std::string("path from ") + origin(holder) + " _USER." + std::string(platform::kEditorPathComment),
                std::nullopt};
    for (const AVBChunk* holder : holders)
        if (auto path = masterImportSourcePath(*holder))
            return MediaPath{std::move(*path), holder->index, "_SRCFILE",
                             std::string("path from ") + origin(holder) + " _IMPORTSETTING._SRCFILE", std::nullopt};
    // The hop that found a source's path names the chunk that holds it.
    const auto locatorOf = [](const SourceResolve& resolved) {
        for (const Hop& hop : resolved.hops)
            if (hop.label == "path" && hop.fromIndex) return *hop.fromIndex;
        return resolved.sourceIndex;
    };
    // The branches exclude each other: with a source the AMA lookups are skipped, and
    // amaPathForMob is asked only for a master without rows. A branch that finds nothing falls
    // through to the token lookup.
    if (source) {
        if (source->mediaPath)
            return MediaPath{*source->mediaPath, locatorOf(*source), std::nullopt, std::nullopt, std::nullopt};
        // A track whose file has no locator yet: the master's file of the
        // kind that has one.
        const SourceResolve* other = resolvedSourceUnderMob(master.index, mediaKind);
        if (other && other->mediaPath)
            return MediaPath{*other->mediaPath, locatorOf(*other), "path", "path from another track of the Master",
                             std::nullopt};
    } else if (const auto* rows = mobgraph::rowsOf(master.properties)) {
        auto path = amaTrackPath(*rows, mediaKind);
        if (!path && mediaKind != 1) path = amaTrackPath(*rows, 1);
        if (path) return MediaPath{std::move(*path), master.index, std::nullopt, std::nullopt, std::nullopt};
    } else if (auto path = amaPathForMob(master.index)) {
        return MediaPath{std::move(*path), master.index, std::nullopt, std::nullopt, std::nullopt};
    }
    if (auto token = masterAMAToken(master, fileUMID))
        return MediaPath{std::move(token->path), master.index, token->attributeKey,
                         "path from Master " + token->attributeKey + " (path*UMID)", std::move(token->umidHex)};
    return std::nullopt;
}

AVBMobGraph::ClipMedia AVBMobGraph::clipMedia(std::uint32_t clip, std::int32_t mediaKind,
                                              std::optional<double> compositionRate) {
    ensureIndex();
    const AVBChunk& chunk = reader_.get(clip);
    if (chunk.classId != "SCLP")
        throw AVBError::invalidPropertyValue("Expected SCLP, got " + AVBChunkReader::classCode(chunk));
    Segment segment = resolveSegment(chunk, mediaKind, 0);
    ClipMedia media;
    media.name = std::move(segment.name);
    media.durationFrames = segment.lengthFrames;
    media.sourceStartFrames = segment.sourceStartFrames;
    media.sourceFps = reportedSourceFps(segment.sourceFps, compositionRate);
    media.mediaPath = std::move(segment.mediaPath);
    media.materialUMID = std::move(segment.materialUMID);
    media.fileUMID = std::move(segment.fileUMID);
    media.mediaDurationFrames = segment.mediaDurationFrames;
    media.masterIndex = segment.masterIndex;
    media.sourceIndex = segment.sourceIndex;
    media.status = segment.status;
    media.notes = std::move(segment.notes);
    return media;
}

std::optional<double> AVBMobGraph::reportedSourceFps(std::optional<double> source, std::optional<double> composition) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative rates.
    if (!source || !(*source > 0)) return std::nullopt;
    // A rate within 0.001 of the composition's is not reported: 25 against 25.0004 gives nothing,
    // while 23.976 against 24 differs by 0.024 and is returned.
    if (composition && *composition > 0 && std::fabs(*source - *composition) < 0.001) return std::nullopt;
    return source;
}

std::optional<AVBMobGraph::SourceResolve> AVBMobGraph::resolveSourceForKey(const std::string& key) {
    ensureIndex();
    const auto source = findSourceMob(key);
    if (!source) return std::nullopt;
    return resolvedSource(key, *source);
}

std::optional<std::uint32_t> AVBMobGraph::masterIndexForClip(std::uint32_t clip) {
    ensureIndex();
    const AVBChunk* chunk = find(clip);
    if (!chunk) return std::nullopt;
    const auto entry = namedChunk(chunk->properties);
    if (!entry) return std::nullopt;
    // Looks for the master with the same arguments as resolveSegment but without its fallback to a
    // source mob, so a clip that gets its media through that fallback has no master here.
    const auto followed = followToMaster(*entry, int32Of(chunk->properties, "track_id"), 0);
    if (!followed) return std::nullopt;
    return followed->first;
}

}  // namespace tovrin::avb
