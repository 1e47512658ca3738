/*
 * Loads an OTIO timeline from bytes or a file and supplies the tolerant JSON lookups that the
 * other readers build on. Zipped input is unpacked first, then the JSON is parsed and its root
 * schema checked, so a document loaded this way has a Timeline object as its root. Loading throws
 * on bad structure, while the lookups answer with null, an empty value or a default. The pointers
 * they return lead into the parsed tree and last only as long as it does.
 */
#include "import_hub/otio/OTIODocument.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <locale.h>

#include "import_hub/Dravis/Error.hpp"
#include "import_hub/otio/OTIOReaderSupport.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/FileIO.hpp"
#include "platform/JsonReader.hpp"
#include "platform/PlatformError.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::hub {

using namespace otioReader;

namespace {

constexpr std::string_view kTimelinePrefix = "Timeline.";

// The parsed root of JSON bytes, checked as the constructor requires.
Json parseRoot(std::span<const std::uint8_t> bytes) {
    Json root;
    try {
        root = platform::readJson(bytes);
    } catch (const platform::PlatformError& error) {
        // Parser errors leave as the hub's own parse error, so callers see one kind of failure for
        // bad JSON and for a wrong root.
        throw Dravis::Error::otioParseFailed(error.what());
    }
    if (!root.is_object()) throw Dravis::Error::otioParseFailed("Root is not a JSON object");
    const Json* schema = OTIODocument::member(&root, otio::OTIOSchema::schemaKey);
    // A schema that is not a string is treated like an absent one and reported as missing.
    const std::string text = schema != nullptr && schema->is_string() ? schema->get<std::string>() : std::string();
    if (!text.starts_with(kTimelinePrefix)) {
        throw Dravis::Error::otioParseFailed("Expected Timeline.*, got " + (text.empty() ? "missing schema" : text));
    }
    return root;
}

bool isJsonWhitespace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The C locale, whatever the process's: numbers in files are not localised.
locale_t cLocale() {
    // Created once on first use and kept for the life of the process, so it is not freed.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Gives the shortest text that reads back as the same double: 0.5 becomes "0.5" and 24.0 becomes
// "24". The buffer is larger than any such text.
std::string shortestText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text must be an optional sign and digits: "+12" gives 12, while "12.0", "+-5" and a
// lone "-" give nothing. A number beyond 64 bits fails in from_chars and gives nothing as well.
std::optional<std::int64_t> integerFromText(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    const char* begin = text.front() == '+' ? text.data() + 1 : text.data();
    const char* end = text.data() + text.size();
    std::int64_t value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> otioReader::doubleFromText(const std::string& text) {
    // strtod would skip leading whitespace by itself, so it is refused here; trailing characters
    // are caught by the end check below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale());
    // strtod also takes "inf" and "nan", and turns "1e999" into an infinity; the finite test drops
    // all three.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The raw data ends up as the JSON text, not the archive it came in. The bytes are moved into the
// member only after parsing, which still reads them.
OTIODocument::OTIODocument(std::vector<std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL)
    : fileURL_(std::move(fileURL)) {
    if (isZipArchive(bytes)) bytes = extractOTIOZ(bytes);
    root_ = parseRoot(bytes);
    rawData_ = std::move(bytes);
}

// Takes a root that is already parsed and checks nothing, so the caller must pass one made by
// parseRoot from the same bytes.
OTIODocument::OTIODocument(std::vector<std::uint8_t> rawData, std::optional<std::filesystem::path> fileURL, Json root)
    : rawData_(std::move(rawData)), fileURL_(std::move(fileURL)), root_(std::move(root)) {}

// Four bytes are enough to tell an archive, which is then read through its path instead of being
// loaded whole. Any other file is loaded and goes through the checking constructor.
std::shared_ptr<const OTIODocument> OTIODocument::fromFile(const std::filesystem::path& file) {
    if (isZipArchive(platform::readFilePrefix(file, 4))) {
        std::vector<std::uint8_t> json = extractOTIOZ(file);
        Json root = parseRoot(json);
        return std::make_shared<const OTIODocument>(std::move(json), file, std::move(root));
    }
    return std::make_shared<const OTIODocument>(platform::readFile(file), file);
}

// A byte order mark and whitespace may come before the brace. Testing for the brace first spares
// the scan for input that cannot have an object as its root; empty or blank input fails there too.
bool OTIODocument::isOTIOJSON(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    while (at < bytes.size() && isJsonWhitespace(bytes[at])) ++at;
    if (at == bytes.size() || bytes[at] != '{') return false;
    const auto scan = platform::scanJson(bytes, otio::OTIOSchema::schemaKey);
    return scan && scan->rootIsObject && scan->rootText && scan->rootText->starts_with(kTimelinePrefix);
}

bool OTIODocument::isZipArchive(std::span<const std::uint8_t> bytes) {
    // A zip file begins with "PK" and then 3 for a local header, or 5 for the end record when it
    // has no entries. The fourth byte must exist but is not compared.
    return bytes.size() >= 4 && bytes[0] == 0x50 && bytes[1] == 0x4B && (bytes[2] == 0x03 || bytes[2] == 0x05);
}

// Null or a non-object gives null, which lets lookups be chained without a test at each step. A
// key with a JSON null still gives a pointer, so a non-null result does not mean a usable value.
const Json* OTIODocument::member(const Json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

// Scalars are turned into text, with true as "1" and false as "0". Null, arrays and objects have
// no text.
std::optional<std::string> OTIODocument::stringValue(const Json* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::string:
            return value->get_ref<const std::string&>();
        case Json::value_t::boolean:
            return std::string(value->get<bool>() ? "1" : "0");
        case Json::value_t::number_integer:
            return std::to_string(value->get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value->get<std::uint64_t>());
        case Json::value_t::number_float:
            return shortestText(value->get<double>());
        default:
            return std::nullopt;
    }
}

// Fractions are cut toward zero for JSON numbers, so 24.9 gives 24, but the string "24.9" gives
// nothing because text must be all digits.
std::optional<std::int64_t> OTIODocument::intValue(const Json* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::boolean:
            return value->get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value->get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const std::uint64_t number = value->get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        case Json::value_t::number_float: {
            // Within (-2^63, 2^63) the truncated value always fits.
            const double number = value->get<double>();
            constexpr double kLimit = 9223372036854775808.0;
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too. Casting an out-of-range double would be undefined.
            if (!(number > -kLimit && number < kLimit)) return std::nullopt;
            return static_cast<std::int64_t>(number);
        }
        case Json::value_t::string:
            return integerFromText(value->get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

// Integers beyond 2^53 may lose their last digits here. Text must be a finite number from its
// first character to its last.
std::optional<double> OTIODocument::doubleValue(const Json* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::boolean:
            return value->get<bool>() ? 1.0 : 0.0;
        case Json::value_t::number_integer:
            return static_cast<double>(value->get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return static_cast<double>(value->get<std::uint64_t>());
        case Json::value_t::number_float:
            return value->get<double>();
        case Json::value_t::string:
            return doubleFromText(value->get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

// Strings are not read as flags, unlike in the number lookups: "1" gives nothing.
std::optional<bool> OTIODocument::boolValue(const Json* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::boolean:
            return value->get<bool>();
        case Json::value_t::number_integer:
            return value->get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value->get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value->get<double>() != 0.0;
        default:
            return std::nullopt;
    }
}

// Elements that are not objects are left out, so a place in this list can differ from the place in
// the JSON array. Anything but an array gives an empty list.
OTIODocument::ObjectList OTIODocument::objectList(const Json* value) {
    ObjectList objects;
    if (value == nullptr || !value->is_array()) return objects;
    objects.reserve(value->size());
    for (const auto& element : *value) {
        if (element.is_object()) objects.push_back(&element);
    }
    return objects;
}

const Json* OTIODocument::dravisMetadata(const Json* value) {
    const Json* metadata = member(value, otio::OTIODravisKeys::metadataKey);
    return metadata != nullptr && metadata->is_object() ? metadata : nullptr;
}

// The rate may be zero or negative; callers that divide by it must test it first.
std::optional<double> OTIODocument::rationalRate(const Json* value) {
    if (value == nullptr || !value->is_object()) return std::nullopt;
    return doubleValue(member(value, "rate"));
}

// Converts a count to the target rate: 48 frames at 24 become 48 * 25 / 24 = 50 at 25. A missing
// rate is taken as the target rate, and one that is not positive leaves the count unscaled.
std::int32_t OTIODocument::rationalFrames(const Json* value, double targetRate) {
    if (value == nullptr || !value->is_object()) return 0;
    const auto frames = doubleValue(member(value, "value"));
    if (!frames) return 0;
    const double rate = doubleValue(member(value, "rate")).value_or(targetRate);
    // Multiplied first, then divided, as every rate conversion here.
    return saturatedFrames(rate > 0 ? *frames * targetRate / rate : *frames);
}

double OTIODocument::rationalSeconds(const Json* value, double fallbackRate) {
    if (value == nullptr || !value->is_object()) return 0;
    const double frames = doubleValue(member(value, "value")).value_or(0.0);
    double rate = doubleValue(member(value, "rate")).value_or(0.0);
    // Written as a negation so that NaN falls back as well. The final 25 keeps the divisor
    // positive: 50 frames with no rate and no fallback are 2 seconds.
    if (!(rate > 0)) rate = fallbackRate;
    if (!(rate > 0)) rate = 25;
    return frames / rate;
}

OTIODocument::ObjectList OTIODocument::stackList(const Json& root, std::string_view key) {
    const Json* stack = member(&root, "tracks");
    if (stack == nullptr || !stack->is_object()) return {};
    return objectList(member(stack, key));
}

// A track without a readable kind counts as video. Otherwise the kind is compared without regard
// to case or surrounding whitespace. An index outside the list is simply no video track.
bool OTIODocument::isVideoTrack(std::int64_t index, const ObjectList& tracks) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= tracks.size()) return false;
    const std::string kind =
        platform::trimWhitespace(stringValue(member(tracks[static_cast<std::size_t>(index)], "kind")).value_or(""));
    if (kind.empty()) return true;
    static const std::string video = platform::toLower(otio::OTIOSchema::videoKind);
    return platform::toLower(kind) == video;
}

// The indices ascend and refer to the list passed in, so a caller can get from a video position
// back to the full stack.
std::vector<std::size_t> OTIODocument::videoTrackIndices(const ObjectList& tracks) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (isVideoTrack(static_cast<std::int64_t>(i), tracks)) indices.push_back(i);
    }
    return indices;
}

// Built from videoTrackIndices so that both number the video tracks alike: entry i here is the
// track that index i there points to.
OTIODocument::ObjectList OTIODocument::videoTracks(const ObjectList& tracks) {
    ObjectList videos;
    for (std::size_t index : videoTrackIndices(tracks)) videos.push_back(tracks[index]);
    return videos;
}

}  // namespace tovrin::hub
