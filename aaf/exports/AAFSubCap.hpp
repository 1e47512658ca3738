#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/AAFObject.hpp"

namespace tovrin::aaf {

class AAFMobGraph;
class Ostrel;

// Avid SubCap captions of a composition: the OperationGroups of the SubCap
// effect, each with its place on its slot, its length and its text. The
// walk only reads the document and never fails; what it cannot read adds
// nothing.
namespace AAFSubCap {

struct Caption {
    std::int32_t frameIn = 0;  // on its slot, from 0 at the start of the slot's segment
    std::int32_t length = 1;   // at least 1
    std::string text;          // line breaks as LF
    friend bool operator==(const Caption&, const Caption&) = default;
};

// Every slot's captions, ordered by frameIn (equal ones in slot order, then
// walk order). None for a path without an object or without slots.
std::vector<Caption> extractCaptions(const Ostrel& document, std::string_view compositionPath);
std::int64_t captionCount(const Ostrel& document, std::string_view compositionPath);

// Appends the captions of the tree at `path` placed from `position`. Walks
// at most 64 levels deep and the first 64 children of a Selector; a
// Transition takes no time and moves the position back by its length.
void collectCaptions(const Ostrel& document, std::string_view path, std::int32_t position, int depth,
                     std::vector<Caption>& captions);
void collectCaptions(AAFMobGraph& graph, std::string_view path, std::int32_t position, int depth,
                     std::vector<Caption>& captions);

// OperationDefinition, else InputSegments, holding the SubCap effect id.
bool isSubCapEffect(const AAFObject& object);
// The text of the first parameter of the caption text that yields one (an
// empty text included).
std::optional<std::string> captionText(const Ostrel& document, std::string_view operationGroupPath);
std::optional<std::string> captionText(AAFMobGraph& graph, std::string_view operationGroupPath);

}  // namespace AAFSubCap
}  // namespace tovrin::aaf

template <>
struct std::hash<tovrin::aaf::AAFSubCap::Caption> {
    std::size_t operator()(const tovrin::aaf::AAFSubCap::Caption& caption) const noexcept;
};
