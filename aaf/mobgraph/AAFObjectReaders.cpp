/*
 * Turns the stored bytes of an object's properties into numbers, texts and labels. Lookups go
 * through property(), the value readers decode the bytes, and the functions here settle what a
 * missing or short value becomes: 0, 24.0, an empty optional, false or a label. Nothing is kept
 * between calls, so they may run in any order.
 */
#include "aaf/mobgraph/AAFObjectReaders.hpp"

#include <algorithm>
#include <limits>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFDataKind.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::aaf {

const AAFProperty* property(const AAFObject& object, std::uint16_t pid) noexcept {
    return object.properties.find(pid);
}

std::int32_t int32Property(const AAFObject& object, std::uint16_t pid) noexcept {
    const AAFProperty* found = property(object, pid);
    if (!found) return 0;
    const auto value = integerFromData(found->data);
    if (!value) return 0;
    // Values beyond 32 bits stop at the limit instead of wrapping: 5000000000 becomes 2147483647,
    // so a huge length can't turn negative.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t componentLength(const AAFObject& object) noexcept {
    return int32Property(object, AAFPropertyPID::length);
}

std::int32_t slotOrigin(const AAFObject& object) noexcept {
    return int32Property(object, AAFPropertyPID::origin);
}

double editRate(const AAFObject& object) noexcept {
    const AAFProperty* found = property(object, AAFPropertyPID::editRate);
    if (!found) return 24.0;
    const auto rate = rationalFromData(found->data);
    if (!rate) return 24.0;
    // Divided as doubles to keep the fraction: 30000/1001 gives about 29.97, where integer
    // division would give 29.
    return static_cast<double>(rate->numerator) / static_cast<double>(rate->denominator);
}

std::optional<std::uint32_t> physicalTrackNumber(const AAFObject& object) noexcept {
    const AAFProperty* found = property(object, AAFPropertyPID::physicalTrackNumber);
    return found ? uint32FromData(found->data) : std::nullopt;
}

std::optional<std::int32_t> sourceMobSlotID(const AAFObject& clip) noexcept {
    const AAFProperty* found = property(clip, AAFPropertyPID::sourceMobSlotID);
    const auto id = found ? uint32FromData(found->data) : std::nullopt;
    if (!id) return std::nullopt;
    // The bits are kept, so ids from 2^31 up come out negative; passesSlotID casts back before it
    // compares.
    return static_cast<std::int32_t>(*id);
}

std::optional<std::span<const std::uint8_t>> mobIDData(const AAFObject& object) noexcept {
    const AAFProperty* found = property(object, AAFPropertyPID::mobID);
    if (!found) return std::nullopt;
    // A view of the object's own bytes, not a copy: it must not be used after the object or this
    // property is gone.
    return found->data.span();
}

std::optional<std::string> mobName(const AAFObject& object) {
    const AAFProperty* found = property(object, AAFPropertyPID::mobName);
    if (!found) return std::nullopt;
    std::string name = platform::trimWhitespace(AAFProperties::decodeUTF16String(found->data));
    // Tested after trimming, so a name made of white space alone counts as absent and
    // mobOrDisplayName falls back to the display name.
    if (name.empty() || isElementStorageName(name)) return std::nullopt;
    return name;
}

std::string_view mediaKindLabel(const AAFObject& object) noexcept {
    const AAFProperty* found = property(object, AAFPropertyPID::dataDefinition);
    const auto key = found ? weakReferenceKey(found->data) : std::nullopt;
    if (!key) return "Unknown";
    return mediaKindText(dataKindOfIdentifier(*key).value_or(AAFDataKind::other));
}

std::string mobOrDisplayName(const AAFObject& object) {
    if (auto name = mobName(object)) return *name;
    return object.getDisplayName();
}

namespace {

bool hasUsage(const AAFObject& object, const AAFAuid& usage) noexcept {
    const AAFProperty* found = property(object, AAFPropertyPID::usageCode);
    const auto key = found ? weakReferenceKey(found->data) : std::nullopt;
    // A missing or short usage code equals no usage, so both tests below answer false for it.
    return key && *key == usage;
}

}  // namespace

bool isTopLevelComposition(const AAFObject& object) noexcept {
    return hasUsage(object, AAFClassIDs::topLevelUsage);
}

bool isSubclip(const AAFObject& object) noexcept {
    return hasUsage(object, AAFClassIDs::subClipUsage);
}

}  // namespace tovrin::aaf
