#include "otio/OTIOBuilders.hpp"

#include <string>

#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::otio {

namespace K = OTIODravisKeys;
namespace S = OTIOSchema;

namespace {

Json schemaObject(std::string_view schema) {
    Json object = Json::object();
    object[std::string(S::schemaKey)] = schema;
    return object;
}

}  // namespace

std::string freshIdText(const platform::RandomSource& random) {
    return platform::Uuid::random(random).text();
}

Json rationalTime(double value, double rate) {
    Json time = schemaObject(S::rationalTime);
    time["rate"] = rate;
    time["value"] = value;
    return time;
}

Json timeRange(double start, double duration, double rate) {
    Json range = schemaObject(S::timeRange);
    range["start_time"] = rationalTime(start, rate);
    range["duration"] = rationalTime(duration, rate);
    return range;
}

Json dravisMetadata(Json dravis) {
    Json metadata = Json::object();
    metadata[std::string(K::metadataKey)] = std::move(dravis);
    return metadata;
}

Json gap(std::string_view name, double durationFrames, double rate, Json segmentMetadata) {
    Json object = schemaObject(S::gap);
    object["name"] = name;
    object["enabled"] = true;
    object["source_range"] = timeRange(0.0, durationFrames, rate);
    object["effects"] = Json::array();
    object["markers"] = Json::array();
    object["metadata"] = dravisMetadata(std::move(segmentMetadata));
    return object;
}

Json clip(std::string_view name, double sourceStartFrames, double durationFrames, double rate, Json mediaReference,
          Json segmentMetadata) {
    Json object = schemaObject(S::clip);
    object["name"] = name;
    object["enabled"] = true;
    object["source_range"] = timeRange(sourceStartFrames, durationFrames, rate);
    object["effects"] = Json::array();
    object["markers"] = Json::array();
    Json references = Json::object();
    references[std::string(S::defaultMediaKey)] = std::move(mediaReference);
    object["media_references"] = std::move(references);
    object["active_media_reference_key"] = S::defaultMediaKey;
    object["metadata"] = dravisMetadata(std::move(segmentMetadata));
    return object;
}

Json externalReference(std::string_view name, std::string_view targetURL, Json availableRange,
                       std::optional<Json> metadata) {
    Json reference = schemaObject(S::externalReference);
    reference["name"] = name;
    reference["target_url"] = targetURL;
    reference["available_range"] = std::move(availableRange);
    if (metadata) {
        reference["metadata"] = std::move(*metadata);
    }
    return reference;
}

Json missingReference() {
    Json reference = schemaObject(S::missingReference);
    reference["name"] = "";
    reference["metadata"] = Json::object();
    return reference;
}

std::string lastPathComponent(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    const std::string_view trimmed = path.substr(0, end);
    if (trimmed == "/") {
        return "/";
    }
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

double markedRangeDuration(std::int32_t lengthFrames, bool isSubCap) {
    if (lengthFrames >= 2) {
        return static_cast<double>(lengthFrames);
    }
    return isSubCap ? 1.0 : 0.0;
}

Json markerMetadata(std::string_view markerId, std::string_view markerColorLowercase, std::string_view markerKind,
                    const std::optional<std::string>& provenance) {
    Json dravis = Json::object();
    dravis[std::string(K::markerId)] = markerId;
    dravis[std::string(K::markerColor)] = markerColorLowercase;
    dravis[std::string(K::markerKind)] = markerKind;
    if (provenance) {
        dravis[std::string(K::markerProvenance)] = *provenance;
    }
    return dravis;
}

Json marker(std::string_view name, std::string_view comment, std::string_view otioColor, double frameIn,
            double duration, double rate, Json markerMetadata) {
    Json object = schemaObject(S::marker);
    object["name"] = name;
    object["comment"] = comment;
    object["color"] = otioColor;
    object["marked_range"] = timeRange(frameIn, duration, rate);
    Json resolve = Json::object();
    resolve[std::string(K::resolveNote)] = comment;
    resolve[std::string(K::resolveKeywords)] = Json::array();
    Json metadata = dravisMetadata(std::move(markerMetadata));
    metadata[std::string(K::resolveMetadataKey)] = std::move(resolve);
    object["metadata"] = std::move(metadata);
    return object;
}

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

Json track(std::string_view name, std::string_view kind, Json children, Json markers, Json trackMetadata) {
    Json object = schemaObject(S::track);
    object["name"] = name;
    object["kind"] = kind;
    object["enabled"] = true;
    object["children"] = std::move(children);
    object["effects"] = Json::array();
    object["markers"] = std::move(markers);
    object["metadata"] = dravisMetadata(std::move(trackMetadata));
    return object;
}

Json stack(std::optional<Json> track) {
    Json object = schemaObject(S::stack);
    object["name"] = "tracks";
    object["markers"] = Json::array();
    Json children = Json::array();
    if (track) {
        children.push_back(std::move(*track));
    }
    object["children"] = std::move(children);
    return object;
}

Json projectMetadata(const ProjectMetadata& project) {
    Json dravis = Json::object();
    dravis[std::string(K::projectType)] = K::projectTypeValue;
    dravis[std::string(K::projectProtocolVersion)] = 1.0;
    dravis[std::string(K::note)] = project.note;
    dravis[std::string(K::selectedTrackIndex)] = project.selectedTrackIndex;
    dravis[std::string(K::referenceFPS)] = project.referenceFPS;
    dravis[std::string(K::playheadRefFrame)] = 0.0;
    dravis[std::string(K::mediaPoolSchemaVersion)] = 1.0;
    return dravis;
}

Json timeline(std::string_view name, double rate, Json stack, Json projectMetadata) {
    Json root = schemaObject(S::timeline);
    root["name"] = name;
    root["global_start_time"] = rationalTime(0.0, rate);
    root["tracks"] = std::move(stack);
    root["metadata"] = dravisMetadata(std::move(projectMetadata));
    return root;
}

std::vector<std::uint8_t> serializeProject(const Json& root) {
    const std::string text = platform::writeJson(root, platform::JsonStyle::pretty);
    return {text.begin(), text.end()};
}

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
