#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Tovrin/model/PropertyEditTarget.hpp"
#include "avb/AVBValue.hpp"
#include "avb/Kelmar.hpp"
#include "avb/TreeSelection.hpp"

namespace tovrin {

struct PropertyRow {
    std::string key;
    avb::AVBValue value;
    friend bool operator==(const PropertyRow&, const PropertyRow&) = default;
};

// What the AVB properties pane lists for the selection.
struct PropertiesPaneContent {
    PropertyEditTarget target;
    // The shown object's class code, or "refs" / "MobID" for those lists.
    std::string classId;
    bool isTrackRow = false;
    std::vector<PropertyRow> rows;
    // The rows are the entries of a reference list or of a MobID's matches,
    // not properties of the target: they can be followed but not edited.
    bool isListLevel = false;
};

// The pane's content, title and summary, each lookup made once.
struct PropertiesPaneState {
    std::optional<PropertiesPaneContent> content;
    std::string title;
    std::string subtitle;
};

namespace PropertiesPaneTexts {

// None when no bin is open, nothing is selected or the object cannot be read.
std::optional<PropertiesPaneContent> paneContent(avb::Kelmar* bin, const std::optional<avb::TreeSelection>& selection);
PropertiesPaneState state(avb::Kelmar* bin, const std::optional<avb::TreeSelection>& selection);
// A property list's rows: keys in code-point order, "__" keys left out.
std::vector<PropertyRow> listedRows(const avb::AVBPropertyMap& properties);
// "1 marker", "0 markers", "3 markers".
std::string markerText(std::uint64_t count);

}  // namespace PropertiesPaneTexts

}  // namespace tovrin
