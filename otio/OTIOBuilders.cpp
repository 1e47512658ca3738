/*
 * Builds OTIO objects as JSON trees by running the OTIOWrite templates against a sink that stores
 * each value in a tree. Trees grow from the inside out: a parent takes its children, media
 * reference or metadata as finished values, which are moved into place where the template accepts
 * a callable. The missing reference and the track and project metadata blocks have no template and
 * are filled key by key; their assignment order is free because Json objects sort their keys. The
 * finished root then goes to serializeProject.
 */
#include "otio/OTIOBuilders.hpp"

#include <string>
#include <utility>
#include <vector>

#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "otio/OTIOWrite.hpp"
#include "platform/JsonStreamWriter.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::otio {

namespace K = OTIODravisKeys;

namespace {

// A sink for OTIOWrite that builds a tree instead of text.
class TreeSink {
public:
    // Empties the sink, so it is called once, after the last container is closed.
    Json take() { return std::move(root_); }

    void beginObject() { open(Json::object()); }
    void beginArray() { open(Json::array()); }
    // Only the pointer goes; the container already sits in the tree. Begin and end calls must
    // balance, as popping an empty stack is undefined.
    void endObject() { open_.pop_back(); }
    void endArray() { open_.pop_back(); }
    void key(std::string_view name) { key_.assign(name); }
    void string(std::string_view text) { place(Json(text)); }
    void real(double number) { place(Json(number)); }
    void integer(std::int64_t number) { place(Json(number)); }
    void boolean(bool value) { place(Json(value)); }
    void null() { place(Json(nullptr)); }
    void value(const Json& value) { place(value); }
    // Without this overload a moved tree would bind to the const reference above and be copied.
    void value(Json&& value) { place(std::move(value)); }

private:
    // Open containers stay where they are: only the innermost one grows.
    Json& place(Json value) {
        // With nothing open the value becomes the root, and a second top-level value would replace
        // the first.
        if (open_.empty()) return root_ = std::move(value);
        Json& container = *open_.back();
        // The key is used up at the moment a value is placed, so a nested object can overwrite
        // key_ freely. A repeated key replaces the earlier value.
        if (container.is_object()) return container[key_] = std::move(value);
        container.push_back(std::move(value));
        return container.back();
    }
    // The pointer kept is to the container as placed in the tree, not to the local argument, so
    // later values land in the tree itself.
    void open(Json container) { open_.push_back(&place(std::move(container))); }

    Json root_;
    // Outermost first. The first pointer refers to root_ inside this object, so a sink must not be
    // moved or copied while containers are open.
    std::vector<Json*> open_;
    std::string key_;
};

template <typename Write>
Json build(Write&& write) {
    TreeSink sink;
    write(sink);
    return sink.take();
}

// Moves a prepared value into the tree.
auto moved(Json& value) {
    // Holds a reference to the builder's parameter, so it must run before that builder returns,
    // and only once: a second run would write a moved-from value.
    return [&value](TreeSink& out) { out.value(std::move(value)); };
}

}  // namespace

std::string freshIdText(const platform::RandomSource& random) {
    return platform::Uuid::random(random).text();
}

Json rationalTime(RationalTime time) {
    return build([&](TreeSink& out) { OTIOWrite::rationalTime(out, time); });
}

Json timeRange(const TimeRange& range) {
    return build([&](TreeSink& out) { OTIOWrite::timeRange(out, range); });
}

Json dravisMetadata(Json dravis) {
    return build([&](TreeSink& out) { OTIOWrite::dravisMetadata(out, moved(dravis)); });
}

Json gap(std::string_view name, RationalTime duration, Json segmentMetadata) {
    return build([&](TreeSink& out) { OTIOWrite::gap(out, name, duration, moved(segmentMetadata)); });
}

Json clip(std::string_view name, const TimeRange& sourceRange, Json mediaReference, Json segmentMetadata) {
    return build(
        [&](TreeSink& out) { OTIOWrite::clip(out, name, sourceRange, moved(mediaReference), moved(segmentMetadata)); });
}

Json externalReference(std::string_view name, std::string_view targetURL,
                       const std::optional<TimeRange>& availableRange, std::optional<Json> metadata) {
    return build([&](TreeSink& out) {
        // Metadata travels as a pointer to const and is therefore copied into the tree; null
        // leaves the key out.
        OTIOWrite::externalReference(out, name, targetURL, availableRange, metadata ? &*metadata : nullptr);
    });
}

Json missingReference() {
    Json reference = Json::object();
    reference[std::string(OTIOSchema::schemaKey)] = OTIOSchema::missingReference;
    reference["name"] = "";
    reference["metadata"] = Json::object();
    return reference;
}

std::string lastPathComponent(std::string_view path) {
    std::size_t end = path.size();
    // Stopping at one character keeps the root: "///" shrinks to "/", while "/a/b/" shrinks to
    // "/a/b".
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    const std::string_view trimmed = path.substr(0, end);
    if (trimmed == "/") {
        return "/";
    }
    const std::size_t slash = trimmed.rfind('/');
    // For "/a/b" the last slash is at 2, giving "b". A path without a slash, the empty one
    // included, is returned whole.
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

double markedRangeDuration(std::int32_t lengthFrames, bool isSubCap) {
    if (lengthFrames >= 2) {
        return static_cast<double>(lengthFrames);
    }
    // Lengths of 1, 0 and below all end here, so a locator of length 1 gets 0.0.
    return isSubCap ? 1.0 : 0.0;
}

Json markerMetadata(std::string_view markerId, std::string_view markerColorLowercase, std::string_view markerKind,
                    const std::optional<std::string>& provenance) {
    return build(
        [&](TreeSink& out) { OTIOWrite::markerMetadata(out, markerId, markerColorLowercase, markerKind, provenance); });
}

Json marker(std::string_view name, std::string_view comment, std::string_view otioColor, const TimeRange& markedRange,
            Json markerMetadata) {
    return build(
        [&](TreeSink& out) { OTIOWrite::marker(out, name, comment, otioColor, markedRange, moved(markerMetadata)); });
}

// Draws a new id on each call, so two calls for the same track differ in "trackId".
Json trackMetadata(const TrackMetadata& track, const platform::RandomSource& random) {
    Json dravis = Json::object();
    dravis[std::string(K::trackId)] = freshIdText(random);
    dravis[std::string(K::frameRate)] = track.frameRate;
    dravis[std::string(K::isDropFrame)] = track.isDropFrame;
    dravis[std::string(K::trackOffsetFrames)] = track.trackOffsetFrames;
    dravis[std::string(K::sourceTrackIndex)] = track.sourceTrackIndex;
    if (track.startTimecode) {
        dravis[std::string(K::startTimecode)] = *track.startTimecode;
    }
    return dravis;
}

// Children and markers are placed as given, so they must already be arrays: a default-constructed
// Json would go out as null.
Json track(std::string_view name, std::string_view kind, Json children, Json markers, Json trackMetadata) {
    return build([&](TreeSink& out) {
        OTIOWrite::track(out, name, kind, moved(children), moved(markers), moved(trackMetadata));
    });
}

Json stack(std::optional<Json> track) {
    return build([&](TreeSink& out) {
        OTIOWrite::stack(out, [&](TreeSink& sink) {
            // The array is opened even without a track, so "children" is [] and never missing.
            sink.beginArray();
            if (track) sink.value(std::move(*track));
            sink.endArray();
        });
    });
}

// Returns the bare block; timeline adds the "dravis" wrapper, so a writer adds its own keys before
// passing it there.
Json projectMetadata(const ProjectMetadata& project) {
    Json dravis = Json::object();
    dravis[std::string(K::projectType)] = K::projectTypeValue;
    // A double literal, because the int K::protocolVersionValue would be stored as a JSON integer.
    dravis[std::string(K::projectProtocolVersion)] = 1.0;
    dravis[std::string(K::note)] = project.note;
    dravis[std::string(K::selectedTrackIndex)] = project.selectedTrackIndex;
    dravis[std::string(K::referenceFPS)] = project.referenceFPS;
    dravis[std::string(K::playheadRefFrame)] = 0.0;
    dravis[std::string(K::mediaPoolSchemaVersion)] = 1.0;
    return dravis;
}

Json timeline(std::string_view name, RationalTime globalStartTime, Json stack, Json projectMetadata) {
    return build(
        [&](TreeSink& out) { OTIOWrite::timeline(out, name, globalStartTime, moved(stack), moved(projectMetadata)); });
}

std::vector<std::uint8_t> serializeProject(const Json& root) {
    // Straight into the bytes handed back: a project of many markers runs to
    // tens of megabytes, not worth a second copy.
    std::vector<std::uint8_t> bytes;
    // If this throws, the partly filled vector is destroyed with the call and no truncated
    // document reaches the caller.
    platform::JsonStreamWriter<std::vector<std::uint8_t>>(bytes, platform::JsonStyle::pretty).value(root);
    return bytes;
}

// The fallback replaces the whole text: one NaN deep inside a value loses everything around it,
// and the result looks the same as that of an empty object.
std::string compactTextOrEmptyObject(const Json& value) {
    try {
        return platform::writeJson(value, platform::JsonStyle::compact);
    } catch (const platform::PlatformError&) {
        // NaN or an infinity: the format's fallback is the empty object.
        return "{}";
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8.
        return "{}";
    }
}

}  // namespace tovrin::otio
