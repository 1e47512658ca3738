#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aaf/AAFObject.hpp"
#include "aaf/AAFProperty.hpp"

// Readers of one object's properties, always from their stored bytes, never
// from the typed value guessed at decoding. None of them throws or changes
// the object; a missing or short property gives the absent result or the
// stated default.
namespace tovrin::aaf {

// The object's property with that pid, or null.
const AAFProperty* property(const AAFObject& object, std::uint16_t pid) noexcept;
// integerFromData of the property clamped to the signed 32-bit range; 0 when
// it is missing or shorter than 4 bytes.
std::int32_t int32Property(const AAFObject& object, std::uint16_t pid) noexcept;
// Component.Length (0x0202) by int32Property.
std::int32_t componentLength(const AAFObject& object) noexcept;
// TimelineMobSlot.Origin (0x4B02) by int32Property.
std::int32_t slotOrigin(const AAFObject& object) noexcept;
// EditRate (0x4B01) as numerator ÷ denominator; 24.0 when it is missing,
// short or has a zero denominator.
double editRate(const AAFObject& object) noexcept;
// PhysicalTrackNumber (0x4804), unsigned 32-bit.
std::optional<std::uint32_t> physicalTrackNumber(const AAFObject& object) noexcept;
// SourceMobSlotID (0x1102), 32 bits used as a signed slot id; absent when it
// is missing or shorter than 4 bytes.
std::optional<std::int32_t> sourceMobSlotID(const AAFObject& clip) noexcept;
// The stored bytes of MobID (0x4401), whatever their length.
std::optional<std::span<const std::uint8_t>> mobIDData(const AAFObject& object) noexcept;
// Mob.Name (0x4402) as UTF-16 text trimmed of white space; absent when empty
// or when it only repeats an element storage name ("Mobs-1901{2a}").
std::optional<std::string> mobName(const AAFObject& object);
// "Video" or "Audio" by the key of Component.DataDefinition (0x0201) among the
// definitions the toolkit knows by identifier (legacy ones included), "Other"
// for another definition, "Unknown" when it is missing or under 16 bytes. A
// resolver (AAFMobGraph::mediaKind) also asks the file's dictionary.
std::string_view mediaKindLabel(const AAFObject& object) noexcept;
// mobName, else the object's display name.
std::string mobOrDisplayName(const AAFObject& object);
// UsageCode (0x4408) whose last 16 bytes are the top-level usage.
bool isTopLevelComposition(const AAFObject& object) noexcept;
// UsageCode (0x4408) whose last 16 bytes are the subclip usage.
bool isSubclip(const AAFObject& object) noexcept;

}  // namespace tovrin::aaf
