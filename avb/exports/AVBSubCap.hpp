#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBChunk.hpp"

// Avid's SubCap captions: track effects ("TKFX") of the SubCap kind whose
// caption-text parameter holds a subtitle. Found anywhere under a
// composition's tracks, with their position and length in frames, so that
// the companion export can count them and turn them into markers.
namespace tovrin::avb {
class Kelmar;
class AVBChunkReader;
}  // namespace tovrin::avb

namespace tovrin::avb::AVBSubCap {

inline constexpr std::string_view subCapEffectID = "E4FE520A-B815-447F-A969-2D5E1C5F6C14";
inline constexpr std::string_view captionTextParameterID = "31021A96-5B33-4551-95E0-317FDDF547DF";

// Captions deeper than this below a track's component are not looked for.
inline constexpr std::int64_t maxDepth = 63;

struct Caption {
    std::int32_t frameIn = 0;  // from the start of its track, 0 = first frame
    std::int32_t length = 1;   // at least 1
    std::string text;          // UTF-8, line breaks as LF

    friend bool operator==(const Caption&, const Caption&) = default;
};

// Every caption of the composition, by frameIn (stable: captions at one
// frame keep the order of their tracks and of the walk). Throws what reading
// the composition or a track's component throws, invalidPropertyValue
// "Expected CMPO, got " and the class code, and invalidPropertyValue
// "Component tree under #N is too large to walk" (N the composition) when the
// walk enters more chunks than a bin of that size can hold without repeats.
std::vector<Caption> extractCaptions(const Kelmar& document, std::uint32_t composition);

// A "TKFX" whose "effect_id" is the SubCap effect, in any letter case.
bool isSubCapEffect(const AVBChunk& chunk);

// The caption text of a SubCap effect's parameter list: the data of the
// first parameter item that is the caption-text parameter and has a value
// with data; none when there is no such item.
std::optional<std::string> readCaption(const AVBChunkReader& reader, const AVBChunk& chunk);

// The bytes up to the first zero byte, as UTF-8 when they are, else as ISO
// Latin 1; none when nothing is left.
std::optional<std::string> decodeCaptionText(std::span<const std::uint8_t> bytes);

}  // namespace tovrin::avb::AVBSubCap

template <>
struct std::hash<tovrin::avb::AVBSubCap::Caption> {
    std::size_t operator()(const tovrin::avb::AVBSubCap::Caption& caption) const noexcept;
};
