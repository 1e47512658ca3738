#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_hub/Dravis/TrackChoice.hpp"

namespace tovrin::avb {
class Kelmar;
}

// The texts the exports make: default file names, frame-rate figures and
// track labels. Names come from documents, so a proposed file name never
// chooses a folder, a hidden file or a name the file system refuses.
namespace tovrin::ExportTexts {

// The longest file name, in bytes of UTF-8, that the proposal may have.
inline constexpr std::size_t maxFileNameBytes = 255;

// `name` made safe to propose as a file name ending in `suffix`: "/" becomes
// "-"; U+0000-U+001F and U+007F are removed; leading "." and surrounding
// white space are removed; the rest is cut at a grapheme-cluster boundary so
// that it fits in 255 bytes with the suffix. Empty when nothing is left.
std::string safeStem(std::string_view name, std::string_view suffix);

// The open file's name without its extension; empty without a file.
std::string fileStem(const std::optional<std::filesystem::path>& file);

// The proposed file name: `name` made safe, else the open file's name made
// safe alike, else `lastResort`; then `suffix`.
std::string proposedFileName(std::string_view name, const std::optional<std::filesystem::path>& file,
                             std::string_view lastResort, std::string_view suffix);

// A bin composition's default name: its "name" when that is a text (also an
// empty one); else the open file's name without extension; else "Composition".
std::string avbCompositionName(avb::Kelmar& bin, std::uint32_t index, const std::optional<std::filesystem::path>& file);

// A frame rate as the banners show it: truncated toward zero ("29" for
// 29.97); "?" when it is not finite or does not fit a 64-bit integer.
std::string fpsFigure(double fps);

// The chosen track as the OTIO banner names it: the label of the first track
// with that index, else "track " and the index.
std::string trackLabel(const std::vector<hub::Dravis::TrackChoice>& tracks, int index);

}  // namespace tovrin::ExportTexts
