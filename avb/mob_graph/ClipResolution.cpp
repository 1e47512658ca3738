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
    const auto indexedType = isCMPO ? int32Of(indexedMob->properties, "mob_type_id") : std::nullopt;
    std::optional<std::string> compositionName;
    if (indexedType == 1) compositionName = nameOf(indexedMob->properties, "name");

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
        mobgraph::WorkBudget budget(reader_.chunkCount());
        segment.sourceStartFrames = followMasterTracks(*indexed, trackId, start, 0, budget);
    }

    bool needPath = false;
    if (const SourceResolve* source = resolvedSourceUnderMob(masterIndex, mediaKind)) {
        takeSourceFields(segment, *source, true);
        segment.status = source->status;
        segment.notes.insert(segment.notes.end(), source->notes.begin(), source->notes.end());
        appendRenumbered(segment.hops, source->hops);
        needPath = !source->mediaPath;
    } else {
        segment.fileUMID = masterFileUMID(masterIndex, mediaKind, {});
        if (auto path = masterMediaPath(master, mediaKind)) {
            segment.mediaPath = path;
            segment.status = SegmentStatus::ok;
        } else {
            segment.notes.push_back(segment.fileUMID ? "MSML-only (Relink)" : "no path / no File UMID");
            segment.status = SegmentStatus::warn;
            needPath = true;
        }
    }

    if (needPath) {
        bool found = false;
        if (auto path = masterImportSourcePath(master)) {
            segment.notes.push_back("path from Master _IMPORTSETTING._SRCFILE");
            appendHop(segment.hops, "_SRCFILE", masterIndex, std::nullopt, *path);
            segment.mediaPath = path;
            found = true;
        } else if (auto token = masterAMAToken(master, segment.fileUMID)) {
            segment.notes.push_back("path from Master " + token->attributeKey + " (path*UMID)");
            if (!segment.fileUMID && token->umidHex) segment.fileUMID = normalizedUMIDHex(*token->umidHex);
            appendHop(segment.hops, token->attributeKey, masterIndex, std::nullopt, token->path);
            segment.mediaPath = token->path;
            found = true;
        }
        if (found && segment.status == SegmentStatus::fail) segment.status = SegmentStatus::warn;
    }
    if (auto path = editorPath(master)) {
        segment.notes.push_back("path from Master _USER." + std::string(platform::kEditorPathComment));
        appendHop(segment.hops, std::string(platform::kEditorPathComment), masterIndex, std::nullopt, *path);
        segment.mediaPath = std::move(path);
        if (segment.status == SegmentStatus::fail) segment.status = SegmentStatus::warn;
    }
    noteResolveMedia(master, segment.notes);
    if (!segment.materialUMID) {
        segment.notes.push_back("no Material UMID");
        if (segment.status == SegmentStatus::ok) segment.status = SegmentStatus::warn;
    }
    return segment;
}

std::optional<std::string> AVBMobGraph::masterMediaPath(const AVBChunk& master, std::int32_t mediaKind) {
    if (const auto* rows = mobgraph::rowsOf(master.properties)) {
        if (auto path = amaTrackPath(*rows, mediaKind)) return path;
        if (mediaKind != 1)
            if (auto path = amaTrackPath(*rows, 1)) return path;
    } else if (auto path = amaPathForMob(master.index)) {
        return path;
    }
    if (auto path = masterImportSourcePath(master)) return path;
    if (auto token = masterAMAToken(master, std::nullopt)) return token->path;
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
    if (!source || !(*source > 0)) return std::nullopt;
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
    const auto followed = followToMaster(*entry, int32Of(chunk->properties, "track_id"), 0);
    if (!followed) return std::nullopt;
    return followed->first;
}

}  // namespace tovrin::avb
