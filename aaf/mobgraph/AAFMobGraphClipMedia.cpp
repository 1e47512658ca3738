// The clip media chain: from one source clip to the mobs, media file and
// hop trail it stands for.
#include <cmath>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "otio/OTIOBuilders.hpp"
#include "platform/MediaPath.hpp"

namespace tovrin::aaf {

namespace {

// Turns one source clip into the name, UMIDs, durations, media path and start frame of its
// timeline segment. The clip's SourceID leads to a named mob, and followMob goes on from there
// towards a master or source mob, which clipMediaPath and fileSourceMob then search for the file.
// sourceClipHops takes the same steps again to record them as a trail, so the two must keep
// resolving alike. Path and file source searches are remembered in maps of the graph, misses
// included. The constant here is the deepest level followMob accepts: depth 5 is still searched,
// depth 6 yields null.
constexpr int kMaxFollowMobDepth = 5;

// The file name of a path without its extension ("A001C003" of
// "/Volumes/Media/A001C003.mov"); a leading dot does not start an extension.
std::string fileStem(std::string_view path) {
    std::string name = otio::lastPathComponent(path);
    // The root alone has no file name; the empty result lets clipMedia fall back to "SourceClip".
    if (name == "/") return "";
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "A001.C003.mov" gives "A001.C003". A name that ends in a dot
    // keeps it.
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) name.erase(dot);
    return name;
}

}  // namespace

// An unresolved SourceID returns early with status fail. Otherwise the status depends on the media
// path alone: ok with one, warn without.
AAFMobGraph::ClipMedia AAFMobGraph::clipMedia(const AAFObject& clip, double editRate) {
    ClipMedia media;
    media.durationFrames = componentLength(clip);
    const std::int32_t clipStart = int32Property(clip, AAFPropertyPID::startTime);
    // Set before the mob lookup, so that an unresolved clip still reports its length and its own
    // start.
    media.sourceStartFrames = clipStart;
    const auto slot = sourceMobSlotID(clip);

    const AAFProperty* sourceID = property(clip, AAFPropertyPID::sourceID);
    const AAFObject* named = sourceID ? findMob(sourceID->data) : nullptr;
    if (!named) {
        media.name = "SourceClip";
        media.status = SegmentStatus::fail;
        media.notes.push_back("SourceID not resolved");
        return media;
    }
    const AAFObject* followed = followMob(*named, slot, 0);
    // followMob gives null for a mob class it does not handle; the named mob then stands in, so
    // mob is usable from here on.
    const AAFObject& mob = followed ? *followed : *named;
    media.masterPath = mob.path;
    if (auto path = clipMediaPath(mob, named, slot)) {
        if (path->note) media.notes.push_back(*path->note);
        media.mediaPath = std::move(path->path);
    }

    // Stays null when mob is neither a master nor a source mob, which also skips the source name
    // further down.
    const AAFObject* fileSource = nullptr;
    if (AAFClassIDs::matches(mob, AAFClassIDs::masterMob)) {
        media.materialUMID = umidText(mobIDData(mob));
        media.fileUMID = fileUMID(mob);
        media.mediaDurationFrames = mediaDuration(mob);
        fileSource = fileSourceMob(mob);
        if (fileSource) media.sourcePath = fileSource->path;
    } else if (AAFClassIDs::matches(mob, AAFClassIDs::sourceMob)) {
        // A source mob's own ID is the file UMID, while a master's own ID is the material UMID.
        media.fileUMID = umidText(mobIDData(mob));
        if (const std::int32_t length = componentLength(mob); length >= 1) media.mediaDurationFrames = length;
        fileSource = &mob;
        media.sourcePath = mob.path;
    }

    // A subclip is what the editor sees in the bin and the timeline; the
    // master behind it carries the name of the whole clip.
    const bool subclip = AAFClassIDs::matches(*named, AAFClassIDs::compositionMob) && isSubclip(*named);
    // The first name that exists wins: subclip, followed mob, file source mob, then the stem of
    // the media file.
    if (auto subclipName = subclip ? mobName(*named) : std::nullopt) {
        media.name = std::move(*subclipName);
    } else if (auto name = mobName(mob)) {
        media.name = std::move(*name);
    } else if (auto sourceName = fileSource ? mobName(*fileSource) : std::nullopt) {
        media.name = std::move(*sourceName);
        media.notes.push_back("Master.Name empty \u2192 SourceMob.Name");
    } else {
        const std::string stem = media.mediaPath ? fileStem(*media.mediaPath) : std::string();
        media.name = stem.empty() ? "SourceClip" : stem;
    }

    if (AAFClassIDs::matches(*named, AAFClassIDs::compositionMob)) {
        // The four tries share one budget for their offset walks.
        OffsetBudget budget(*this);
        std::optional<std::int32_t> start;
        // Slot and flag are tried in the same order as in followMob. The tests ask whether a value
        // exists, so a start of 0 found here ends the search like any other.
        if (slot) start = compositionSourceStart(*named, slot, true, clipStart, 0);
        if (!start && slot) start = compositionSourceStart(*named, slot, false, clipStart, 0);
        if (!start) start = compositionSourceStart(*named, std::nullopt, true, clipStart, 0);
        if (!start) start = compositionSourceStart(*named, std::nullopt, false, clipStart, 0);
        media.sourceStartFrames = start.value_or(clipStart);
    }

    if (slot) media.notes.push_back("followed SourceMobSlotID=" + std::to_string(*slot));
    // Status and notes do not depend on the name or the start: a clip with a UMID but no path is a
    // warning, not a failure.
    if (media.mediaPath) {
        media.status = SegmentStatus::ok;
    } else {
        media.notes.push_back(media.fileUMID ? "UMID-only (Relink)" : "no path / no File UMID");
        media.status = SegmentStatus::warn;
    }

    const auto rate = mediaSampleRate(mob);
    // The conversion comes last because the clip's start and the composition offsets are worked
    // out beforehand. Without a positive rate the start stays unconverted and sourceFps is not
    // set; cutToWindow later passes that same sourceFps when it converts a head cut.
    if (rate && *rate > 0) {
        media.sourceFps = rate;
        media.sourceStartFrames = convertedFrames(media.sourceStartFrames, rate, editRate);
    }
    return media;
}

// Looks up the mobs and the path as clipMedia does, but keeps each step as a numbered hop from the
// clip onwards.
std::vector<AAFMobGraph::Hop> AAFMobGraph::sourceClipHops(const AAFObject& clip, std::optional<std::int32_t> slotID) {
    std::vector<Hop> hops;
    hops.push_back(Hop{0, "SourceClip", std::nullopt, clip.path, clip.path});
    const AAFProperty* sourceID = property(clip, AAFPropertyPID::sourceID);
    const AAFObject* named = sourceID ? findMob(sourceID->data) : nullptr;
    if (!named) {
        hops.push_back(Hop{1, "SourceID", clip.path, std::nullopt, "unresolved"});
        return hops;
    }
    hops.push_back(Hop{1, "indexed", clip.path, named->path, AAFClassNames::describe(named->classID)});
    if (slotID) {
        hops.push_back(Hop{2, "slot_id", named->path, std::nullopt, "SourceMobSlotID=" + std::to_string(*slotID)});
    }
    const AAFObject* followed = followMob(*named, slotID, 0);
    if (followed && followed->path != named->path) {
        // The number is taken from the list size because the slot hop is optional: this hop is 3
        // with a slot and 2 without one.
        hops.push_back(Hop{static_cast<std::int64_t>(hops.size()), "MasterMob", named->path, followed->path,
                           mobOrDisplayName(*followed)});
    }
    // The arguments match those in clipMedia, so after a clipMedia call for the same clip the
    // answer comes from the memo. The fields are moved out of a local copy, which leaves the memo
    // entry whole.
    if (auto path = clipMediaPath(followed ? *followed : *named, named, slotID)) {
        hops.push_back(Hop{static_cast<std::int64_t>(hops.size()), std::move(path->label), std::move(path->holderPath),
                           std::nullopt, std::move(path->path)});
    }
    return hops;
}

// Searches from the most specific evidence to the least: editor comment, import setting, the file
// of the clip's own slot, then any file findMediaPath finds for the mob. The first hit wins.
std::optional<AAFMobGraph::MediaPath> AAFMobGraph::clipMediaPath(const AAFObject& mob, const AAFObject* named,
                                                                 std::optional<std::int32_t> slotID) {
    // A clip that names the mob directly must not have it searched twice, and it shares the memo
    // entry of a call without a named mob.
    if (named && named->path == mob.path) named = nullptr;
    // The zero bytes keep the three parts apart, so "a" with "bc" cannot match "ab" with "c". A
    // missing slot leaves the last part empty, which differs from slot 0.
    std::string memoKey = mob.path;
    memoKey += '\0';
    if (named) memoKey += named->path;
    memoKey += '\0';
    if (slotID) memoKey += std::to_string(*slotID);
    // A stored empty optional is a known miss and is returned without searching again.
    if (auto found = clipMediaPaths_.find(memoKey); found != clipMediaPaths_.end()) return found->second;

    const auto find = [&]() -> std::optional<MediaPath> {
        // The editor keeps its comments and import settings on the master; a
        // clip may name a composition that carries them in the master's
        // place (a subclip, or a master written out as a composition).
        std::vector<const AAFObject*> holders{&mob};
        if (named) holders.push_back(named);
        const auto origin = [&](const AAFObject* holder) {
            return std::string(holder == &mob ? "path from Master " : "path from Comp ");
        };
        const std::string comment(platform::kEditorPathComment);
        // Both holders are asked for a comment before either is asked for an import setting, so a
        // comment on the named composition beats an import setting on the mob.
        for (const AAFObject* holder : holders)
            if (auto path = editorPath(*holder))
                return MediaPath{std::move(*path), comment, holder->path, origin(holder) + "UserComments." + comment};
        for (const AAFObject* holder : holders)
            if (auto path = importSourcePath(*holder))
                return MediaPath{std::move(*path), "_SRCFILE", holder->path,
                                 origin(holder) + "_IMPORTSETTING._SRCFILE"};
        // The file the clip's own track of the master plays, before the first
        // locator anywhere below the master (another track's file).
        if (const AAFObject* source = slotID ? slotSourceMob(mob, *slotID) : nullptr) {
            if (auto url = findLocatorURL(source->path)) {
                std::string path = posixPath(*url);
                // A locator whose path comes out empty does not end the search; the wider one
                // below still runs.
                if (!path.empty()) return MediaPath{std::move(path), "path", source->path, std::nullopt};
            }
        }
        if (auto path = findMediaPath(mob)) return MediaPath{std::move(*path), "path", mob.path, std::nullopt};
        return std::nullopt;
    };
    auto result = find();
    clipMediaPaths_.emplace(std::move(memoKey), result);
    return result;
}

// A master or source mob is its own answer. A composition is searched with the slot first, then
// without it, and returns itself when nothing is found, so callers must expect a composition back.
// Null means too deep or another class.
const AAFObject* AAFMobGraph::followMob(const AAFObject& mob, std::optional<std::int32_t> slotID, int depth) {
    if (depth > kMaxFollowMobDepth) return nullptr;
    if (AAFClassIDs::matches(mob, AAFClassIDs::masterMob) || AAFClassIDs::matches(mob, AAFClassIDs::sourceMob)) {
        return &mob;
    }
    if (!AAFClassIDs::matches(mob, AAFClassIDs::compositionMob)) return nullptr;
    if (slotID) {
        if (const AAFObject* found = searchCompositionForSource(mob, slotID, true, depth)) return found;
        if (const AAFObject* found = searchCompositionForSource(mob, slotID, false, depth)) return found;
    }
    if (const AAFObject* found = searchCompositionForSource(mob, std::nullopt, true, depth)) return found;
    if (const AAFObject* found = searchCompositionForSource(mob, std::nullopt, false, depth)) return found;
    return &mob;
}

// Follows the first slot of the master that passes the slot filter, through its first source clip,
// to the source mob.
const AAFObject* AAFMobGraph::slotSourceMob(const AAFObject& master, std::int32_t slotID) {
    if (!AAFClassIDs::matches(master, AAFClassIDs::masterMob)) return nullptr;
    for (const std::string& slotPath : childPaths(master.path, AAFPropertyPID::slots)) {
        const AAFObject* slot = object(slotPath);
        if (!slot || !passesSlotID(*slot, slotID)) continue;
        const auto segmentPath = slotSegmentPath(slotPath);
        const auto clipPath = segmentPath ? firstSourceClip(*segmentPath, 0) : std::nullopt;
        const AAFObject* clip = clipPath ? object(*clipPath) : nullptr;
        const AAFProperty* sourceID = clip ? property(*clip, AAFPropertyPID::sourceID) : nullptr;
        const AAFObject* source = sourceID ? findMob(sourceID->data) : nullptr;
        // The matching slot decides alone: if it leads to no source mob the answer is null, and
        // later slots are not tried.
        if (!source || !AAFClassIDs::matches(*source, AAFClassIDs::sourceMob)) return nullptr;
        return source;
    }
    return nullptr;
}

// Unlike slotSourceMob, this passes over slots that lead nowhere and takes the first picture slot
// that reaches a source mob.
const AAFObject* AAFMobGraph::fileSourceMob(const AAFObject& master) {
    if (auto found = fileSourceMobs_.find(master.path); found != fileSourceMobs_.end()) return found->second;
    const AAFObject* result = nullptr;
    for (const std::string& slotPath : childPaths(master.path, AAFPropertyPID::slots)) {
        const auto segmentPath = slotSegmentPath(slotPath);
        const AAFObject* segment = segmentPath ? object(*segmentPath) : nullptr;
        // Only picture counts, so a master with nothing but sound slots yields null.
        if (!segment || dataKind(*segment) != AAFDataKind::picture) continue;
        const auto clipPath = firstSourceClip(*segmentPath, 0);
        const AAFObject* clip = clipPath ? object(*clipPath) : nullptr;
        const AAFProperty* sourceID = clip ? property(*clip, AAFPropertyPID::sourceID) : nullptr;
        const AAFObject* source = sourceID ? findMob(sourceID->data) : nullptr;
        if (source && AAFClassIDs::matches(*source, AAFClassIDs::sourceMob)) {
            result = source;
            break;
        }
    }
    // Null is stored as well, so a master without a picture source is searched once.
    fileSourceMobs_.emplace(master.path, result);
    return result;
}

}  // namespace tovrin::aaf
