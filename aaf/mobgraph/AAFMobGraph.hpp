#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aaf/AAFBytes.hpp"
#include "aaf/AAFObject.hpp"

namespace tovrin::aaf {

class Ostrel;

// The mob-graph resolver of one opened AAF document: it follows a
// composition's source clips to master mobs, file source mobs and media
// files, and answers in the plain records nested here.
//
// It only reads the document (objects(), findObject, listChildPaths) and
// keeps everything it learns to itself: its own MobID index, its own sample
// rate cache and the memos that keep repeated walks linear. Make one per
// request; while it lives nobody may edit the document, but any number of
// resolvers may read one document from as many threads.
//
//     AAFMobGraph graph(document);
//     for (const std::string& slot : graph.childPaths(compositionPath, AAFPropertyPID::slots)) ...
//     AAFMobGraph::ClipMedia media = graph.clipMedia(*clip, 25.0);
class AAFMobGraph final {
public:
    enum class SegmentKind : std::uint8_t { clip, gap };
    enum class SegmentStatus : std::uint8_t { ok, warn, fail };

    // One step of a hop trail.
    struct Hop {
        std::int64_t step = 0;  // 0 for the first hop of a trail
        std::string label;
        std::optional<std::string> fromPath;
        std::optional<std::string> toPath;
        std::string detail;

        // step "|" from "|" to "|" label, "-" for an absent path.
        std::string id() const;
        friend bool operator==(const Hop&, const Hop&) = default;
    };

    // One atom of a flattened track, in edit units of the track.
    struct Segment {
        SegmentKind kind = SegmentKind::gap;
        std::string atomPath;
        std::string className;
        std::int32_t timelineStart = 0;
        std::int32_t lengthFrames = 0;
        std::string name;
        std::optional<std::string> materialUMID;
        std::optional<std::string> fileUMID;
        std::int32_t sourceStartFrames = 0;
        std::optional<double> sourceFps;
        std::optional<std::string> mediaPath;
        std::optional<std::int32_t> mediaDurationFrames;
        std::optional<std::string> masterPath;
        std::optional<std::string> sourcePath;
        std::vector<std::string> notes;
        SegmentStatus status = SegmentStatus::ok;
        std::vector<Hop> hops;
        bool mediaResolved = false;

        // timelineStart "|" atomPath "|" kind "|" lengthFrames.
        std::string id() const;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // What one source clip resolves to, before it becomes a Segment.
    struct ClipMedia {
        std::string name;
        std::int32_t durationFrames = 0;
        std::int32_t sourceStartFrames = 0;
        std::optional<double> sourceFps;
        std::optional<std::string> mediaPath;
        std::optional<std::string> materialUMID;
        std::optional<std::string> fileUMID;
        std::optional<std::int32_t> mediaDurationFrames;
        std::optional<std::string> masterPath;
        std::optional<std::string> sourcePath;
        SegmentStatus status = SegmentStatus::ok;
        std::vector<std::string> notes;

        friend bool operator==(const ClipMedia&, const ClipMedia&) = default;
    };

    // One object of a mob's descriptor tree.
    struct DescriptorNode {
        std::string path;
        std::string className;
        std::string role;  // "locator", "media" or "other"
        std::optional<std::string> detail;

        const std::string& id() const noexcept { return path; }
        friend bool operator==(const DescriptorNode&, const DescriptorNode&) = default;
    };

    // Another object that carries the same MobID.
    struct Peer {
        std::string path;
        std::string className;
        std::int64_t rank = 0;
        std::optional<std::string> name;

        const std::string& id() const noexcept { return path; }
        friend bool operator==(const Peer&, const Peer&) = default;
    };

    // The timecode of a composition.
    struct CompositionTiming {
        std::string timecodePath;
        double fps = 24.0;
        bool dropFrame = false;
        std::int32_t startFrames = 0;
        std::int32_t lengthFrames = 0;

        // "30 fps · len 96f · start 900f": the rate rounded half away from
        // zero and raised to at least 1, "?" for a rate that is not finite.
        std::string summary() const;
        friend bool operator==(const CompositionTiming&, const CompositionTiming&) = default;
    };

    // Everything the mob-graph sheet shows for one track, segment or mob.
    struct TrackResolve {
        std::optional<std::string> compositionPath;
        std::optional<std::int64_t> trackIndex;
        std::string segmentPath;
        std::optional<std::string> slotPath;
        std::string mediaKindLabel;
        std::vector<Segment> segments;
        std::vector<Hop> hops;
        std::vector<DescriptorNode> descriptors;
        std::vector<Peer> peers;
        std::optional<CompositionTiming> timing;
        double editFps = 24.0;

        friend bool operator==(const TrackResolve&, const TrackResolve&) = default;
    };

    // One selectable track of a composition.
    struct TrackChoice {
        std::int64_t index = 0;
        std::string slotPath;
        std::string segmentPath;
        std::string name;  // "V1", "A2"...
        std::string kind;  // "Video" or "Audio"
        std::int64_t segmentCount = 0;

        std::int64_t id() const noexcept { return index; }
        // "V1 · Video · 12 segs", "A3 · Audio · 1 seg".
        std::string title() const;
        friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
    };

    explicit AAFMobGraph(const Ostrel& document);
    AAFMobGraph(const AAFMobGraph&) = delete;
    AAFMobGraph& operator=(const AAFMobGraph&) = delete;

    const Ostrel& doc() const noexcept { return doc_; }

    // --- References and the small operations every walk uses ---

    // The element paths of a reference property: the children whose last
    // component begins with the storage name the property holds, in element
    // index order; with an empty storage name, every child whose last
    // component holds "-" and "{", in stored order.
    const std::vector<std::string>& childPaths(std::string_view path, std::uint16_t pid);
    // The segment of a slot: MobSlot.Segment as a strong reference to an
    // existing object, else "<slot>/Segment-4803" when that exists.
    std::optional<std::string> slotSegmentPath(std::string_view slotPath) const;
    // The one path a Selector stands for: Selected, "<path>/Selected-f01",
    // or the first Alternate.
    std::optional<std::string> selectorChoice(std::string_view path);
    // The one path an EssenceGroup stands for: "<path>/Selected-f01", the
    // StillFrame, or the first Choice.
    std::optional<std::string> essenceGroupChoice(std::string_view path);
    // Tagged values by name (a later one of a name wins), each shown as
    // indirectValueText of its value.
    std::map<std::string, std::string> taggedValues(std::string_view path, std::uint16_t pid);
    // "%02x" per byte.
    static std::vector<std::string> hexByteTexts(std::span<const std::uint8_t> bytes);

    // --- Mobs by MobID, locators and sample rates below an object ---

    // The master, source or composition mob whose MobID is exactly these
    // bytes. Of several, a master before a source before a composition, then
    // the smaller path by bytes.
    const AAFObject* findMob(std::span<const std::uint8_t> mobID);
    // Depth-first below the start object (never the start itself): the first
    // NetworkLocator with a non-empty URLString. At most 256 paths examined,
    // children pushed by the first 199 only, 32 per object.
    std::optional<std::string> findLocatorURL(std::string_view startPath) const;
    // The same walk for the first FileDescriptor.SampleRate strictly between
    // 1 and 120.
    std::optional<double> searchSampleRate(std::string_view startPath) const;
    // A locator's URL or path as a path of the local file system; a host or a
    // lost first component becomes a volume under /Volumes (the files come
    // from another platform). Asks the file system whether the path exists.
    static std::string posixPath(std::string_view locator);
    static std::string volumeFixedPath(std::string_view path);
    // "0x" and 64 lower-case hex digits: bytes 0-15 as stored, then the
    // material number (bytes 16-31) in GUID text order. None under 32 bytes or
    // for 32 zero bytes.
    static std::optional<std::string> umidText(std::optional<std::span<const std::uint8_t>> bytes);

    // --- Media lookups of one mob, each remembered by mob path ---

    // posixPath of the first locator met by the mob reference walk: the mob,
    // then the mobs its source clips name, depth first, at most 64 pops.
    std::optional<std::string> findMediaPath(const AAFObject& mob);
    // findSampleRate, remembered per mob path (an absent rate too).
    std::optional<double> mediaSampleRate(const AAFObject& mob);
    // searchSampleRate along the mob reference walk.
    std::optional<double> findSampleRate(const AAFObject& mob);
    // The UMID text of the source mob itself, or of the first source mob
    // found under its picture slots, then under all of its slots.
    std::optional<std::string> fileUMID(const AAFObject& mob);
    // The first slot segment Length of at least 1, picture slots first.
    std::optional<std::int32_t> mediaDuration(const AAFObject& mob);
    // The source mob a segment leads to (nesting depth up to 15).
    const AAFObject* sourceMobUnderSegment(std::string_view path, int depth);
    // The mob itself when it is a source mob, else the first source mob
    // under its picture slots, then under all of its slots. A mob met again
    // on the road that led to it gives none for that branch.
    const AAFObject* sourceMobOfMob(const AAFObject& mob);

    // --- Source search through compositions ---

    // The master or source mob behind a composition: the first clip of each
    // passing slot, followed through nested compositions while the depth
    // stays under 6.
    const AAFObject* searchCompositionForSource(const AAFObject& mob, std::optional<std::int32_t> slotID,
                                                bool pictureOnly, int depth);
    // The source start at `offset` in the first passing slot of a composition.
    std::optional<std::int32_t> compositionSourceStart(const AAFObject& mob, std::optional<std::int32_t> slotID,
                                                       bool pictureOnly, std::int32_t offset, int depth);
    // The first SourceClip in tree order (depth up to 23).
    std::optional<std::string> firstSourceClip(std::string_view path, int depth);
    // The SourceClip covering frame `offset` of a tree (depth up to 13).
    std::optional<std::string> sourceClipAt(std::string_view path, std::int32_t offset, int depth);
    // The source start reached at frame `offset` of a tree (depth up to 13;
    // compositions followed below depth 5).
    std::int32_t sourceStartAt(std::string_view path, std::int32_t offset, int depth);

    // --- Clip media chain ---

    // What a source clip stands for: its mobs, media file, UMIDs, duration
    // and rate, with notes and a status; the source start converted from the
    // edit rate to the media rate when they differ.
    ClipMedia clipMedia(const AAFObject& clip, double editRate);
    // The hops from a clip to the mob its SourceID names and on to the mob
    // that one leads to.
    std::vector<Hop> sourceClipHops(const AAFObject& clip, std::optional<std::int32_t> slotID);
    // A master or source mob is its own result; a composition leads to the
    // mob behind it, or stands itself; anything else gives none.
    const AAFObject* followMob(const AAFObject& mob, std::optional<std::int32_t> slotID, int depth);
    // The source mob that the first clip of a master's picture slots names.
    const AAFObject* fileSourceMob(const AAFObject& master);

private:
    struct SearchKey {
        std::string path;
        std::int64_t slotID;  // the 32-bit id, or a value outside that range for none
        bool pictureOnly;
        int depth;
        friend bool operator==(const SearchKey&, const SearchKey&) = default;
    };
    struct SearchKeyHash {
        std::size_t operator()(const SearchKey& key) const noexcept;
    };
    // Gives the offset walks of one request their budget of steps, unless
    // one already runs (nested calls share the outer one).
    class OffsetBudget {
    public:
        explicit OffsetBudget(AAFMobGraph& graph);
        ~OffsetBudget();
        OffsetBudget(const OffsetBudget&) = delete;
        OffsetBudget& operator=(const OffsetBudget&) = delete;

    private:
        AAFMobGraph& graph_;
        bool owner_;
    };
    struct PlacedComponent;

    template <class Result, class Visit>
    std::optional<Result> belowObject(std::string_view startPath, Visit visit) const;
    template <class Result, class Test>
    std::optional<Result> mobReferenceWalk(const AAFObject& mob, Test test);
    template <class Found>
    auto overSlotsPictureFirst(const AAFObject& mob, Found found) -> decltype(found(std::string_view{}));
    // False once the offset walks of the running request have spent their
    // budget; always true outside one.
    bool spendOffsetStep() noexcept;
    std::optional<std::vector<PlacedComponent>> placeComponents(const std::vector<std::string>& paths);
    const AAFObject* object(std::string_view path) const;
    bool passesSlotID(const AAFObject& slot, std::optional<std::int32_t> slotID) const;
    bool isPicture(std::string_view path) const;

    const Ostrel& doc_;
    std::unordered_map<std::string, std::vector<std::string>> childPathMemo_;
    std::optional<std::unordered_map<AAFBytes, const AAFObject*>> mobIndex_;
    std::unordered_map<std::string, std::optional<double>> sampleRates_;
    std::unordered_map<std::string, std::optional<std::string>> mediaPaths_;
    std::unordered_map<std::string, std::optional<std::string>> fileUMIDs_;
    std::unordered_map<std::string, std::optional<std::int32_t>> mediaDurations_;
    std::unordered_map<std::string, const AAFObject*> fileSourceMobs_;
    std::unordered_map<std::string, const AAFObject*> sourceMobs_;
    std::unordered_map<SearchKey, const AAFObject*, SearchKeyHash> searches_;
    // Mob paths entered on the current road of sourceMobOfMob.
    std::unordered_set<std::string> road_;
    // Steps left to the offset walks of one request; negative when none runs.
    std::int64_t offsetSteps_ = -1;
};

std::string_view rawValue(AAFMobGraph::SegmentKind kind) noexcept;
std::string_view rawValue(AAFMobGraph::SegmentStatus status) noexcept;
// Exact, case-sensitive matches of the raw values.
std::optional<AAFMobGraph::SegmentKind> segmentKindFromRaw(std::string_view text) noexcept;
std::optional<AAFMobGraph::SegmentStatus> segmentStatusFromRaw(std::string_view text) noexcept;

}  // namespace tovrin::aaf

// Hashes over every field in declaration order: an optional as a presence
// flag and its value, an enumeration as its raw text, a list as its count
// and its elements.
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::Hop> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::Hop& hop) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::Segment> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::Segment& segment) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::ClipMedia> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::ClipMedia& media) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::DescriptorNode> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::DescriptorNode& node) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::Peer> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::Peer& peer) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::CompositionTiming> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::CompositionTiming& timing) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::TrackResolve> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::TrackResolve& resolve) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFMobGraph::TrackChoice> {
    std::size_t operator()(const tovrin::aaf::AAFMobGraph::TrackChoice& choice) const noexcept;
};
