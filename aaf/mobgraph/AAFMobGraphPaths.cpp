// Locator texts turned into local paths, the paths a mob's comments and
// import settings keep, and the UMID text of a MobID.
#include <algorithm>

#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "platform/Hex.hpp"
#include "platform/MediaPath.hpp"

namespace tovrin::aaf {

std::string AAFMobGraph::posixPath(std::string_view locator) {
    return platform::localMediaPath(locator);
}

// A missing comment and one whose local path comes out empty both give nullopt, so a returned path
// is never empty.
std::optional<std::string> AAFMobGraph::editorPath(const AAFObject& mob) {
    const auto comments = taggedValues(mob.path, AAFPropertyPID::mobUserComments);
    const auto found = comments.find(std::string(platform::kEditorPathComment));
    if (found == comments.end()) return std::nullopt;
    std::string path = platform::localMediaPath(found->second);
    if (path.empty()) return std::nullopt;
    return path;
}

// Searches two levels: the mob's own attributes, then those nested in its import setting. A usable
// "_SRCFILE" on the first level wins even if the setting is listed before it, because the setting
// is only remembered during the loop.
std::optional<std::string> AAFMobGraph::importSourcePath(const AAFObject& mob) {
    // This property is looked up by name in the dictionary, and without an entry there is nothing
    // to search.
    const auto attributes = dictionary_.propertyPid("MobAttributeList");
    if (!attributes) return std::nullopt;
    const auto nameOf = [&](const AAFObject& element) {
        const AAFProperty* name = property(element, AAFPropertyPID::taggedValueName);
        return name ? AAFProperties::decodeUTF16String(name->data) : std::string();
    };
    // A "_SRCFILE" holds a locator object (its value then only names the
    // object's kind), or the path as a text.
    const auto sourceFile = [&](const AAFObject& element) -> std::optional<std::string> {
        std::optional<std::string> text;
        // An element with children is read only as a locator; its value is not tried if no URL is
        // found.
        if (!element.childPaths.empty())
            text = findLocatorURL(element.path);
        else if (const AAFProperty* value = property(element, AAFPropertyPID::taggedValueValue))
            text = indirectStringText(value->data);
        std::string path = text ? platform::localMediaPath(*text) : std::string();
        if (path.empty()) return std::nullopt;
        return path;
    };
    const AAFObject* setting = nullptr;
    for (const std::string& elementPath : childPaths(mob.path, *attributes)) {
        const AAFObject* element = object(elementPath);
        if (!element) continue;
        const std::string name = nameOf(*element);
        if (name == "_SRCFILE") {
            // A "_SRCFILE" without a usable path does not end the search; later siblings are still
            // tried.
            if (auto path = sourceFile(*element)) return path;
        } else if (name == "_IMPORTSETTING" && !setting) {
            // Only the first import setting is kept.
            setting = element;
        }
    }
    const auto nested = setting ? dictionary_.propertyPid("TaggedValueAttributeList") : std::nullopt;
    // Also covers a missing setting, since nested is then empty; the loop below can therefore use
    // the pointer.
    if (!nested) return std::nullopt;
    for (const std::string& elementPath : childPaths(setting->path, *nested)) {
        const AAFObject* element = object(elementPath);
        // Unlike the first level, the first nested "_SRCFILE" decides the result, even when it
        // yields no path.
        if (element && nameOf(*element) == "_SRCFILE") return sourceFile(*element);
    }
    return std::nullopt;
}

// Needs at least 32 bytes and ignores further ones. Too few bytes, or 32 zero bytes, count as
// having no UMID.
std::optional<std::string> AAFMobGraph::umidText(std::optional<std::span<const std::uint8_t>> bytes) {
    if (!bytes || bytes->size() < 32) return std::nullopt;
    const std::span<const std::uint8_t> umid = bytes->first(32);
    if (std::all_of(umid.begin(), umid.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    std::string text = "0x";
    // Two characters for "0x" and two for each of the 32 bytes.
    text.reserve(66);
    text += formatHexBytes(umid.first(16));
    // Only the second half is reordered as a GUID; the first 16 bytes keep their stored order.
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
