#include "avb/exports/AVBOTIOAvidExport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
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
constexpr std::int64_t kMaxNesting = 1024;

bool isEffectClass(std::string_view classId) {
    return std::find(kEffectClasses.begin(), kEffectClasses.end(), classId) != kEffectClasses.end();
}

// Every text reaches the JSON writer as valid UTF-8.
Json text(std::string_view value) {
    return Json(platform::sanitizeUtf8(value));
}

const Json& pictureDataDefinition() {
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

Json mediaReference(const ClipSeg& clip, double fps) {
    if (clip.mediaPath && !clip.mediaPath->empty()) {
        const std::int64_t available = static_cast<std::int64_t>(clip.sourceStart) + clip.timelineDur;
        return {
            {std::string(Schema::schemaKey), Schema::externalReference},
            {"name", text(otio::lastPathComponent(*clip.mediaPath))},
            {"target_url", text(*clip.mediaPath)},
            {"metadata", Json::object()},
            {"available_range", timeRange(0.0, available < 2 ? 1 : saturate(available), fps)},
        };
    }
    return {
        {std::string(Schema::schemaKey), Schema::missingReference},
        {"name", text(clip.name)},
        {"metadata", Json::object()},
    };
}

// Drops `frames` from the head (a clip's source start moves on by them) or the
// tail of a member's items, as a transition's cut hides them.
void cutHead(std::vector<Seg>& items, std::int64_t frames) {
    std::size_t dropped = 0;
    while (frames > 0 && dropped < items.size()) {
        Seg& seg = items[dropped];
        const std::int32_t duration = segDuration(seg);
        const std::int64_t taken = std::min<std::int64_t>(frames, duration);
        std::visit(
            [&](auto& item) {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, ClipSeg>) {
                    item.timelineDur = saturate(item.timelineDur - taken);
                    item.sourceStart = mobgraph::addSaturating(item.sourceStart, taken);
                } else {
                    item.duration = saturate(item.duration - taken);
                }
            },
            seg);
        frames -= taken;
        if (taken == duration) ++dropped;
        if (taken < duration) break;
    }
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void cutTail(std::vector<Seg>& items, std::int64_t frames) {
    while (frames > 0 && !items.empty()) {
        Seg& seg = items.back();
        const std::int32_t duration = segDuration(seg);
        const std::int64_t taken = std::min<std::int64_t>(frames, duration);
        std::visit(
            [&](auto& item) {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, ClipSeg>) {
                    item.timelineDur = saturate(item.timelineDur - taken);
                } else {
                    item.duration = saturate(item.duration - taken);
                }
            },
            seg);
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
        int number = 0;
    };

    std::vector<Seg> collectSegments(std::uint32_t index, std::int64_t depth);
    std::vector<Seg> sequenceSegments(const AVBChunk& sequence, std::int64_t depth);
    ClipSeg clipSegment(const AVBChunk& clip);

    BuilderState state_;
    AVBChunkReader reader_;
    const platform::RandomSource& random_;
    mobgraph::WorkBudget budget_;
    std::unordered_set<std::uint32_t> onPath_;
    std::uint32_t composition_ = 0;
};

std::vector<Seg> Builder::collectSegments(std::uint32_t index, std::int64_t depth) {
    if (depth > kMaxNesting || !budget_.take())
        throw AVBError::invalidPropertyValue("Component tree under #" + std::to_string(composition_) +
                                             " is too large to walk");
    const AVBChunk& chunk = reader_.get(index);
    const std::string classId = AVBChunkReader::classCode(chunk);
    if (classId == "SEQU") {
        if (!onPath_.insert(index).second)
            throw AVBError::invalidPropertyValue("Component #" + std::to_string(index) + " contains itself");
        std::vector<Seg> items = sequenceSegments(chunk, depth);
        onPath_.erase(index);
        return items;
    }
    if (classId == "FILL") return {GapSeg{"Filler", lengthOf(chunk.properties), "Filler"}};
    if (classId == "SCLP") return {clipSegment(chunk)};
    if (isEffectClass(classId)) return {EffectStackSeg{classId, lengthOf(chunk.properties)}};
    return {ClipSeg{classId, lengthOf(chunk.properties), mobgraph::int32Of(chunk.properties, "start_time").value_or(0),
                    std::nullopt, std::nullopt}};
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
        if (c == 0) continue;
        members.push_back(c);
        isTransition.push_back(reader_.get(c).classId == "TNFX");
    }
    const std::vector<bool> applies = AVBTransitionRule::applyingTransitions(isTransition);
    std::vector<Seg> items;
    std::int64_t position = 0;
    std::int64_t cutBefore = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (applies[i]) continue;
        std::vector<Seg> member = collectSegments(members[i], depth + 1);
        position += totalDuration(member);
        cutHead(member, cutBefore);
        cutBefore = 0;
        if (i + 1 < members.size() && applies[i + 1]) {
            const auto overlap = AVBTransitionRule::clampOverlap(
                AVBTransitionRule::overlapOf(reader_.get(members[i + 1]).properties), position, 0);
            cutTail(member, overlap.length - overlap.cutpoint);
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
    if (const auto own = textValue(clip.properties, "mob_id")) mobID = std::string(*own);
    if (media.masterIndex)
        if (const AVBChunk* master = reader_.find(*media.masterIndex))
            if (const auto text = textValue(master->properties, "mob_id")) mobID = std::string(*text);
    return ClipSeg{media.name, media.durationFrames, media.sourceStartFrames, media.mediaPath, std::move(mobID)};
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
        if (chunk.classId != "SEQU" && chunk.classId != "SCLP" && !isEffectClass(chunk.classId)) continue;
        pictures.push_back({&row, *component, static_cast<int>(pictures.size()) + 1});
    }

    const std::int32_t wholeFps = timecode && timecode->fps > 0 ? timecode->fps : 25;
    state_.fps = exportRate(wholeFps, AVBMobGraph::editRate(composition.properties));
    if (timecode) state_.startTimecode = formatTimecode(timecode->start, timecode->fps, timecode->drop);

    const std::vector<RichMarker> markers = collectMarkers(state_.doc, index, composition, random_);

    std::vector<std::vector<Seg>> lists;
    for (const PictureTrack& picture : pictures) lists.push_back(collectSegments(picture.component, 0));
    const std::int32_t length = timelineLength(lists, mobgraph::int32Of(composition.properties, "length").value_or(0));

    Json tracks = Json::array();
    for (std::size_t t = 0; t < pictures.size(); ++t) {
        const std::vector<Seg> items = trimSegments(lists[t], length);
        std::vector<Json> children;
        children.reserve(items.size());
        for (const Seg& seg : items)
            children.push_back(t == 0 ? makeSegmentJSON(seg, state_.fps) : makeUpperTrackItemJSON(seg, state_.fps));
        if (t == 0) state_.markerCount = attachMarkers(children, markers, state_.fps);
        state_.segmentCount += static_cast<int>(children.size());

        const PictureTrack& picture = pictures[t];
        Json block = {
            {std::string(Keys::className), "Sequence"},
            {std::string(Keys::mediaKind), "Picture"},
            {std::string(Keys::name), "Sequence"},
            {std::string(Keys::physicalTrackNumber), picture.number},
            {std::string(Keys::slotID), mobgraph::int32Of(*picture.row, "index").value_or(picture.number)},
            {std::string(Keys::length), length},
            {std::string(Keys::dataDefinition), pictureDataDefinition()},
        };
        Json track = itemBase(Schema::track, "Sequence");
        track["kind"] = Schema::videoKind;
        track["children"] = Json(std::move(children));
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

double exportRate(std::int32_t wholeFps, std::optional<double> editRate) {
    const double whole = wholeFps;
    const double ntsc = whole * 1000.0 / 1001.0;
    if (editRate && std::abs(*editRate - ntsc) <= 0.001) return ntsc;
    return whole;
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
    if (length <= 0 && !tracks.empty()) {
        std::int64_t end = 0;
        for (const Seg& seg : tracks.front()) {
            end += segDuration(seg);
            if (!std::holds_alternative<GapSeg>(seg)) length = end;
        }
        if (length <= 0) length = end;
    }
    return saturate(std::max<std::int64_t>(length, compositionLength));
}

std::vector<Seg> trimSegments(const std::vector<Seg>& items, std::int32_t length) {
    std::vector<Seg> kept;
    std::int64_t start = 0;
    for (const Seg& seg : items) {
        const std::int32_t duration = segDuration(seg);
        if (duration <= 0) continue;
        const std::int64_t end = start + duration;
        if (end <= length) {
            kept.push_back(seg);
            start = end;
            continue;
        }
        if (length - start >= 1) {
            Seg cut = seg;
            const auto left = static_cast<std::int32_t>(length - start);
            std::visit(
                [left](auto& item) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, ClipSeg>) {
                        item.timelineDur = left;
                    } else {
                        item.duration = left;
                    }
                },
                cut);
            kept.push_back(std::move(cut));
        }
        break;
    }
    return kept;
}

Json makeSegmentJSON(const Seg& seg, double fps) {
    if (const auto* clip = std::get_if<ClipSeg>(&seg)) {
        Json item = itemBase(Schema::clip, clip->name);
        item["source_range"] = timeRange(clip->sourceStart, clip->timelineDur, fps);
        item["media_references"] = {{std::string(Schema::defaultMediaKey), mediaReference(*clip, fps)}};
        item["active_media_reference_key"] = Schema::defaultMediaKey;
        Json block = {
            {std::string(Keys::className), "MasterMob"},
            {std::string(Keys::mediaKind), "Picture"},
            {std::string(Keys::name), text(clip->name)},
            {std::string(Keys::slots), Json::object()},
        };
        if (clip->mobID) block[std::string(Keys::mobID)] = text(*clip->mobID);
        item["metadata"] = aafMetadata(std::move(block));
        return item;
    }
    return fillerGap(segDuration(seg), fps);
}

Json makeUpperTrackItemJSON(const Seg& seg, double fps) {
    const std::int32_t duration = segDuration(seg);
    if (std::holds_alternative<EffectStackSeg>(seg)) {
        Json stack = itemBase(Schema::stack, "OperationGroup");
        stack["children"] = Json::array();
        stack["source_range"] = timeRange(0.0, duration, fps);
        stack["metadata"] = aafMetadata(segmentBlock("OperationGroup", duration));
        return stack;
    }
    Json gap = itemBase(Schema::gap, "ScopeReference");
    gap["source_range"] = timeRange(0.0, duration, fps);
    Json block = segmentBlock("ScopeReference", duration);
    block[std::string(Keys::relativeScope)] = 0;
    block[std::string(Keys::relativeSlot)] = 1;
    gap["metadata"] = aafMetadata(std::move(block));
    return gap;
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
    return {
        {std::string(Schema::schemaKey), Schema::marker},
        {"name", text(marker.comment.empty() ? marker.markName : marker.comment)},
        {"comment", ""},
        {"color", mapMarkerColor(marker.colorBasic)},
        {"marked_range", timeRange(marker.frameIn, marker.length < 2 ? 1 : marker.length, fps)},
        {"metadata", aafMetadata(std::move(block))},
    };
}

int attachMarkers(std::vector<Json>& items, const std::vector<RichMarker>& markers, double fps) {
    if (items.empty() || markers.empty()) return 0;
    // The running end of each item on the timeline.
    std::vector<std::int64_t> ends;
    ends.reserve(items.size());
    std::int64_t end = 0;
    for (const Json& item : items) {
        double duration = 0;
        const auto range = item.find("source_range");
        if (range != item.end() && range->is_object()) {
            const auto length = range->find("duration");
            if (length != range->end() && length->is_object()) {
                const auto value = length->find("value");
                if (value != length->end() && value->is_number()) duration = value->get<double>();
            }
        }
        end += std::isfinite(duration) ? saturate(static_cast<std::int64_t>(std::clamp(duration, -4e9, 4e9))) : 0;
        ends.push_back(end);
    }
    for (const RichMarker& marker : markers) {
        std::size_t target = items.size() - 1;
        if (marker.frameIn >= 0) {
            // The first item whose range [previous end, end) holds the frame;
            // items are never negative, so ranges follow one another.
            const auto found = std::upper_bound(ends.begin(), ends.end(), static_cast<std::int64_t>(marker.frameIn));
            if (found != ends.end()) target = static_cast<std::size_t>(found - ends.begin());
        }
        Json& list = items[target]["markers"];
        if (!list.is_array()) list = Json::array();
        list.push_back(makeMarkerJSON(marker, fps));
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

AVBOTIOExport::Result export_(const Kelmar& document, std::uint32_t index, const platform::RandomSource& random) {
    return buildJSON(document, index, random);
}

}  // namespace tovrin::avb::AVBOTIOAvidExport
