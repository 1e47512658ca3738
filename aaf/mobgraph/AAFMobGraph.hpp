#pragma once

#include <cstdint>
#include <functional>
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
#include "aaf/mobgraph/AAFDataKind.hpp"
#include "aaf/mobgraph/AAFDictionary.hpp"
#include "aaf/mobgraph/AAFMobGraphRecords.hpp"

namespace tovrin::aaf {

class Ostrel;

// The mob-graph resolver of one opened AAF document: it follows a
// composition's source clips to master mobs, file source mobs and media
// files, and answers in the plain records of AAFMobGraphRecords.hpp, named
// here as AAFMobGraph::Segment, AAFMobGraph::Hop and so on.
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
    using SegmentKind = mobgraph::SegmentKind;
    using SegmentStatus = mobgraph::SegmentStatus;
    using Hop = mobgraph::Hop;
    using Segment = mobgraph::Segment;
    using ClipMedia = mobgraph::ClipMedia;
    using DescriptorNode = mobgraph::DescriptorNode;
    using Peer = mobgraph::Peer;
    using CompositionTiming = mobgraph::CompositionTiming;
    using TrackResolve = mobgraph::TrackResolve;
    using TrackChoice = mobgraph::TrackChoice;

    explicit AAFMobGraph(const Ostrel& document);
    // Asked as the graph reads objects; a true answer ends the operation
    // under way with AAFError::cancelled, leaving no partial result. None
    // (the default) never cancels.
    void setCancelTest(std::function<bool()> test) { cancelTest_ = std::move(test); }
    AAFMobGraph(const AAFMobGraph&) = delete;
    AAFMobGraph& operator=(const AAFMobGraph&) = delete;

    const Ostrel& doc() const noexcept { return doc_; }
    // The file's own dictionaries, read as far as the resolver needed them.
    AAFDictionary& dictionary() noexcept { return dictionary_; }

    // The kind of material a component carries: by the identifier its
    // Component.DataDefinition names when the toolkit knows it (legacy
    // definitions included), else by the name the file's dictionary gives
    // that definition; "other" for a definition neither names, "unknown"
    // without one.
    AAFDataKind dataKind(const AAFObject& component);
    // The media kind label of that kind: "Video", "Audio", "Other" or
    // "Unknown".
    std::string_view mediaKind(const AAFObject& component) { return mediaKindText(dataKind(component)); }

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
    // A locator's URL or path as the path this system sees
    // (platform::localMediaPath): a host names a network share, a Windows
    // path keeps its drive.
    static std::string posixPath(std::string_view locator);
    // "0x" and 64 lower-case hex digits: bytes 0-15 as stored, then the
    // material number (bytes 16-31) in GUID text order. None under 32 bytes or
    // for 32 zero bytes.
    static std::optional<std::string> umidText(std::optional<std::span<const std::uint8_t>> bytes);

    // --- Media lookups of one mob, each remembered by mob path ---

    // posixPath of the first locator met by the mob reference walk: the mob,
    // then the mobs its source clips name, depth first, at most 64 pops.
    std::optional<std::string> findMediaPath(const AAFObject& mob);
    // The path the mob's user comment platform::kEditorPathComment keeps, as
    // this system sees it.
    std::optional<std::string> editorPath(const AAFObject& mob);
    // The file the mob's media was imported from: the "_SRCFILE" among its
    // MobAttributeList, else among the list its "_IMPORTSETTING" holds (a
    // locator's URL or a text), as this system sees it.
    std::optional<std::string> importSourcePath(const AAFObject& mob);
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

    // A clip's media path and where it was found: the hop label ("UNC Path",
    // "_SRCFILE" or "path") and the object that holds it, with a note for
    // the paths a mob's comments and attributes keep.
    struct MediaPath {
        std::string path;
        std::string label;
        std::string holderPath;
        std::optional<std::string> note;

        friend bool operator==(const MediaPath&, const MediaPath&) = default;
    };
    // The one rule for the media path of a clip that plays `mob` (its master,
    // or the mob that stands in for one), which the segments, the mob
    // inspection and the exports all take: the editor's "UNC Path" comment,
    // then the file the media was imported from (each of `mob`, then of
    // `named`, the mob the clip names when that is another), then the file of
    // the source mob that `mob`'s slot `slotID` plays, then the first locator
    // met below `mob` (findMediaPath). Remembered per mob, named mob and slot.
    std::optional<MediaPath> clipMediaPath(const AAFObject& mob, const AAFObject* named,
                                           std::optional<std::int32_t> slotID);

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
    // The file source mob that the first clip of the master's slot `slotID`
    // names; none when that is no source mob.
    const AAFObject* slotSourceMob(const AAFObject& master, std::int32_t slotID);

    // --- Segment flattening ---

    // The segments of a segment tree laid end to end from `position`, which
    // ends after them: every SourceClip a clip (resolved to its media when
    // `resolveMedia`), every stretch without material a gap. Groups fit what
    // they hold to their own length: an effect the clip of its primary input
    // (named after the effect), a Selector its selected segment or, when it
    // mutes a clip, that clip disabled. A Transition overlaps its neighbours,
    // which are cut where it cuts. Nesting deeper than 48 yields nothing.
    // Throws AAFError::objectNotFound for a path that names no object.
    std::vector<Segment> flattenSegment(std::string_view path, std::int32_t& position, bool resolveMedia, int depth,
                                        double editRate);
    // Fits segments to a group of `outerLength` frames from `outerStart`:
    // one segment stretches to it, several are cut at its end, and a gap
    // (noted with `label`) fills what is left.
    static std::vector<Segment> fitSegments(std::vector<Segment> inner, std::int32_t outerLength,
                                            std::optional<std::string> label, std::int32_t outerStart);
    // The name the file's dictionary gives an OperationGroup's effect.
    std::optional<std::string> effectName(const AAFObject& group);
    // Whether a Selector carries Media Composer's mute flag
    // (_DISABLE_CLIP_FLAG, among the attributes its ComponentAttributeList
    // holds under the pid the file's meta-dictionary gives that name).
    bool isMutedClip(std::string_view selectorPath);

    // --- Tracks of a composition ---

    // The composition's picture and sound tracks ("V1", "A1"...; each slot of
    // a NestedScope its own track), with their segment counts. Throws
    // AAFError::objectNotFound for a path that is no CompositionMob.
    std::vector<TrackChoice> listTracks(std::string_view compositionPath);
    // The labels of the tracks each slot of a mob holds, keyed by slot path:
    // "V1", "A2" as the track listing names its tracks (a NestedScope slot
    // holds several), and "TC1", "TC2"... for its timecode slots. Any mob;
    // never throws.
    std::unordered_map<std::string, std::vector<std::string>> slotTrackLabels(std::string_view mobPath);
    // The first track of the wanted kind, else the first track.
    static std::optional<std::int64_t> defaultTrackIndex(const std::vector<TrackChoice>& choices, bool preferSound);
    // The Timecode that is a slot's segment, with the slot's rate.
    std::optional<CompositionTiming> compositionTiming(std::string_view compositionPath);
    // A track flattened from its slot's Origin at its slot's rate. Throws
    // AAFError::corruptProperties("track index N out of range").
    TrackResolve resolveTrack(std::string_view compositionPath, std::int64_t trackIndex, bool resolveMedia);
    // The default track; AAFError::noTracks when there is none.
    TrackResolve resolveFirstTrack(std::string_view compositionPath, bool preferSound, bool resolveMedia);
    // A segment flattened on its own at 24 frames per second.
    TrackResolve resolveSegmentPath(std::string_view segmentPath, std::string_view label, bool resolveMedia);
    // A clip segment flattened without media, resolved now; a gap unchanged,
    // anything else failed with "not a SourceClip".
    Segment enrichSegment(const Segment& segment, double editRate);

    // --- Inspection of one mob ---

    // The other objects with the mob's MobID, by rank (master, composition,
    // source, other) and then path.
    std::vector<Peer> peers(const AAFObject& mob, std::string_view path);
    std::vector<Peer> peersWithMobID(std::span<const std::uint8_t> mobID, const std::optional<std::string>& leaveOut);
    // The objects below a path, depth first, with a role by class name; at
    // most 128 taken.
    std::vector<DescriptorNode> descriptorNodes(std::string_view path) const;
    // None unless the path holds a mob of that class.
    std::optional<TrackResolve> inspectSourceMob(std::string_view path);
    std::optional<TrackResolve> inspectMasterMob(std::string_view path);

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
    // One track of a mob: a picture, sound or timecode slot, or one slot of
    // a picture or sound NestedScope, with its label.
    struct TrackSegment {
        std::string slotPath;
        AAFDataKind kind;
        std::string segmentPath;
        std::string name;
    };
    std::vector<TrackSegment> trackSegments(std::string_view mobPath);

    template <class Result, class Visit>
    std::optional<Result> belowObject(std::string_view startPath, Visit visit) const;
    template <class Result, class Test>
    std::optional<Result> mobReferenceWalk(const AAFObject& mob, Test test);
    template <class Found>
    auto overSlotsPictureFirst(const AAFObject& mob, Found found) -> decltype(found(std::string_view{}));
    static bool holdsClip(const std::vector<Segment>& segments) noexcept;
    // False once the offset walks of the running request have spent their
    // budget; always true outside one.
    bool spendOffsetStep() noexcept;
    std::vector<Segment> flattenSequence(std::string_view path, std::int32_t& position, bool resolveMedia, int depth,
                                         double editRate);
    std::optional<std::vector<PlacedComponent>> placeComponents(const std::vector<std::string>& paths);
    // Throws AAFError::cancelled when the cancel test says so.
    void pollCancel() const;
    const AAFObject* object(std::string_view path) const;
    const AAFObject* object(const char* path) const { return object(std::string_view(path)); }
    std::vector<Segment> flattenObject(const AAFObject& segment, std::string_view path, std::int32_t& position,
                                       bool resolveMedia, int depth, double editRate);
    bool passesSlotID(const AAFObject& slot, std::optional<std::int32_t> slotID) const;
    bool isPicture(std::string_view path);

    const Ostrel& doc_;
    std::function<bool()> cancelTest_;
    AAFDictionary dictionary_;
    std::unordered_map<std::string, std::vector<std::string>> childPathMemo_;
    std::optional<std::unordered_map<AAFBytes, const AAFObject*>> mobIndex_;
    std::unordered_map<std::string, std::optional<double>> sampleRates_;
    std::unordered_map<std::string, std::optional<std::string>> mediaPaths_;
    std::unordered_map<std::string, std::optional<MediaPath>> clipMediaPaths_;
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

}  // namespace tovrin::aaf
