#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"

namespace tovrin::avb {

class Kelmar;

// How a bin's compositions reach their media: the segments of a track, and
// for each source clip the master mob, source mob, descriptors, media-file
// link and media file it leads to, each step kept as a hop with notes and a
// status.
//
// A graph reads a document that nobody edits while it lives, through a const
// view: chunks the document has not decoded are decoded into copies held by
// the graph, so several graphs may read one document from several threads.
// One graph belongs to one thread. Everything it caches (the mob index, the
// chunks of each MobID, resolved sources) is a pure function of the document,
// built on first need and kept for the graph's life, so results are those of
// an uncached resolver.
class AVBMobGraph {
public:
    enum class SegmentKind { clip, gap };
    enum class SegmentStatus { ok, warn, fail };
    static std::string_view rawValue(SegmentKind kind) noexcept;
    static std::string_view rawValue(SegmentStatus status) noexcept;
    static std::optional<SegmentKind> segmentKind(std::string_view raw) noexcept;
    static std::optional<SegmentStatus> segmentStatus(std::string_view raw) noexcept;

    // One step of a resolution trail.
    struct Hop {
        std::int64_t step = 0;  // position in the trail it was made for
        std::string label;
        std::optional<std::uint32_t> fromIndex;
        std::optional<std::uint32_t> toIndex;
        std::string detail;

        // "2|14|-|indexed".
        std::string id() const;
        friend bool operator==(const Hop&, const Hop&) = default;
    };

    // One stretch of a track's timeline.
    struct Segment {
        SegmentKind kind = SegmentKind::clip;
        std::uint32_t atomIndex = 0;
        std::string classId;
        std::int32_t timelineStart = 0;
        std::int32_t lengthFrames = 0;
        std::string name;
        std::optional<std::string> materialUMID;
        std::optional<std::string> fileUMID;
        std::int32_t sourceStartFrames = 0;
        std::optional<double> sourceFps;
        std::optional<std::string> mediaPath;
        std::optional<std::int32_t> mediaDurationFrames;
        std::optional<std::uint32_t> masterIndex;
        std::optional<std::uint32_t> sourceIndex;
        std::optional<std::uint32_t> descriptorIndex;
        std::optional<std::uint32_t> msmlIndex;
        std::optional<std::int32_t> msmlDomainType;
        std::vector<std::string> notes;
        SegmentStatus status = SegmentStatus::ok;
        std::vector<Hop> hops;
        bool mediaResolved = false;

        // "0|7|gap|25".
        std::string id() const;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // A composition's timecode, from its first timecode track.
    struct CompositionTiming {
        std::uint32_t tccpIndex = 0;
        std::int32_t fps = 25;
        bool dropFrame = false;
        std::int32_t startFrames = 0;
        std::int32_t lengthFrames = 0;

        // "25 fps · len 00:00:10:00 (250f) · start 01:00:00:00 (90000f)".
        std::string summary() const;
        friend bool operator==(const CompositionTiming&, const CompositionTiming&) = default;
    };

    // One node of a source mob's descriptor chain.
    struct DescriptorNode {
        std::uint32_t index = 0;
        std::string classId;
        std::string role;  // "msml", "locator", "media" or "other"
        std::optional<std::string> detail;

        std::uint32_t id() const noexcept { return index; }
        friend bool operator==(const DescriptorNode&, const DescriptorNode&) = default;
    };

    // Another chunk that shares a MobID.
    struct Peer {
        std::uint32_t index = 0;
        std::string classId;
        std::int64_t rank = 0;
        std::optional<std::string> name;

        std::uint32_t id() const noexcept { return index; }
        friend bool operator==(const Peer&, const Peer&) = default;
    };

    // The resolution of one source mob.
    struct SourceResolve {
        std::string key;
        std::uint32_t sourceIndex = 0;
        std::optional<std::string> name;
        std::optional<std::uint32_t> descriptorIndex;
        std::vector<DescriptorNode> descriptors;
        std::optional<std::uint32_t> msmlIndex;
        std::optional<std::int32_t> msmlDomainType;
        std::optional<std::string> fileUMID;
        std::optional<std::string> mediaPath;
        std::optional<double> editRate;
        std::vector<Peer> peers;
        std::vector<Hop> hops;
        std::vector<std::string> notes;
        SegmentStatus status = SegmentStatus::ok;

        friend bool operator==(const SourceResolve&, const SourceResolve&) = default;
    };

    // The media of one source clip, as the OTIO exports use it.
    struct ClipMedia {
        std::string name;
        std::int32_t durationFrames = 0;
        std::int32_t sourceStartFrames = 0;
        std::optional<double> sourceFps;  // only when it differs from the composition's rate
        std::optional<std::string> mediaPath;
        std::optional<std::string> materialUMID;
        std::optional<std::string> fileUMID;
        std::optional<std::int32_t> mediaDurationFrames;
        std::optional<std::uint32_t> masterIndex;
        std::optional<std::uint32_t> sourceIndex;
        SegmentStatus status = SegmentStatus::ok;
        std::vector<std::string> notes;

        friend bool operator==(const ClipMedia&, const ClipMedia&) = default;
    };

    // One selectable track of a composition.
    struct TrackChoice {
        std::int64_t index = 0;  // position in the composition's "tracks"
        std::string name;
        std::int32_t mediaKindId = 0;
        std::string mediaKindLabel;
        std::uint32_t componentIndex = 0;
        std::int64_t segmentCount = 0;

        // "Track 1 · picture · 3 segs · #12".
        std::string title() const;
        std::int64_t id() const noexcept { return index; }
        friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
    };

    // What the mob-graph sheet shows for one track or one inspected mob.
    struct TrackResolve {
        std::optional<std::uint32_t> compositionIndex;
        std::optional<std::int64_t> trackIndex;
        std::uint32_t componentIndex = 0;
        std::int32_t mediaKindId = 0;
        std::string mediaKindLabel;
        std::vector<Segment> segments;
        std::vector<Hop> hops;
        std::vector<DescriptorNode> descriptors;
        std::vector<Peer> peers;
        std::optional<CompositionTiming> timing;

        friend bool operator==(const TrackResolve&, const TrackResolve&) = default;
    };

    // A clip's media path and where it was found.
    struct MediaPath {
        std::string path;
        // The chunk that names it: the mob whose attributes hold it, or the
        // locator of the clip's source.
        std::uint32_t holder = 0;
        // The hop label and note that show where it came from ("UNC Path",
        // "_SRCFILE", "path", an AMA attribute key); none for the locator of
        // the clip's own source, which the source's own trail shows.
        std::optional<std::string> label;
        std::optional<std::string> note;
        // The UMID an AMA token names with its path.
        std::optional<std::string> umidHex;

        friend bool operator==(const MediaPath&, const MediaPath&) = default;
    };

    // One AMA source entry of an attribute list: "_AMA_SOURCEMOBID<n>" with
    // a value "path*UMID".
    struct AMASourceMobIDToken {
        std::string path;
        std::optional<std::string> umidHex;
        std::int64_t index = 0;
        std::string attributeKey;

        friend bool operator==(const AMASourceMobIDToken&, const AMASourceMobIDToken&) = default;
    };

    using TrackRows = std::vector<AVBPropertyMap>;
    using IndexSet = std::set<std::uint32_t>;
    struct TransparentHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    // Maps by mob key that take a string_view for lookups.
    template <typename V>
    using KeyMap = std::unordered_map<std::string, V, TransparentHash, std::equal_to<>>;

    // Creating a graph reads nothing.
    explicit AVBMobGraph(const Kelmar& document);
    // Asked before each chunk the graph reads; a true answer ends the
    // operation under way with AVBError::cancelled, leaving no partial
    // result. None (the default) never cancels.
    void setCancelTest(std::function<bool()> test) { reader_.setCancelTest(std::move(test)); }
    AVBMobGraph(const AVBMobGraph&) = delete;
    AVBMobGraph& operator=(const AVBMobGraph&) = delete;

    const Kelmar& document() const noexcept { return reader_.document(); }
    // A chunk as the graph reads it, decoded; null when the document has none.
    const AVBChunk* chunkAt(std::uint32_t index) const { return reader_.find(index); }

    // --- Mob index and peers ---

    // The mob index: mob key to the one chunk ("CMPO" or "MSML") that stands
    // for it. Empty until built; built at most once.
    std::optional<std::uint32_t> indexedChunk(std::string_view key) const;
    std::size_t mobIndexSize() const noexcept { return indexByWords_.size() + indexByText_.size(); }
    bool didBuildIndex() const noexcept { return didBuildIndex_; }
    // The chunk a clip (or any referrer) names by its MobID, and the source
    // mob of that MobID: by the whole MobID where the index holds another
    // mob of the same hi/lo words, else by the words.
    std::optional<std::uint32_t> namedChunk(const AVBPropertyMap& referrer);
    std::optional<std::uint32_t> namedSourceMob(const AVBPropertyMap& referrer);
    // Fills the index; callers test and set `didBuildIndex` first.
    void buildIndex();
    // 2 for a group composition, 0 for its companion, 1 for another
    // composition, 0 for any other class.
    static std::int64_t usageRank(const AVBChunk& chunk);
    // Every chunk of the key but `excluding`, best match first.
    std::vector<Peer> peers(std::string_view key, std::optional<std::uint32_t> excluding);
    std::vector<Peer> peersOfProperties(const AVBPropertyMap& properties, std::optional<std::uint32_t> excluding);

    // --- Inner clip search and media kind ---

    // The track-group classes, the groups whose inner track is the highest,
    // and the classes shown as one effect segment.
    static const std::set<std::string, std::less<>>& trackGroupClasses();
    static const std::set<std::string, std::less<>>& highestIndexClasses();
    static const std::set<std::string, std::less<>>& effectSegmentClasses();

    // The first "SCLP" or "CLIP" under a component; none below depth 23.
    std::optional<std::uint32_t> findInnerClip(std::uint32_t index, std::int32_t mediaKind, std::int64_t depth = 0);
    std::optional<std::uint32_t> firstTrackOfKind(std::optional<std::int32_t> kind, const TrackRows& rows);
    std::optional<std::uint32_t> highestIndexTrack(std::optional<std::int32_t> kind, const TrackRows& rows);
    std::optional<std::uint32_t> pickInnerTrack(const TrackRows& rows, std::int32_t kind);
    // The component's "media_kind_id", else that of its inner clip.
    std::optional<std::int32_t> mediaKindId(std::uint32_t index);

    // --- Source and descriptor resolution ---

    SourceResolve resolveSource(const std::string& key, std::uint32_t source);
    SourceResolve resolveSourceDescriptor(const std::string& key, std::uint32_t source);
    std::optional<SourceResolve> resolvePhysicalAMA(std::uint32_t source);
    std::optional<std::uint32_t> findAMASourceMob(std::string_view key);
    std::optional<std::int32_t> descriptorMobKind(std::uint32_t source);
    static std::optional<double> editRate(const AVBPropertyMap& properties);
    static std::string descriptorRole(std::string_view classId);
    static std::optional<std::string> domainLabel(const AVBPropertyMap& properties);
    static void msmlDomainNote(std::optional<std::int32_t> domainType, bool hasMobID, std::vector<std::string>& notes);
    static std::optional<std::string> locatorPath(const AVBPropertyMap& properties);

    // --- Source lookups and source-file texts ---

    std::optional<SourceResolve> resolveSourceUnderMob(std::uint32_t mob, std::int32_t mediaKind);
    std::optional<SourceResolve> resolveSourceOfProperties(const AVBPropertyMap& properties);
    std::optional<std::uint32_t> findSourceMob(std::string_view key);
    std::optional<std::uint32_t> findSourceMobOrIndexed(std::string_view key);
    std::optional<std::string> fileUMIDForKey(std::string_view key, const IndexSet& visited);
    std::optional<std::string> masterFileUMID(std::uint32_t mob, std::int32_t mediaKind, const IndexSet& visited);
    std::optional<std::string> sourceFileUMID(std::uint32_t source);
    std::optional<std::string> sourceFileText(const AVBValue* value);
    std::optional<std::string> importSettingSourceFile(const AVBPropertyMap& properties);
    static std::string normalizedUMIDHex(std::string_view text);

    // --- AMA links and media made by another editor ---

    static constexpr std::string_view resolveCommentValue = "Created by Resolve";
    static constexpr std::string_view resolveNote = "Davinci Resolve";

    void amaSourceMobIDTokens(const AVBPropertyMap& attributes, std::int64_t depth, std::int64_t maxDepth,
                              IndexSet& visited, std::vector<AMASourceMobIDToken>& tokens);
    std::vector<AMASourceMobIDToken> sortedAMASourceMobIDTokens(const AVBPropertyMap& attributes,
                                                                std::int64_t maxDepth);
    std::optional<AMASourceMobIDToken> pickAMASourceMobIDToken(const AVBPropertyMap& attributes,
                                                               const std::optional<std::string>& umid);
    bool mentionsResolve(const AVBPropertyMap& attributes, std::int64_t maxDepth);
    std::optional<std::string> amaPathForMob(std::uint32_t index);
    std::optional<std::string> amaTrackPath(const TrackRows& rows, std::int32_t mediaKind);
    static std::optional<std::pair<std::string, std::optional<std::string>>> parseAMAToken(std::string_view text);
    std::optional<std::string> masterImportSourcePath(const AVBChunk& mob);
    // The path the editor's user comment "UNC Path" (in the `_USER` list of
    // the mob's attributes) keeps, as this system sees it.
    std::optional<std::string> editorPath(const AVBChunk& mob);
    std::optional<AMASourceMobIDToken> masterAMAToken(const AVBChunk& mob, const std::optional<std::string>& umid);
    void noteResolveMedia(const AVBChunk& mob, std::vector<std::string>& notes);

    // --- Master and group composition following ---

    using Followed = std::pair<std::uint32_t, std::vector<Hop>>;
    // The mob whose media a clip naming `mob` shows (a master, or the
    // composition standing in for one), with the hops of the way.
    std::optional<Followed> followToMaster(std::uint32_t mob, std::optional<std::int32_t> trackId, std::int64_t depth);
    std::optional<Followed> followTracksToMaster(const TrackRows& rows, std::uint32_t owner,
                                                 std::optional<std::int32_t> trackId,
                                                 std::optional<std::int32_t> mediaKind, std::int64_t depth);
    // The other compositions of a key: the group companions ("usage_code" 5)
    // when there are any, else the rest.
    std::vector<std::uint32_t> compositionPeers(std::string_view key, std::uint32_t excluding);
    // The first source frame a clip naming `mob` uses, its start carried down.
    std::int32_t followMasterTracks(std::uint32_t mob, std::optional<std::int32_t> trackId, std::int32_t start,
                                    std::int64_t depth);
    std::optional<std::int32_t> startThroughTracks(const TrackRows& rows, std::uint32_t owner,
                                                   std::optional<std::int32_t> trackId, std::int32_t start,
                                                   std::int64_t depth);
    std::int32_t startThroughComponent(std::uint32_t component, std::int32_t offset, std::int64_t depth);
    // The hop details; a null chunk is one that cannot be read.
    static std::string masterHopDetail(const AVBChunk* chunk);
    static std::string compositionHopDetail(const AVBChunk* chunk);
    static std::string clipHopDetail(const AVBChunk* chunk);

    // --- Clip segment resolution ---

    // A source clip followed to its master, source and media; never fails.
    Segment resolveSegment(const AVBChunk& clip, std::int32_t mediaKind, std::int32_t timelineStart);
    // What the OTIO exports ask of a clip. missingChunk, or invalidPropertyValue
    // "Expected SCLP, got " and the class code.
    ClipMedia clipMedia(std::uint32_t clip, std::int32_t mediaKind, std::optional<double> compositionRate);
    // The one rule for the media path of a clip that shows `master` (a
    // master, or the composition standing in for one), which every segment,
    // mob inspection and export takes: the editor's "UNC Path" comment, then
    // the file the media was imported from (each sought on the master, then
    // on `named`, the composition the clip names when that is another mob),
    // then the file of `source`, the source mob the clip's own track plays
    // (when that file has no locator, the master's first file of the kind
    // that has one); without a source, the AMA link of the master's tracks;
    // last, the master's AMA token for `fileUMID`.
    std::optional<MediaPath> clipMediaPath(const AVBChunk& master, const AVBChunk* named, const SourceResolve* source,
                                           std::int32_t mediaKind, const std::optional<std::string>& fileUMID);
    // The source mob resolved under a master for a clip: the one the
    // master's track `trackId` of the kind plays, else the first of the kind
    // whose file has a path (resolveSourceUnderMob).
    const SourceResolve* trackSource(std::uint32_t master, std::optional<std::int32_t> trackId, std::int32_t mediaKind);
    std::optional<SourceResolve> resolveSourceForKey(const std::string& key);
    std::optional<std::uint32_t> masterIndexForClip(std::uint32_t clip);
    // The source's rate only where it differs from the composition's.
    static std::optional<double> reportedSourceFps(std::optional<double> source, std::optional<double> composition);
    static std::optional<double> sourceEditRate(const AVBPropertyMap& properties) { return editRate(properties); }
    // "len=100 start=20 track_id=1".
    static std::string sclpHopDetail(const AVBPropertyMap& clip);

    // --- Composition segments and segment enrichment ---

    Segment resolveCompositionSegment(const AVBChunk& component, std::int32_t mediaKind, std::int32_t frame,
                                      const std::string& fallbackName);
    Segment resolveSelector(const AVBChunk& selector, std::int32_t mediaKind, std::int32_t frame);
    // A skeleton segment resolved; missingChunk when its chunk is gone.
    Segment enrichSegment(const Segment& segment, std::int32_t mediaKind);

    // --- Composition walk, track choices and timing ---

    // invalidPropertyValue "Expected CMPO, got …", or missingChunk.
    std::vector<TrackChoice> trackChoices(std::uint32_t composition);
    // The segments a listing of `component` holds (transitions, empty
    // components and what transitions cover left out): what the sheet lists
    // and its track choices count. 0 when the tree cannot be walked; only
    // AVBError::cancelled passes.
    std::int64_t segmentCount(std::uint32_t component);
    static std::optional<std::int64_t> defaultTrackIndex(const std::vector<TrackChoice>& choices, bool preferSound);
    TrackResolve resolveTrack(std::uint32_t composition, std::int64_t track, bool resolve);
    TrackResolve resolveComponent(std::uint32_t component, std::int32_t mediaKind, bool resolve);
    TrackResolve resolveDefaultTrack(std::uint32_t composition, bool preferSound, bool resolve);
    std::optional<CompositionTiming> compositionTiming(std::uint32_t composition);
    Segment skeletonClipSegment(const AVBChunk& clip, std::int32_t frame);
    Segment skeletonCompositionSegment(const AVBChunk& component, std::int32_t frame, const std::string& name);
    Segment opaqueSegment(const AVBChunk& component, std::int32_t frame);

    // --- Source and master mob inspection ---

    std::optional<TrackResolve> inspectSourceMob(std::uint32_t mob);
    std::optional<TrackResolve> inspectMasterMob(std::uint32_t mob);

private:
    struct Walk;
    // A mob key as the maps hold it: the two MobID words when the key text is
    // "%08X-%08X" (the key of nearly every mob), else the text itself.
    struct KeyRef {
        std::optional<std::uint64_t> words;
        std::string_view text;
    };
    static KeyRef keyRef(std::string_view key);
    // The key of a chunk's properties without making its text; false when it has none.
    static bool chunkKey(const AVBPropertyMap& properties, std::uint64_t& words, std::string& text, bool& isWords);

    // What one pass over every chunk gives for each MobID key; 0 is none.
    struct KeySlot {
        std::uint32_t begin = 0;  // in `slotMembers_`: every chunk of the key, lowest index first
        std::uint32_t count = 0;
        std::uint32_t firstSource = 0;
        std::uint32_t firstMSML = 0;
        std::uint32_t firstAMASource = 0;
    };
    const AVBChunk* find(std::uint32_t index) const { return reader_.find(index); }
    std::optional<std::string> effectNameOf(const AVBChunk& chunk);
    // The first clip under a track row's component, readable; null when none.
    const AVBChunk* trackClip(const AVBPropertyMap& row);
    // Calls `visit` with each attribute list that one of the list's `ref`
    // values names and `visited` does not hold yet (adding it there), until
    // `visit` gives true.
    template <typename F>
    bool anyNestedAttributeList(const AVBPropertyMap& attributes, IndexSet& visited, F&& visit);
    // The source fields a segment takes over from a source resolution, the
    // source's rate with them for a clip.
    static void takeSourceFields(Segment& segment, const SourceResolve& source, bool withRate);
    const AVBPropertyMap& trackRowOf(std::uint32_t composition, std::int64_t track);
    void walkSegments(std::uint32_t component, std::int64_t depth, Walk& walk);
    void walkSequence(const AVBChunk& sequence, std::int64_t depth, Walk& walk);
    std::int32_t followMasterTracks(std::uint32_t mob, std::optional<std::int32_t> trackId, std::int32_t start,
                                    std::int64_t depth, mobgraph::WorkBudget& budget);
    std::optional<std::int32_t> startThroughTracks(const TrackRows& rows, std::uint32_t owner,
                                                   std::optional<std::int32_t> trackId, std::int32_t start,
                                                   std::int64_t depth, mobgraph::WorkBudget& budget);
    std::int32_t startThroughComponent(std::uint32_t component, std::int32_t offset, std::int64_t depth,
                                       mobgraph::WorkBudget& budget);
    std::optional<std::uint32_t> innerTrackOf(const AVBChunk& group, std::int32_t mediaKind, bool& highestRule);
    void ensureIndex();
    template <typename Accept>
    std::optional<std::uint32_t> byWholeMobID(const AVBPropertyMap& referrer, const std::string& key,
                                              std::optional<std::uint32_t> found, bool ranked, Accept&& accepts);
    const KeySlot* keySlot(std::string_view key);
    std::vector<std::uint32_t> slotChunks(const KeySlot& slot) const {
        return {slotMembers_.begin() + slot.begin, slotMembers_.begin() + slot.begin + slot.count};
    }
    // The results of `resolveSource` and `resolveSourceUnderMob`, kept once.
    const SourceResolve& resolvedSource(const std::string& key, std::uint32_t source);
    const SourceResolve* resolvedSourceUnderMob(std::uint32_t mob, std::int32_t mediaKind);
    // The MobID key of a track row's clip of the kind and the source mob it
    // names: what resolvedSource takes for the track's file.
    std::optional<std::pair<std::string, std::uint32_t>> trackSourceMob(const AVBPropertyMap& row,
                                                                        std::int32_t mediaKind);
    // `Kelmar::mobMatches` of the document, from the key scan.
    std::vector<std::uint32_t> mobMatches(std::string_view key, std::optional<std::uint32_t> excluding);
    // The "ATTR" chunk that the mob's "attributes" names.
    const AVBPropertyMap* attributeList(const AVBChunk& mob);
    std::optional<std::uint32_t> findInnerClipSearch(std::uint32_t index, std::int32_t mediaKind, std::int64_t depth,
                                                     std::unordered_map<std::uint32_t, std::int64_t>& barren);
    std::int32_t trackComponentKind(std::uint32_t component);
    std::optional<std::string> fileUMIDForKey(std::string_view key, const IndexSet& visited,
                                              mobgraph::WorkBudget& budget);
    std::optional<std::string> masterFileUMID(std::uint32_t mob, std::int32_t mediaKind, const IndexSet& visited,
                                              mobgraph::WorkBudget& budget);
    bool mentionsResolve(const AVBPropertyMap& attributes, std::int64_t depth, std::int64_t maxDepth,
                         IndexSet& visited);
    void takeMSML(SourceResolve& result, std::uint32_t msml, const AVBPropertyMap& properties,
                  std::optional<std::string>& msmlUMID, const char* hopLabel, bool labelFallback);

    AVBChunkReader reader_;
    std::unordered_map<std::uint64_t, std::uint32_t> indexByWords_;
    KeyMap<std::uint32_t> indexByText_;
    bool didBuildIndex_ = false;
    std::unordered_map<std::uint64_t, std::uint32_t> slotByWords_;
    KeyMap<std::uint32_t> slotByText_;
    std::vector<KeySlot> slots_;
    std::vector<std::uint32_t> slotMembers_;
    bool didScanKeys_ = false;
    std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const SourceResolve>, std::less<>> sources_;
    std::map<std::pair<std::uint32_t, std::int32_t>, std::shared_ptr<const SourceResolve>> sourcesUnderMob_;
    std::map<std::pair<std::uint32_t, std::int32_t>, std::optional<std::uint32_t>> innerClips_;
    std::unordered_map<std::uint32_t, std::optional<std::int32_t>> mediaKinds_;
    std::unordered_set<std::uint32_t> mediaKindsInProgress_;
    std::unordered_map<std::uint32_t, std::optional<std::int32_t>> descriptorMobKinds_;
    std::map<std::tuple<std::uint32_t, std::int64_t, std::int64_t>, std::optional<Followed>> followed_;
};

}  // namespace tovrin::avb
