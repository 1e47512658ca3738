/*
 * Turns a composition of an AVB document into Avid-flavoured OTIO JSON. buildJSON checks the
 * chunk's class and starts one Builder, whose build() picks the timecode and picture tracks, walks
 * each component tree into a list of Seg items, trims the lists to one common length, writes them
 * as JSON and hangs the markers on them. The frame rate has to be settled before the walk, because
 * clips and transition cuts are counted with it, and the length is known only once every track has
 * been walked. Counts and the JSON root gather in state_.
 */
#include "avb/exports/AVBOTIOAvidExport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/MarkerWalk.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "otio/OTIOAvidKeys.hpp"
#include "otio/OTIOBuilders.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/TextEncoding.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::AVBOTIOAvidExport {

namespace {

namespace Keys = otio::OTIOAvidKeys;
namespace Schema = otio::OTIOSchema;
using mobgraph::saturate;

constexpr std::array<std::string_view, 11> kEffectClasses = {"TKFX", "PVOL", "ASPI", "EQMB", "WARP", "MASK",
                                                             "STRB", "SPED", "REPT", "SLCT", "RSET"};
// Deepest level collectSegments accepts, counted from 0 at a track's component; it bounds the
// recursion and so the stack.
constexpr std::int64_t kMaxNesting = 1024;

bool isEffectClass(std::string_view classId) {
    return std::find(kEffectClasses.begin(), kEffectClasses.end(), classId) != kEffectClasses.end();
}

// Every text reaches the JSON writer as valid UTF-8.
Json text(std::string_view value) {
    return Json(platform::sanitizeUtf8(value));
}

const Json& pictureDataDefinition() {
    // Built on the first call and copied into each block. The JSON library reads a braced list of
    // pairs that start with a string as an object, which the blocks below rely on too.
    static const Json definition = {
        {std::string(Keys::className), "DataDef"},
        {std::string(Keys::description), "Picture data"},
        {std::string(Keys::identification), "01030202-0100-0000-060e-2b3404010101"},
        {std::string(Keys::name), "DataDef_Picture"},
    };
    return definition;
}

Json timeRange(double start, double duration, double fps) {
    const otio::Rate rate(fps);
    return makeTimeJSON(
        otio::TimeRange{.start = otio::RationalTime(start, rate), .duration = otio::RationalTime(duration, rate)});
}

Json aafMetadata(Json block) {
    Json metadata = Json::object();
    metadata[std::string(Keys::metadataKey)] = std::move(block);
    return metadata;
}

// The block of an item that stands for an AAF segment of the picture track.
Json segmentBlock(std::string_view className, std::int32_t length) {
    return {
        {std::string(Keys::className), className},
        {std::string(Keys::length), length},
        {std::string(Keys::mediaKind), "Picture"},
        {std::string(Keys::name), className},
        {std::string(Keys::dataDefinition), pictureDataDefinition()},
    };
}

// effects and markers start as empty arrays; attachMarkers appends to the latter once the item is
// built.
Json itemBase(std::string_view schema, std::string_view name) {
    return {
        {std::string(Schema::schemaKey), schema},
        {"name", text(name)},
        {"enabled", true},
        {"effects", Json::array()},
        {"markers", Json::array()},
    };
}

Json fillerGap(std::int32_t duration, double fps) {
    Json gap = itemBase(Schema::gap, "Filler");
    gap["source_range"] = timeRange(0.0, duration, fps);
    gap["metadata"] = aafMetadata(segmentBlock("Filler", duration));
    return gap;
}

// The rate a clip's source start counts in.
double sourceRateOf(const ClipSeg& clip, double fps) {
    // A missing, zero, negative or non-finite rate falls back to the timeline's. sourceFrames
    // treats the same values the same way, so a start and its length stay in one unit.
    return clip.sourceRate && std::isfinite(*clip.sourceRate) && *clip.sourceRate > 0 ? *clip.sourceRate : fps;
}

Json mediaReference(const ClipSeg& clip, double fps) {
    if (clip.mediaPath && !clip.mediaPath->empty()) {
        // The media as far as the clip reaches into it, in the frames of
        // the media's own rate.
        const double rate = sourceRateOf(clip, fps);
        // Example: source start 40 and 100 timeline frames at 25, with a source rate of 50, reach
        // 40 + 200 = 240 source frames. The sum is made in 64 bits so that it cannot overflow
        // before it is saturated below.
        const std::int64_t available =
            static_cast<std::int64_t>(clip.sourceStart) + sourceFrames(clip.timelineDur, fps, clip.sourceRate);
        const otio::Rate sourceRate(rate);
        // A reach below two frames, or a negative one, is written as 1, so the available range is
        // never empty.
        return {
            {std::string(Schema::schemaKey), Schema::externalReference},
            {"name", text(otio::lastPathComponent(*clip.mediaPath))},
            {"target_url", text(*clip.mediaPath)},
            {"metadata", Json::object()},
            {"available_range",
             makeTimeJSON(
                 otio::TimeRange{.start = otio::RationalTime(0.0, sourceRate),
                                 .duration = otio::RationalTime(available < 2 ? 1 : saturate(available), sourceRate)})},
        };
    }
    return {
        {std::string(Schema::schemaKey), Schema::missingReference},
        {"name", text(clip.name)},
        {"metadata", Json::object()},
    };
}

// Takes `frames` (at most its duration) off an item; taken at the head, a
// clip's source start moves on by them, counted at its source's rate, and a
// nest's start likewise.
void shorten(Seg& seg, std::int64_t frames, bool atHead, double fps) {
    std::visit(
        [&](auto& item) {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, ClipSeg>) {
                item.timelineDur = saturate(item.timelineDur - frames);
                if (atHead)
                    item.sourceStart =
                        mobgraph::addSaturating(item.sourceStart, sourceFrames(frames, fps, item.sourceRate));
            } else {
                item.duration = saturate(item.duration - frames);
                // A nest is cut in timeline frames, so its start moves without conversion; its own
                // items are not touched.
                if constexpr (std::is_same_v<Item, NestedSeg>)
                    if (atHead) item.start = mobgraph::addSaturating(item.start, frames);
            }
        },
        seg);
}

// Gives an item `frames` of the timeline, cut or stretched.
void setDuration(Seg& seg, std::int32_t frames) {
    // A clip's source start stays put, so a longer duration reaches further into the media.
    std::visit(
        [&](auto& item) {
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, ClipSeg>) {
                item.timelineDur = frames;
            } else {
                item.duration = frames;
            }
        },
        seg);
}

// Components of an unknown class also end up as ClipSeg, so they count as media here.
bool holdsMedia(const std::vector<Seg>& items) {
    return std::any_of(items.begin(), items.end(), [](const Seg& seg) {
        return std::holds_alternative<ClipSeg>(seg) || std::holds_alternative<NestedSeg>(seg);
    });
}

// An effect's input fitted to the effect's own length: one item takes the
// whole length; several are cut at it, with a filler after them when they
// end before it.
std::vector<Seg> fitToLength(std::vector<Seg> items, std::int32_t length) {
    // An effect without length gets no input at all, so effectSegments treats it as one without
    // media.
    if (length <= 0) return {};
    if (items.size() == 1) {
        setDuration(items.front(), length);
        return items;
    }
    std::vector<Seg> fitted;
    std::int64_t sum = 0;
    for (Seg& seg : items) {
        if (sum >= length) break;
        // Items of 30 and 40 frames in a length of 50 become 30 and 20; in a length of 100 they
        // stay whole and a filler of 30 follows.
        const std::int64_t cut = std::min<std::int64_t>(segDuration(seg), length - sum);
        if (cut <= 0) continue;
        setDuration(seg, static_cast<std::int32_t>(cut));
        fitted.push_back(std::move(seg));
        sum += cut;
    }
    if (sum < length) fitted.push_back(GapSeg{"Filler", static_cast<std::int32_t>(length - sum), "Filler"});
    return fitted;
}

// Drops `frames` from the head or the tail of a member's items, as a
// transition's cut hides them.
void cutHead(std::vector<Seg>& items, std::int64_t frames, double fps) {
    // Items are only counted here and erased in one go at the end, so the indexes hold during the
    // loop. Cutting 10 frames from items of 6 and 20 drops the first and takes 4 off the second.
    std::size_t dropped = 0;
    while (frames > 0 && dropped < items.size()) {
        const std::int32_t duration = segDuration(items[dropped]);
        const std::int64_t taken = std::min<std::int64_t>(frames, duration);
        shorten(items[dropped], taken, true, fps);
        frames -= taken;
        if (taken < duration) break;
        ++dropped;
    }
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(dropped));
}

// Mirror of cutHead: the items go from the back and source starts are unchanged. Frames beyond the
// whole list are ignored in both.
void cutTail(std::vector<Seg>& items, std::int64_t frames, double fps) {
    while (frames > 0 && !items.empty()) {
        const std::int32_t duration = segDuration(items.back());
        const std::int64_t taken = std::min<std::int64_t>(frames, duration);
        shorten(items.back(), taken, false, fps);
        frames -= taken;
        if (taken < duration) break;
        items.pop_back();
    }
}

std::int64_t totalDuration(const std::vector<Seg>& items) {
    std::int64_t total = 0;
    for (const Seg& seg : items) total += segDuration(seg);
    return total;
}

std::int32_t lengthOf(const AVBPropertyMap& properties) {
    // A missing or negative length counts as 0, so the walk works with lengths from 0 up.
    return std::max<std::int32_t>(mobgraph::int32Of(properties, "length").value_or(0), 0);
}

// One export: the state the Parts give the builder, and the walk's guards.
class Builder {
public:
    Builder(const Kelmar& document, const platform::RandomSource& random)
        : state_(document), reader_(document), random_(random), budget_(reader_.chunkCount()) {}

    AVBOTIOExport::Result build(std::uint32_t index, const AVBChunk& composition, const std::string& name);

private:
    struct PictureTrack {
        const AVBPropertyMap* row = nullptr;
        std::uint32_t component = 0;
        // 1 for the first picture track, counted without the rows that are skipped; it is the
        // track's physical number in the output.
        int number = 0;
        std::optional<std::string> label;  // "V2"
    };

    std::vector<Seg> collectSegments(std::uint32_t index, std::int64_t depth);
    std::vector<Seg> sequenceSegments(const AVBChunk& sequence, std::int64_t depth);
    std::vector<Seg> effectSegments(const AVBChunk& effect, const std::string& classId, std::int64_t depth);
    ClipSeg clipSegment(const AVBChunk& clip);

    // Counts add up in here, so a Builder serves one build() call.
    BuilderState state_;
    AVBChunkReader reader_;
    const platform::RandomSource& random_;
    // Sized from reader_, which therefore has to be declared before it: members are initialised in
    // order of declaration.
    mobgraph::WorkBudget budget_;
    // Sequences and effects open between the track's component and the current one. Meeting one of
    // them again is a cycle, while the same component used twice side by side is allowed.
    std::unordered_set<std::uint32_t> onPath_;
    std::uint32_t composition_ = 0;
};

// Dispatches on the class of one component. Sequences and effects recurse through their own
// methods with depth + 1, and a sequence comes back as its plain items, so a sequence inside a
// sequence leaves no level of its own.
std::vector<Seg> Builder::collectSegments(std::uint32_t index, std::int64_t depth) {
    // Two limits work together: depth bounds the nesting, and the budget, drawn on at each call,
    // bounds the total work when components are shared and so walked many times.
    if (depth > kMaxNesting || !budget_.take())
        throw AVBError::invalidPropertyValue("Component tree under #" + std::to_string(composition_) +
                                             " is too large to walk");
    const AVBChunk& chunk = reader_.get(index);
    const std::string classId = AVBChunkReader::classCode(chunk);
    if (classId == "SEQU") {
        if (!onPath_.insert(index).second)
            throw AVBError::invalidPropertyValue("Component #" + std::to_string(index) + " contains itself");
        std::vector<Seg> items = sequenceSegments(chunk, depth);
        // Leaving the component frees it for a later, separate use.
        onPath_.erase(index);
        return items;
    }
    // An empty filler takes no frames and is never written.
    if (classId == "FILL" || classId == "TRKR") {
        const std::int32_t length = lengthOf(chunk.properties);
        if (length == 0) return {};
        const std::string_view aafClass = classId == "FILL" ? "Filler" : "ScopeReference";
        // The difference matters later: timelineLength skips a "Filler" gap but counts a
        // "ScopeReference" one as content.
        return {GapSeg{std::string(aafClass), length, std::string(aafClass)}};
    }
    if (classId == "SCLP") return {clipSegment(chunk)};
    if (isEffectClass(classId)) {
        if (!onPath_.insert(index).second)
            throw AVBError::invalidPropertyValue("Component #" + std::to_string(index) + " contains itself");
        std::vector<Seg> items = effectSegments(chunk, classId, depth);
        onPath_.erase(index);
        return items;
    }
    // Any other class, such as a transition that sequenceSegments keeps, becomes a clip named
    // after its class. It has no media path, so mediaReference writes it as missing.
    return {ClipSeg{classId,
                    lengthOf(chunk.properties),
                    mobgraph::int32Of(chunk.properties, "start_time").value_or(0),
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    {}}};
}

// An effect plays its input: a selector its selected track, any other effect
// the first of its tracks that holds media. That input, fitted to the
// effect's length, is one clip that keeps the effect in its metadata, or a
// nest of several items; without media the effect stands for itself.
std::vector<Seg> Builder::effectSegments(const AVBChunk& effect, const std::string& classId, std::int64_t depth) {
    const std::int32_t length = lengthOf(effect.properties);
    std::vector<std::uint32_t> inputs;
    if (const auto* rows = mobgraph::rowsOf(effect.properties)) {
        if (classId == "SLCT") {
            const std::int32_t selected = mobgraph::int32Of(effect.properties, "selected").value_or(0);
            // A selection outside the rows leaves inputs empty, and the selector then stands for
            // itself.
            if (selected >= 0 && static_cast<std::size_t>(selected) < rows->size())
                if (const auto component = mobgraph::refOf((*rows)[static_cast<std::size_t>(selected)], "component"))
                    inputs.push_back(*component);
        } else {
            for (const AVBPropertyMap& row : *rows)
                if (const auto component = mobgraph::refOf(row, "component")) inputs.push_back(*component);
        }
    }
    for (const std::uint32_t input : inputs) {
        // Fitted before the check for media, so what is judged is what the effect's length lets
        // through: among several items, media that starts behind that length does not count.
        std::vector<Seg> items = fitToLength(collectSegments(input, depth + 1), length);
        if (!holdsMedia(items)) continue;
        if (items.size() == 1) {
            if (auto* clip = std::get_if<ClipSeg>(&items.front())) {
                // Inner effects were added during the recursion, so putting this one in front
                // lists them from the outside in: a WARP inside a PVOL gives PVOL, WARP.
                clip->effects.insert(clip->effects.begin(), classId);
                return items;
            }
            if (auto* nest = std::get_if<NestedSeg>(&items.front())) {
                nest->effects.insert(nest->effects.begin(), classId);
                return items;
            }
        }
        // Reached only with several items, since a single one that holds media is a clip or a nest
        // and has returned above.
        return {NestedSeg{{classId}, length, 0, std::move(items)}};
    }
    return {EffectStackSeg{classId, length}};
}

// A transition between two members that are not transitions hides the
// frames each side loses at its cut instead of standing as an item; one that
// heads or ends the sequence, or stands beside another, stays an item.
std::vector<Seg> Builder::sequenceSegments(const AVBChunk& sequence, std::int64_t depth) {
    const auto* components = refsValue(sequence.properties, "components");
    if (!components) return {};
    std::vector<std::uint32_t> members;
    std::vector<bool> isTransition;
    for (auto c : *components) {
        // Empty references are left out of both lists, so their indexes match and a transition is
        // judged by its real neighbours.
        if (c == 0) continue;
        members.push_back(c);
        isTransition.push_back(reader_.get(c).classId == "TNFX");
    }
    const std::vector<bool> applies = AVBTransitionRule::applyingTransitions(isTransition);
    std::vector<Seg> items;
    std::int64_t position = 0;
    std::int64_t cutBefore = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // An applying transition makes no item; the member before it has already read its overlap.
        if (applies[i]) continue;
        std::vector<Seg> member = collectSegments(members[i], depth + 1);
        // Counts the member's full length, before any cut; the shared frames are taken off once,
        // below.
        position += totalDuration(member);
        cutHead(member, cutBefore, state_.fps);
        cutBefore = 0;
        if (i + 1 < members.size() && applies[i + 1]) {
            const auto overlap = AVBTransitionRule::clampOverlap(
                AVBTransitionRule::overlapOf(reader_.get(members[i + 1]).properties), position, 0);
            // Example: 100 frames, a transition of length 10 with cutpoint 4 that the clamp leaves
            // as it is, then 50 frames. The first loses 6 at its tail and becomes 94, position
            // drops to 90, and the second loses 4 at its head and becomes 46. The sum, 140, equals
            // position at the end.
            cutTail(member, overlap.length - overlap.cutpoint, state_.fps);
            position -= overlap.length;
            cutBefore = overlap.cutpoint;
        }
        items.insert(items.end(), std::make_move_iterator(member.begin()), std::make_move_iterator(member.end()));
    }
    return items;
}

ClipSeg Builder::clipSegment(const AVBChunk& clip) {
    const AVBMobGraph::ClipMedia media = state_.graph.clipMedia(clip.index, 1, state_.fps);
    std::optional<std::string> mobID;
    // The clip's own id is a fallback; the master's replaces it where there is one.
    if (const auto own = textValue(clip.properties, "mob_id")) mobID = std::string(*own);
    if (media.masterIndex)
        if (const AVBChunk* master = reader_.find(*media.masterIndex))
            if (const auto text = textValue(master->properties, "mob_id")) mobID = std::string(*text);
    std::optional<double> sourceRate;
    // Turns a rounded rate such as 29.97 into 30000/1001, so that it compares equal to a timeline
    // rate from exportRate.
    if (media.sourceFps) sourceRate = exactRate(*media.sourceFps);
    return ClipSeg{
        media.name, media.durationFrames, media.sourceStartFrames, media.mediaPath, std::move(mobID), sourceRate, {}};
}

AVBOTIOExport::Result Builder::build(std::uint32_t index, const AVBChunk& composition, const std::string& name) {
    composition_ = index;
    const auto* rows = mobgraph::rowsOf(composition.properties);
    if (!rows) throw AVBError::invalidPropertyValue("CMPO has no tracks");

    struct Timecode {
        std::int32_t fps = 25;
        std::int32_t start = 0;
        bool drop = false;
    };
    std::optional<Timecode> timecode;
    std::vector<PictureTrack> pictures;
    for (const AVBPropertyMap& row : *rows) {
        const auto component = mobgraph::refOf(row, "component");
        if (!component) continue;
        const AVBChunk& chunk = reader_.get(*component);
        if (chunk.classId == "TCCP") {
            // The first timecode track, as the marker positions use.
            if (!timecode)
                timecode = Timecode{mobgraph::int32Of(chunk.properties, "fps").value_or(25),
                                    mobgraph::int32Of(chunk.properties, "start").value_or(0),
                                    mobgraph::int32Of(chunk.properties, "flags").value_or(0) != 0};
            continue;
        }
        if (mobgraph::int32Of(chunk.properties, "media_kind_id") != 1) continue;
        // A track whose component is a bare filler, or of a class not listed here, is not exported
        // as a track.
        if (chunk.classId != "SEQU" && chunk.classId != "SCLP" && !isEffectClass(chunk.classId)) continue;
        pictures.push_back(
            {&row, *component, static_cast<int>(pictures.size()) + 1, markerwalk::trackLabel(reader_, row)});
    }

    const std::int32_t wholeFps = timecode && timecode->fps > 0 ? timecode->fps : 25;
    // Has to come before collectSegments, which reads state_.fps for clips and transition cuts.
    state_.fps = exportRate(wholeFps, AVBMobGraph::editRate(composition.properties));
    if (timecode) state_.startTimecode = formatTimecode(timecode->start, timecode->fps, timecode->drop);

    const std::vector<RichMarker> markers = collectMarkers(state_.doc, index, composition, random_);

    std::vector<std::vector<Seg>> lists;
    for (const PictureTrack& picture : pictures) lists.push_back(collectSegments(picture.component, 0));
    const std::int32_t length = timelineLength(lists, mobgraph::int32Of(composition.properties, "length").value_or(0));

    std::vector<std::vector<Json>> children(pictures.size());
    for (std::size_t t = 0; t < pictures.size(); ++t) {
        // The first track keeps its fillers; on the tracks above, they become scope references.
        for (const Seg& seg : trimSegments(lists[t], length))
            children[t].push_back(t == 0 ? makeSegmentJSON(seg, state_.fps) : makeUpperTrackItemJSON(seg, state_.fps));
        // Counts the items written after trimming; a nest counts as one.
        state_.segmentCount += static_cast<int>(children[t].size());
    }

    // A marker goes to the picture track it belongs to when that track has
    // items, else to the first track.
    std::vector<std::vector<RichMarker>> markersOf(pictures.size());
    for (const RichMarker& marker : markers) {
        if (pictures.empty()) break;
        std::size_t target = 0;
        if (marker.trackLabel) {
            const std::string label = platform::trimWhitespace(*marker.trackLabel);
            for (std::size_t t = 0; t < pictures.size(); ++t)
                if (pictures[t].label == label && !children[t].empty()) {
                    target = t;
                    break;
                }
        }
        markersOf[target].push_back(marker);
    }

    Json tracks = Json::array();
    for (std::size_t t = 0; t < pictures.size(); ++t) {
        const PictureTrack& picture = pictures[t];
        // The row's own index, or the track number when it has none; attachMarkers writes both
        // into each marker.
        const std::int32_t slotID = mobgraph::int32Of(*picture.row, "index").value_or(picture.number);
        // Must run before children[t] is moved into the track below. Markers are counted only
        // where the track has items.
        state_.markerCount += attachMarkers(children[t], markersOf[t], state_.fps, {picture.number, slotID});
        Json block = {
            {std::string(Keys::className), "Sequence"},
            {std::string(Keys::mediaKind), "Picture"},
            {std::string(Keys::name), "Sequence"},
            {std::string(Keys::physicalTrackNumber), picture.number},
            {std::string(Keys::slotID), slotID},
            {std::string(Keys::length), length},
            {std::string(Keys::dataDefinition), pictureDataDefinition()},
        };
        Json track = itemBase(Schema::track, "Sequence");
        track["kind"] = Schema::videoKind;
        track["children"] = Json(std::move(children[t]));
        track["metadata"] = aafMetadata(std::move(block));
        tracks.push_back(std::move(track));
    }
    state_.trackCount = static_cast<int>(tracks.size());

    Json compositionBlock = {
        {std::string(Keys::className), "CompositionMob"},
        {std::string(Keys::name), text(name)},
        {std::string(Keys::slots), Json::array()},
    };
    if (const auto mobID = mobgraph::nameOf(composition.properties, "mob_id"))
        compositionBlock[std::string(Keys::mobID)] = text(*mobID);
    Json stack = itemBase(Schema::stack, "tracks");
    stack["children"] = std::move(tracks);
    // The start is written as 0; the start timecode goes back in the result instead. readCanonical
    // takes the timeline's rate from this global_start_time.
    state_.root = {
        {std::string(Schema::schemaKey), Schema::timeline},
        {"name", text(name)},
        {"global_start_time", otio::rationalTime(otio::RationalTime(0.0, otio::Rate(state_.fps)))},
        {"tracks", std::move(stack)},
        {"metadata", aafMetadata(std::move(compositionBlock))},
    };

    AVBOTIOExport::Result result;
    result.json = otio::serializeProject(state_.root);
    result.trackCount = state_.trackCount;
    result.segmentCount = state_.segmentCount;
    result.markerCount = state_.markerCount;
    result.fps = state_.fps;
    result.startTimecode = state_.startTimecode;
    return result;
}

}  // namespace

std::string compositionName(const AVBChunk& composition, std::uint32_t index) {
    if (auto name = mobgraph::nameOf(composition.properties, "name")) return *name;
    return "CMPO #" + std::to_string(index);
}

Json makeTimeJSON(const otio::TimeRange& range) {
    return otio::timeRange(range);
}

// Matches without regard to case, so "Forest" gives "GREEN". Several words share one name, so the
// source word cannot be read back from the result; an unknown word gives "BLUE".
std::string mapMarkerColor(std::string_view color) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> table{{
        {"pink", "PINK"},
        {"red", "RED"},
        {"orange", "ORANGE"},
        {"gold", "ORANGE"},
        {"yellow", "YELLOW"},
        {"green", "GREEN"},
        {"forest", "GREEN"},
        {"cyan", "CYAN"},
        {"denim", "CYAN"},
        {"blue", "BLUE"},
        {"violet", "BLUE"},
        {"purple", "BLUE"},
        {"magenta", "MAGENTA"},
        {"black", "BLACK"},
        {"grey", "BLACK"},
        {"gray", "BLACK"},
        {"white", "WHITE"},
    }};
    const std::string lower = platform::toLower(color);
    for (const auto& [word, name] : table)
        if (word == lower) return std::string(name);
    return "BLUE";
}

// The edit rate only decides whether the whole rate is meant in its 1000/1001 form. With 30 and an
// edit rate of 29.97 the result is 30000/1001, about 29.97003; with 30 and an edit rate of 25 it
// stays 30.
double exportRate(std::int32_t wholeFps, std::optional<double> editRate) {
    const double whole = wholeFps;
    const double ntsc = whole * 1000.0 / 1001.0;
    if (editRate && std::abs(*editRate - ntsc) <= 0.001) return ntsc;
    return whole;
}

// Snaps a rate to its 1000/1001 form when within 0.001. 23.976 gives whole 24 and about 23.976024,
// which is returned; 25 gives about 24.975, too far off, and stays 25.
double exactRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0 || rate > 1e9) return rate;
    const double whole = std::round(rate * 1001.0 / 1000.0);
    const double ntsc = whole * 1000.0 / 1001.0;
    return std::abs(rate - ntsc) <= 0.001 ? ntsc : rate;
}

// Converts a count of timeline frames to source frames: 100 at 25 become 96 at a source rate of
// 24. Equal rates skip the arithmetic, and so does a rate that cannot be used.
std::int32_t sourceFrames(std::int64_t timelineFrames, double timelineRate, std::optional<double> sourceRate) {
    if (!sourceRate || !std::isfinite(*sourceRate) || *sourceRate <= 0 || !std::isfinite(timelineRate) ||
        timelineRate <= 0 || *sourceRate == timelineRate)
        return saturate(timelineFrames);
    const double frames = static_cast<double>(timelineFrames) * *sourceRate / timelineRate;
    // The clamp keeps llround within int64, as a value beyond that range gives an unspecified
    // result; saturate then narrows to int32.
    return saturate(static_cast<std::int64_t>(std::llround(std::clamp(frames, -4e18, 4e18))));
}

std::int32_t segDuration(const Seg& seg) {
    return std::visit(
        [](const auto& item) {
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, ClipSeg>) {
                return item.timelineDur;
            } else {
                return item.duration;
            }
        },
        seg);
}

// The timeline ends with the last item on any track that is not a "Filler" gap. A 100-frame clip
// and a 50-frame filler on one track, and a filler of 120 with a 30-frame clip on another, give
// 150.
std::int32_t timelineLength(const std::vector<std::vector<Seg>>& tracks, std::int32_t compositionLength) {
    std::int64_t length = 0;
    for (const auto& items : tracks) {
        std::int64_t end = 0;
        for (const Seg& seg : items) {
            end += segDuration(seg);
            const auto* gap = std::get_if<GapSeg>(&seg);
            if (!gap || gap->aafClass != "Filler") length = std::max(length, end);
        }
    }
    // Nothing but filler, or nothing at all: the first track's whole extent is used.
    if (length <= 0 && !tracks.empty()) {
        std::int64_t end = 0;
        for (const Seg& seg : tracks.front()) {
            end += segDuration(seg);
            if (!std::holds_alternative<GapSeg>(seg)) length = end;
        }
        if (length <= 0) length = end;
    }
    // The composition's length can lengthen the timeline but not shorten it.
    return saturate(std::max<std::int64_t>(length, compositionLength));
}

// Works on copies, so the collected lists stay whole. Items of 40 and 40 frames with a length of
// 60 become 40 and 20.
std::vector<Seg> trimSegments(const std::vector<Seg>& items, std::int32_t length) {
    std::vector<Seg> kept;
    std::int64_t start = 0;
    for (const Seg& seg : items) {
        const std::int32_t duration = segDuration(seg);
        // attachMarkers counts on items that are not negative, and empty ones have nothing to
        // show.
        if (duration <= 0) continue;
        const std::int64_t end = start + duration;
        if (end <= length) {
            kept.push_back(seg);
            start = end;
            continue;
        }
        if (length - start >= 1) {
            // Cut at its tail: its source start stays.
            Seg cut = seg;
            // fps is read only for cuts at the head, so 0.0 has no effect here.
            shorten(cut, end - length, false, 0.0);
            kept.push_back(std::move(cut));
        }
        break;
    }
    return kept;
}

namespace {

Json scopeReferenceGap(std::int32_t duration, double fps) {
    Json gap = itemBase(Schema::gap, "ScopeReference");
    gap["source_range"] = timeRange(0.0, duration, fps);
    Json block = segmentBlock("ScopeReference", duration);
    block[std::string(Keys::relativeScope)] = 0;
    block[std::string(Keys::relativeSlot)] = 1;
    gap["metadata"] = aafMetadata(std::move(block));
    return gap;
}

// The effects an item plays through, as AAF names them.
Json operationGroups(const std::vector<std::string>& effects) {
    Json groups = Json::array();
    for (const std::string& effect : effects)
        groups.push_back({{std::string(Keys::className), "OperationGroup"}, {std::string(Keys::name), text(effect)}});
    return groups;
}

Json clipJSON(const ClipSeg& clip, double fps) {
    Json item = itemBase(Schema::clip, clip.name);
    const otio::Rate timeline(fps);
    // The start counts at the source's rate and the duration at the timeline's, so the two halves
    // can carry different rates; attachMarkers reads the start's rate back from here.
    item["source_range"] =
        makeTimeJSON(otio::TimeRange{.start = otio::RationalTime(clip.sourceStart, otio::Rate(sourceRateOf(clip, fps))),
                                     .duration = otio::RationalTime(clip.timelineDur, timeline)});
    item["media_references"] = {{std::string(Schema::defaultMediaKey), mediaReference(clip, fps)}};
    item["active_media_reference_key"] = Schema::defaultMediaKey;
    Json block = {
        {std::string(Keys::className), "MasterMob"},
        {std::string(Keys::mediaKind), "Picture"},
        {std::string(Keys::name), text(clip.name)},
        {std::string(Keys::slots), Json::object()},
    };
    if (clip.mobID) block[std::string(Keys::mobID)] = text(*clip.mobID);
    if (!clip.effects.empty()) block[std::string(Keys::operationGroups)] = operationGroups(clip.effects);
    item["metadata"] = aafMetadata(std::move(block));
    return item;
}

// Declared ahead because nestJSON and itemJSON call each other for nests within nests.
Json itemJSON(const Seg& seg, double fps, bool upper);

// Stack.1 of one Track.1 that holds the nest's items, cut by its source range.
Json nestJSON(const NestedSeg& nest, double fps) {
    Json items = Json::array();
    // upper is false even for a nest on an upper track, so fillers inside a nest stay fillers.
    for (const Seg& seg : nest.items) items.push_back(itemJSON(seg, fps, false));
    Json track = itemBase(Schema::track, "Sequence");
    track["kind"] = Schema::videoKind;
    track["children"] = std::move(items);
    track["metadata"] = aafMetadata({
        {std::string(Keys::className), "Sequence"},
        {std::string(Keys::mediaKind), "Picture"},
        {std::string(Keys::name), "Sequence"},
        {std::string(Keys::length), totalDuration(nest.items)},
        {std::string(Keys::dataDefinition), pictureDataDefinition()},
    });
    Json stack = itemBase(Schema::stack, "OperationGroup");
    stack["children"] = Json::array({std::move(track)});
    // The nest's trimming shows here and not in its items: taking 10 frames off the head of a
    // 50-frame nest gives start 10 and duration 40, while the track inside keeps all it holds.
    stack["source_range"] = timeRange(nest.start, nest.duration, fps);
    Json block = segmentBlock("OperationGroup", nest.duration);
    block[std::string(Keys::operationGroups)] = operationGroups(nest.effects);
    stack["metadata"] = aafMetadata(std::move(block));
    return stack;
}

// upper changes only gaps and effects without media; clips and nests are written the same on every
// track.
Json itemJSON(const Seg& seg, double fps, bool upper) {
    if (const auto* clip = std::get_if<ClipSeg>(&seg)) return clipJSON(*clip, fps);
    if (const auto* nest = std::get_if<NestedSeg>(&seg)) return nestJSON(*nest, fps);
    const std::int32_t duration = segDuration(seg);
    if (const auto* gap = std::get_if<GapSeg>(&seg))
        return upper || gap->aafClass == "ScopeReference" ? scopeReferenceGap(duration, fps) : fillerGap(duration, fps);
    // On the first track an effect without media is written as filler; above it, as an empty stack
    // of its length.
    if (!upper) return fillerGap(duration, fps);
    Json stack = itemBase(Schema::stack, "OperationGroup");
    stack["children"] = Json::array();
    stack["source_range"] = timeRange(0.0, duration, fps);
    stack["metadata"] = aafMetadata(segmentBlock("OperationGroup", duration));
    return stack;
}

std::optional<double> numberAt(const Json& object, std::initializer_list<const char*> path) {
    const Json* value = &object;
    for (const char* key : path) {
        if (!value->is_object()) return std::nullopt;
        const auto found = value->find(key);
        if (found == value->end()) return std::nullopt;
        value = &*found;
    }
    if (!value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

}  // namespace

Json makeSegmentJSON(const Seg& seg, double fps) {
    return itemJSON(seg, fps, false);
}

Json makeUpperTrackItemJSON(const Seg& seg, double fps) {
    return itemJSON(seg, fps, true);
}

Json makeMarkerJSON(const RichMarker& marker, double fps) {
    Json attributes = {
        {std::string(Keys::attributeColor), text(marker.colorBasic)},
        {std::string(Keys::attributeColorExtended), text(marker.colorExtended)},
        {std::string(Keys::attributeComment), text(marker.comment)},
        {std::string(Keys::attributeID), text(marker.id)},
        {std::string(Keys::attributeLength), marker.length},
        {std::string(Keys::attributeMarkName), text(marker.markName)},
    };
    if (marker.user) attributes[std::string(Keys::attributeUser)] = text(*marker.user);
    if (marker.createDate) attributes[std::string(Keys::attributeLongCreateDate)] = *marker.createDate;
    if (marker.modDate) attributes[std::string(Keys::attributeLongModDate)] = *marker.modDate;

    // The track number and slot of 1 are starting values that attachMarkers replaces. Position
    // keeps the marker's timeline frame, which the canonical reader prefers to marked_range.
    Json block = {
        {std::string(Keys::attachedPhysicalTrackNumber), 1},
        {std::string(Keys::attachedSlotID), 1},
        {std::string(Keys::className), "DescriptiveMarker"},
        {std::string(Keys::comment), text(marker.comment)},
        {std::string(Keys::commentMarkerAttributeList), std::move(attributes)},
        {std::string(Keys::describedSlots), Json::array({1})},
        {std::string(Keys::length), nullptr},
        {std::string(Keys::mediaKind), "DescriptiveMetadata"},
        {std::string(Keys::name), "DescriptiveMarker"},
        {std::string(Keys::position), marker.frameIn},
        {std::string(Keys::userComments),
         {{"Comment", text(marker.comment)}, {std::string(Keys::databaseID), text(marker.id)}}},
    };
    if (marker.user) block[std::string(Keys::commentMarkerUser)] = text(*marker.user);
    if (marker.rgb) {
        const Json color = {{"red", (*marker.rgb)[0]}, {"green", (*marker.rgb)[1]}, {"blue", (*marker.rgb)[2]}};
        block[std::string(Keys::commentMarkerColor)] = color;
        block[std::string(Keys::commentMarkerColorExtended)] = color;
    }
    // marked_range is in timeline frames here; attachMarkers rewrites it in the item's source
    // time. A length of 0 or 1, or a negative one, is written as 1.
    return {
        {std::string(Schema::schemaKey), Schema::marker},
        {"name", text(marker.comment.empty() ? marker.markName : marker.comment)},
        {"comment", ""},
        {"color", mapMarkerColor(marker.colorBasic)},
        {"marked_range", timeRange(marker.frameIn, marker.length < 2 ? 1 : marker.length, fps)},
        {"metadata", aafMetadata(std::move(block))},
    };
}

// Places each marker on the item under its frame and gives the count placed. No marker is dropped
// once there is an item: a frame past the end or below 0 goes to the last one.
int attachMarkers(std::vector<Json>& items, const std::vector<RichMarker>& markers, double fps,
                  const AttachedTrack& track) {
    if (items.empty() || markers.empty()) return 0;
    // The running end of each item on the timeline.
    std::vector<std::int64_t> ends;
    ends.reserve(items.size());
    std::int64_t end = 0;
    for (const Json& item : items) {
        const double duration = numberAt(item, {"source_range", "duration", "value"}).value_or(0.0);
        // The clamp comes first because casting a double outside int64 is undefined.
        end += saturate(static_cast<std::int64_t>(std::clamp(duration, -4e9, 4e9)));
        ends.push_back(end);
    }
    for (const RichMarker& marker : markers) {
        std::size_t target = items.size() - 1;
        if (marker.frameIn >= 0) {
            // The first item whose range [previous end, end) holds the frame;
            // items are never negative, so ranges follow one another.
            const auto found = std::upper_bound(ends.begin(), ends.end(), static_cast<std::int64_t>(marker.frameIn));
            // With ends at 50 and 80, frame 49 goes to the first item, frame 50 to the second, and
            // frame 80 finds none and keeps the last.
            if (found != ends.end()) target = static_cast<std::size_t>(found - ends.begin());
        }
        Json& item = items[target];
        // The item's source time: its source start, at the rate it counts in,
        // plus the marker's frames into the item.
        const std::int64_t itemStart = target == 0 ? 0 : ends[target - 1];
        const double startValue = numberAt(item, {"source_range", "start_time", "value"}).value_or(0.0);
        const double startRate = numberAt(item, {"source_range", "start_time", "rate"}).value_or(fps);
        const double offset = static_cast<double>(static_cast<std::int64_t>(marker.frameIn) - itemStart);
        const double rate = startRate > 0 ? startRate : fps;
        Json placed = makeMarkerJSON(marker, fps);
        // Example at a timeline rate of 25: the item starts at frame 50 with source start 48 at
        // rate 24, and the marker is at 75. Its offset of 25 frames becomes 24, so the marked
        // start is 72 at rate 24. The duration stays in timeline frames.
        placed["marked_range"] = makeTimeJSON(otio::TimeRange{
            .start = otio::RationalTime(startValue + (rate == fps ? offset : offset * rate / fps), otio::Rate(rate)),
            .duration = otio::RationalTime(marker.length < 2 ? 1 : marker.length, otio::Rate(fps))});
        // A reference into placed, so these edits have to be made before placed is moved into the
        // list.
        Json& block = placed["metadata"][std::string(Keys::metadataKey)];
        block[std::string(Keys::attachedPhysicalTrackNumber)] = track.physicalTrackNumber;
        block[std::string(Keys::attachedSlotID)] = track.slotID;
        block[std::string(Keys::describedSlots)] = Json::array({track.slotID});
        Json& list = item["markers"];
        // operator[] creates a null for an item without markers; it becomes an array before the
        // append.
        if (!list.is_array()) list = Json::array();
        list.push_back(std::move(placed));
    }
    return static_cast<int>(markers.size());
}

AVBOTIOExport::Result buildJSON(const Kelmar& document, std::uint32_t index, const platform::RandomSource& random) {
    const AVBChunkReader reader(document);
    const AVBChunk& composition = reader.get(index);
    if (composition.classId != "CMPO")
        throw AVBError::invalidPropertyValue("Expected CMPO, got " + AVBChunkReader::classCode(composition));
    const std::string name = compositionName(composition, index);
    Builder builder(document, random);
    return builder.build(index, composition, name);
}

// The underscore is there because export is a C++ keyword.
AVBOTIOExport::Result export_(const Kelmar& document, std::uint32_t index, const platform::RandomSource& random) {
    return buildJSON(document, index, random);
}

}  // namespace tovrin::avb::AVBOTIOAvidExport
