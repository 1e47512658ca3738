#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "import_hub/Dravis/CompositionChoice.hpp"
#include "import_hub/Dravis/Options.hpp"
#include "import_hub/Dravis/TrackChoice.hpp"
#include "import_hub/DravisModel.hpp"
#include "import_hub/otio/OTIOClassification.hpp"
#include "import_hub/otio/OTIOMarkerSourceChoice.hpp"
#include "platform/DateText.hpp"

namespace tovrin::hub {

// What a conversion reads from outside the document.
struct OTIOEnvironment {
    platform::TimeZone timeZone = platform::TimeZone::local();  // marker dates
};

// An OpenTimelineIO JSON file or zipped archive as the hub holds it: the JSON
// text and its parsed top-level object, with no typed model of its own. Every
// reading is lenient: nothing but the root's schema is checked, and a missing,
// null or ill-typed member counts as absent. Immutable once constructed; held
// as std::shared_ptr<const OTIODocument>.
class OTIODocument {
public:
    using Json = nlohmann::json;
    // Objects of the document, in their order; valid while the document is.
    using ObjectList = std::vector<const Json*>;

    // Unzips an archive (recognised by its first bytes only), parses the JSON
    // and checks that the root is a Timeline. Throws Dravis::Error
    // (otioParseFailed).
    explicit OTIODocument(std::vector<std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL = std::nullopt);
    // Stores the three fields as given, with no check.
    OTIODocument(std::vector<std::uint8_t> rawData, std::optional<std::filesystem::path> fileURL, Json root);
    // The same as from the file's bytes, except that an archive is read from
    // the file itself: only its directory and the chosen entry are read. A file
    // that cannot be read throws platform::PlatformError.
    static std::shared_ptr<const OTIODocument> fromFile(const std::filesystem::path& file);

    // The JSON text; for an archive the chosen entry's bytes.
    const std::vector<std::uint8_t>& rawData() const { return rawData_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    const Json& root() const { return root_; }

    // Sniffers (never fail). isOTIOJSON holds exactly when construction from
    // the same bytes, not being an archive, would succeed; it builds no value.
    static bool isOTIOJSON(std::span<const std::uint8_t> bytes);
    // "PK" 03 or "PK" 05: a local file header or an empty archive.
    static bool isZipArchive(std::span<const std::uint8_t> bytes);

    // The JSON bytes of an archive's OTIO entry: the last "content.otio", else
    // the first regular entry whose name ends with ".otio" in any case.
    // Directories, links, "__MACOSX" and "._" entries are never taken.
    // Nothing is written to disk. Throws Dravis::Error (otioParseFailed).
    static constexpr std::uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;
    static std::vector<std::uint8_t> extractOTIOZ(std::span<const std::uint8_t> archive);
    static std::vector<std::uint8_t> extractOTIOZ(const std::filesystem::path& archive);

    // Value readers: null means absent, and absent, null and ill-typed values
    // are alike. Booleans read as the numbers 1 and 0. No reader yields NaN or
    // an infinity.
    static const Json* member(const Json* object, std::string_view key);
    // A number as its decimal text: 25.0 gives "25", 2.5 "2.5", 1e21 "1e+21".
    static std::optional<std::string> stringValue(const Json* value);
    // A number truncated toward zero (absent outside the signed 64-bit range);
    // a text of an optional sign and ASCII digits only.
    static std::optional<std::int64_t> intValue(const Json* value);
    // A number, or a text that is one finite number as a whole (C locale).
    static std::optional<double> doubleValue(const Json* value);
    // Any number: whether it is not zero. A text is absent.
    static std::optional<bool> boolValue(const Json* value);
    // The elements of an array that are objects.
    static ObjectList objectList(const Json* value);
    // An object's companion metadata, the "dravis" object.
    static const Json* dravisMetadata(const Json* value);
    // A RationalTime's "rate".
    static std::optional<double> rationalRate(const Json* value);
    // A RationalTime in frames of `targetRate`, rounded half away from zero and
    // saturated to 32 bits; 0 without a value.
    static std::int32_t rationalFrames(const Json* value, double targetRate);
    // A RationalTime in seconds; its rate falls back to `fallbackRate`, then 25.
    static double rationalSeconds(const Json* value, double fallbackRate);

    // Track access. The stack's list members ("children", "markers").
    static ObjectList stackList(const Json& root, std::string_view key);
    // A track without a kind, or of kind "Video" in any case, is a video track;
    // an index outside the list is not.
    static bool isVideoTrack(std::int64_t index, const ObjectList& tracks);
    static std::vector<std::size_t> videoTrackIndices(const ObjectList& tracks);
    static ObjectList videoTracks(const ObjectList& tracks);

    // Classification and listing. The one composition's id is "timeline"; the
    // listings accept it or the empty id, and throw
    // Dravis::Error::compositionNotFound for any other.
    static OTIOClassification classify(const OTIODocument& document);
    static std::vector<Dravis::CompositionChoice> listCompositions(const OTIODocument& document);
    static std::vector<Dravis::TrackChoice> listTracks(const OTIODocument& document, std::string_view compositionID);
    static Dravis::TrackChoice trackChoice(int position, const Json& track);
    // The four sources in the order sequence, selected track, its clips, other
    // tracks. A selected index outside the video tracks throws
    // Dravis::Error::trackListFailed.
    static std::vector<OTIOMarkerSourceChoice> listMarkerSources(const OTIODocument& document,
                                                                 std::string_view compositionID,
                                                                 int selectedTrackIndex);

    // Flattens one video track (the selected index clamped to the video
    // tracks) with the markers of the sources the options switch on. Throws
    // Dravis::Error::compositionNotFound, or trackListFailed when there is no
    // video track.
    static DravisModel::Timeline buildTimeline(const OTIODocument& document, std::string_view compositionID,
                                               const Dravis::Options& options, const OTIOEnvironment& environment = {});
    // The first rate above 0 among the children's source ranges.
    static std::optional<double> firstChildRate(const Json& track);

    // One Marker.2 object at the timeline's rate; never fails.
    static DravisModel::Marker convertMarkers(const Json& marker, double fps,
                                              const platform::TimeZone& zone = platform::TimeZone::local());
    // Whether the marker's "metadata" has an "AAF" member of any type.
    static bool hasAAFMetadata(const Json& marker);
    // Seconds since 1970 as "MM//DD//YYYY" in the zone; none below 1 or when
    // the date cannot be computed.
    static std::optional<std::string> avidDateText(std::optional<std::int64_t> seconds,
                                                   const platform::TimeZone& zone = platform::TimeZone::local());

    // Clip media.
    static std::optional<std::string> referencePath(const Json& reference);
    static std::optional<std::string> clipMediaPath(const Json& clip);
    // The reference consulted for rates and ranges, whether or not it names a
    // file.
    static const Json* activeMediaReference(const Json& clip);
    // Always above 0.
    static double clipMediaRate(const Json& clip, double fallbackRate);
    // A motion effect's speed from its AAF "SpeedRatio" ("1/2").
    static std::optional<double> speedFromEffects(const Json& clip);
    // The clip's in-point in media frames.
    static std::int32_t sourceStartFrames(const Json& clip, double timelineRate);
    // A "target_url" as the path this system sees (platform::localMediaPath).
    static std::string normalizeMediaPath(std::string_view text);

private:
    std::vector<std::uint8_t> rawData_;
    std::optional<std::filesystem::path> fileURL_;
    Json root_;
};

}  // namespace tovrin::hub
