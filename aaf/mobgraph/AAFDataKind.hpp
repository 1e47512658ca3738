#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "aaf/AAFAuid.hpp"

// The kind of material a slot or a component carries, by the data
// definition its Component.DataDefinition names.
namespace tovrin::aaf {

enum class AAFDataKind : std::uint8_t { picture, sound, timecode, edgecode, other, unknown };

// The kind of a definition the toolkit knows by its identifier: the SMPTE
// picture, sound and timecode definitions, picture with matte, and the AAF
// v1.0 (legacy) picture, sound, timecode and edgecode ones that Pro Tools and
// other older writers still use. None for any other identifier.
std::optional<AAFDataKind> dataKindOfIdentifier(const AAFAuid& identifier) noexcept;

// The kind a definition's own name gives it, compared without regard to ASCII
// case, with or without a "DataDef_" prefix and a "Legacy" one: "Picture",
// "PictureWithMatte", "Sound", "Timecode", "Edgecode" ("DataDef_Sound",
// "DataDef_LegacyPicture", ...). None for any other name.
std::optional<AAFDataKind> dataKindOfName(std::string_view name) noexcept;

// "Video" for picture, "Audio" for sound, "Unknown" for unknown and "Other"
// for the rest: the media kind labels of tracks and segments.
std::string_view mediaKindText(AAFDataKind kind) noexcept;

}  // namespace tovrin::aaf
