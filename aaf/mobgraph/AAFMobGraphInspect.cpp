// Inspection of one master or source mob: its media, the objects that share
// its MobID and the tree of objects below its file source.
#include <algorithm>
#include <unordered_set>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"

namespace tovrin::aaf {

namespace {

// The descriptor walk takes at most 128 paths; only the first 99 taken add
// children, 24 each at most.
constexpr int kDescriptorTaken = 128;
constexpr int kDescriptorPushers = 99;
constexpr std::size_t kDescriptorChildren = 24;

// The sort key of peersWithMobID, where larger ranks come first: masters, then compositions, then
// source mobs, then anything else.
std::int64_t peerRank(const AAFObject& object) noexcept {
    if (AAFClassIDs::matches(object, AAFClassIDs::masterMob)) return 100;
    if (AAFClassIDs::matches(object, AAFClassIDs::compositionMob)) return 90;
    if (AAFClassIDs::matches(object, AAFClassIDs::sourceMob)) return 70;
    return 20;
}

std::string descriptorRole(std::string_view className) {
    std::string lower(className);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto holds = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    // Tested before the media words, so a name that holds both kinds, such as "NetworkDescriptor",
    // counts as a locator.
    if (holds("locator") || holds("network")) return "locator";
    if (holds("descriptor") || holds("cdci") || holds("pcm")) return "media";
    return "other";
}

// Notes and status of an inspected mob's media: nothing to say with a media
// file, else whether it can at least be relinked by its UMID.
void relinkState(AAFMobGraph::Segment& segment) {
    // Reads mediaPath and fileUMID, so callers must set both first. Notes already in the segment
    // are kept.
    if (segment.mediaPath) {
        segment.status = AAFMobGraph::SegmentStatus::ok;
        return;
    }
    segment.notes.push_back(segment.fileUMID ? "UMID-only (Relink)" : "no path / no File UMID");
    segment.status = AAFMobGraph::SegmentStatus::warn;
}

}  // namespace

// Passes the mob's own path as the one to leave out, so a mob is not listed as its own peer. A mob
// without a MobID has no peers.
std::vector<AAFMobGraph::Peer> AAFMobGraph::peers(const AAFObject& mob, std::string_view path) {
    const auto id = mobIDData(mob);
    if (!id) return {};
    return peersWithMobID(*id, std::string(path));
}

// Walks all objects of the document, calling pollCancel for each one. With no leaveOut, every
// object that carries the MobID is returned.
std::vector<AAFMobGraph::Peer> AAFMobGraph::peersWithMobID(std::span<const std::uint8_t> mobID,
                                                           const std::optional<std::string>& leaveOut) {
    std::vector<Peer> found;
    for (const auto& [path, candidate] : doc_.objects()) {
        pollCancel();
        if (leaveOut && path == *leaveOut) continue;
        const auto id = mobIDData(candidate);
        // The four-iterator form of std::equal also compares lengths, so an id that is only the
        // beginning of the other does not match.
        if (!id || !std::equal(id->begin(), id->end(), mobID.begin(), mobID.end())) continue;
        std::optional<std::string> name = mobName(candidate);
        // Falls back to the display name; if that is empty too, the name stays absent instead of
        // becoming an empty text.
        if (!name) {
            std::string display = candidate.getDisplayName();
            if (!display.empty()) name = std::move(display);
        }
        found.push_back(Peer{path, AAFClassNames::describe(candidate.classID), peerRank(candidate), std::move(name)});
    }
    // The path breaks ties, which gives peers of equal rank a fixed order.
    std::sort(found.begin(), found.end(),
              [](const Peer& a, const Peer& b) { return a.rank != b.rank ? a.rank > b.rank : a.path < b.path; });
    return found;
}

// Walks depth first with an explicit stack, starting from the children of path; path itself gets
// no node unless it turns up again below. The stack and the visited set hold views into the child
// path strings, so those strings must stay unchanged during the walk.
std::vector<AAFMobGraph::DescriptorNode> AAFMobGraph::descriptorNodes(std::string_view path) const {
    std::vector<DescriptorNode> nodes;
    const AAFChildPaths& top = doc_.listChildPaths(path);
    std::vector<std::string_view> stack(top.begin(), top.end());
    std::unordered_set<std::string_view> visited;
    int taken = 0;
    while (!stack.empty()) {
        // Taking from the back reverses siblings: children a, b, c are visited as c, b, a, each
        // followed by its own subtree.
        const std::string_view current = stack.back();
        stack.pop_back();
        if (taken == kDescriptorTaken) break;
        // Counted before the checks below, so a repeated path or one without an object also uses
        // up one of the 128. The values 0 to 98 may add children; 99 to 127 only add their own
        // node.
        const int before = taken++;
        // Keeps an object reached twice from being listed twice, and ends cycles among the paths.
        if (!visited.insert(current).second) continue;
        const AAFObject* found = object(current);
        if (!found) continue;
        std::string className = AAFClassNames::describe(found->classID);
        std::string role = descriptorRole(className);
        // A locator shows the path it names, whichever path the clip takes.
        std::optional<std::string> detail;
        if (const AAFProperty* url = AAFClassIDs::matches(*found, AAFClassIDs::networkLocator)
                                         ? property(*found, AAFPropertyPID::urlString)
                                         : nullptr) {
            std::string path = posixPath(AAFProperties::decodeUTF16String(url->data));
            if (!path.empty()) detail = std::move(path);
        }
        nodes.push_back(DescriptorNode{std::string(current), std::move(className), std::move(role), std::move(detail)});
        if (before < kDescriptorPushers) {
            // Of 30 children only the first 24 are pushed, and index 23 is then the next path
            // taken.
            const std::size_t count = std::min(found->childPaths.size(), kDescriptorChildren);
            for (std::size_t i = 0; i < count; ++i) stack.push_back(found->childPaths[i]);
        }
    }
    return nodes;
}

// Describes a source mob as one clip segment with a single hop, which is stored both in the
// segment and in the result. Gives nullopt when the path has no object or the object is not a
// source mob.
std::optional<AAFMobGraph::TrackResolve> AAFMobGraph::inspectSourceMob(std::string_view path) {
    const AAFObject* source = object(path);
    if (!source || !AAFClassIDs::matches(*source, AAFClassIDs::sourceMob)) return std::nullopt;
    const std::string name = mobOrDisplayName(*source);
    const std::int32_t ownLength = componentLength(*source);
    const auto rate = mediaSampleRate(*source);
    const Hop hop{0, "SourceMob", std::nullopt, std::string(path), name};

    Segment segment;
    segment.kind = SegmentKind::clip;
    segment.atomPath = std::string(path);
    segment.className = AAFClassNames::describe(source->classID);
    // A length of -1 or 0 gives 0 here and leaves mediaDurationFrames absent below; a length of 48
    // sets both to 48.
    segment.lengthFrames = std::max(ownLength, 0);
    segment.name = name;
    // A source mob's own MobID serves as the file UMID, and materialUMID stays absent.
    segment.fileUMID = umidText(mobIDData(*source));
    segment.sourceFps = rate;
    segment.mediaPath = findMediaPath(*source);
    if (ownLength >= 1) segment.mediaDurationFrames = ownLength;
    segment.sourcePath = std::string(path);
    relinkState(segment);
    segment.hops = {hop};
    // Set even when no media path was found; status and notes tell that case apart.
    segment.mediaResolved = true;

    TrackResolve resolve;
    resolve.segmentPath = std::string(path);
    resolve.mediaKindLabel = "Source";
    resolve.segments = {std::move(segment)};
    resolve.hops = {hop};
    resolve.descriptors = descriptorNodes(path);
    resolve.peers = peers(*source, path);
    // Only the edit rate falls back to 24; sourceFps stays absent when the rate is unknown.
    resolve.editFps = rate.value_or(24.0);
    return resolve;
}

// Like inspectSourceMob, but media path, file UMID and descriptors are looked up from the master.
// A master without a file source still gives a result, with no sourcePath and no descriptors.
std::optional<AAFMobGraph::TrackResolve> AAFMobGraph::inspectMasterMob(std::string_view path) {
    const AAFObject* master = object(path);
    if (!master || !AAFClassIDs::matches(*master, AAFClassIDs::masterMob)) return std::nullopt;
    const AAFObject* fileSource = fileSourceMob(*master);
    const auto duration = mediaDuration(*master);
    const std::string name = mobOrDisplayName(*master);
    const auto rate = mediaSampleRate(*master);
    const Hop hop{0, "MasterMob", std::nullopt, std::string(path), name};

    Segment segment;
    segment.kind = SegmentKind::clip;
    segment.atomPath = std::string(path);
    segment.className = AAFClassNames::describe(master->classID);
    // The clamp to 0 applies only to the fallback length; a known media duration is used as it is,
    // and an unknown one stays absent in mediaDurationFrames.
    segment.lengthFrames = duration.value_or(std::max(componentLength(*master), 0));
    segment.name = name;
    segment.materialUMID = umidText(mobIDData(*master));
    segment.fileUMID = fileUMID(*master);
    segment.sourceFps = rate;
    segment.mediaDurationFrames = duration;
    segment.masterPath = std::string(path);
    if (fileSource) segment.sourcePath = fileSource->path;
    segment.hops = {hop};
    // The path the master's clips show, by the rule they take.
    if (auto found = clipMediaPath(*master, nullptr, std::nullopt)) {
        if (found->note) segment.notes.push_back(*found->note);
        // Copies found->path into the hop's detail, so this must come before the path is moved
        // into mediaPath.
        segment.hops.push_back(
            Hop{1, std::move(found->label), std::move(found->holderPath), std::nullopt, found->path});
        segment.mediaPath = std::move(found->path);
    }
    // Must follow the lookup above. When that found a path, the status is ok even if it also left
    // a note.
    relinkState(segment);
    segment.mediaResolved = true;

    TrackResolve resolve;
    resolve.segmentPath = std::string(path);
    resolve.mediaKindLabel = "Master";
    // Copies the hops before the next line moves the segment away.
    resolve.hops = segment.hops;
    resolve.segments = {std::move(segment)};
    // The tree is that of the file source mob, while the peers below are those of the master's own
    // MobID.
    if (fileSource) resolve.descriptors = descriptorNodes(fileSource->path);
    resolve.peers = peers(*master, path);
    resolve.editFps = rate.value_or(24.0);
    return resolve;
}

}  // namespace tovrin::aaf
