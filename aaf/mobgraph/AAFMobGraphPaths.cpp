// Locator texts turned into local paths, and the UMID text of a MobID.
#include <algorithm>

#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "platform/Hex.hpp"
#include "platform/MediaPath.hpp"

namespace tovrin::aaf {

std::string AAFMobGraph::posixPath(std::string_view locator) {
    return platform::localMediaPath(locator);
}

std::optional<std::string> AAFMobGraph::editorPath(const AAFObject& mob) {
    const auto comments = taggedValues(mob.path, AAFPropertyPID::mobUserComments);
    const auto found = comments.find(std::string(platform::kEditorPathComment));
    if (found == comments.end()) return std::nullopt;
    std::string path = platform::localMediaPath(found->second);
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<std::string> AAFMobGraph::umidText(std::optional<std::span<const std::uint8_t>> bytes) {
    if (!bytes || bytes->size() < 32) return std::nullopt;
    const std::span<const std::uint8_t> umid = bytes->first(32);
    if (std::all_of(umid.begin(), umid.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    std::string text = "0x";
    text.reserve(66);
    text += formatHexBytes(umid.first(16));
    text += formatHexBytes(swapGUIDByteOrder(umid.subspan(16)));
    return text;
}

std::vector<std::string> AAFMobGraph::hexByteTexts(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> texts;
    texts.reserve(bytes.size());
    for (std::uint8_t b : bytes) texts.push_back(platform::hexNumber(b, 2, platform::HexCase::lower));
    return texts;
}

}  // namespace tovrin::aaf
