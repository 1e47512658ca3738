/*
 * Builds the texts, child lists and expandable flags the AVB browser shows for a selection. Each
 * function asks the selection which kind it is (object, track row, property references or MobID
 * matches) and answers for that kind, reading objects and track rows through `BinAccess`.
 * `childSelections` gives the level under a selection; the title, detail and expandable functions
 * describe one row, and `browserRow` puts them together. Nothing is kept between calls, so asking
 * again reads the bin again.
 */
#include "Tovrin/model/BrowserRows.hpp"

#include <limits>

#include "Tovrin/model/BinAccess.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/AVBClassNames.hpp"
#include "avb/AVBEnumerations.hpp"
#include "avb/AVBHexDump.hpp"
#include "avb/AVBLevel.hpp"
#include "platform/Unicode.hpp"

namespace tovrin {

namespace {

constexpr const char* dot = " \u00B7 ";
constexpr const char* dash = " - ";

// The separator goes between parts only: "#12" and "CMPO" give "#12 · CMPO", and an empty list
// gives an empty text.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += dot;
        out += parts[i];
    }
    return out;
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::optional<std::string> nonEmptyText(const avb::AVBPropertyMap& properties, std::string_view key) {
    auto text = avb::textValue(properties, key);
    // An empty text counts as absent, so a caller trying "name" and then "path" moves on instead
    // of showing a bare separator.
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

std::vector<avb::TreeSelection> objectSelections(const std::vector<std::uint32_t>& indices) {
    std::vector<avb::TreeSelection> out;
    out.reserve(indices.size());
    for (auto index : indices) out.push_back(avb::TreeSelection::chunk(index));
    return out;
}

// The class label, with the effect name or, for a parameter, its name after
// " - "; none when neither applies.
std::optional<std::string> effectLabel(const avb::AVBChunk& object, std::uint32_t index, avb::Kelmar& bin) {
    std::string label(avb::AVBClassNames::name(BinAccess::classCode(object)));
    if (auto effect = avb::AVBClassNames::effectName(bin, index)) return label + dash + *effect;
    // The parameter name is looked up only for class "PRIT", and only once the effect name has
    // given nothing.
    if (BinAccess::classCode(object) == "PRIT") {
        if (auto parameter = avb::AVBParameterNames::nameForProperties(object.properties))
            return label + dash + *parameter;
    }
    return std::nullopt;
}

// The code may be held as a signed or an unsigned value. An unsigned one above INT32_MAX gives
// none, since the cast would change it.
std::optional<std::int32_t> enumCode(const avb::AVBPropertyMap& properties, std::string_view key) {
    if (auto v = avb::intValue(properties, key)) return *v;
    if (auto v = avb::uintValue(properties, key); v && *v <= static_cast<std::uint64_t>(INT32_MAX))
        return static_cast<std::int32_t>(*v);
    return std::nullopt;
}

}  // namespace

std::string BrowserRow::id() const {
    return avb::AVBBrowsePath::encode(selection);
}

// The kinds are tried one after the other, and a selection is of one kind, so the first match
// decides the list. Object children are converted from the toolkit's tree children; the other
// three kinds give plain object numbers.
std::vector<avb::TreeSelection> childSelections(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    if (auto c = selection.asChunk()) {
        std::vector<avb::TreeSelection> out;
        for (const auto& child : BinAccess::objectChildren(bin, c->index))
            out.push_back(avb::TreeSelection::fromChild(child));
        return out;
    }
    if (auto t = selection.asTrack()) return objectSelections(BinAccess::trackChildren(bin, t->parent, t->trackIndex));
    if (auto r = selection.asPropertyRefs()) return objectSelections(bin.propertyRefs(*r->owner, r->key));
    if (auto m = selection.asMobMatches()) return objectSelections(bin.mobMatches(m->key));
    return {};
}

bool hasChildSelections(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    // For objects and track rows the lookup result is tested directly, without building the
    // selections `childSelections` would make from it.
    if (auto c = selection.asChunk()) return !BinAccess::objectChildren(bin, c->index).empty();
    if (auto t = selection.asTrack()) return !BinAccess::trackChildren(bin, t->parent, t->trackIndex).empty();
    return !childSelections(selection, bin).empty();
}

bool browserRowExpandable(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    if (selection.asChunk() || selection.asTrack()) return hasChildSelections(selection, bin);
    // Property references and MobID matches are reported as not expandable, whether or not
    // `childSelections` would list something under them.
    return false;
}

BrowserRow browserRow(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    return BrowserRow{selection, browserRowTitle(selection, bin), browserRowDetail(selection, bin),
                      browserRowExpandable(selection, bin)};
}

std::vector<BrowserRow> browserRows(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    std::vector<BrowserRow> rows;
    // All texts of the level are worked out here at once, so the cost grows with the length of the
    // level. `BrowserLevelModel` calls the single text functions per row instead.
    for (const auto& child : childSelections(selection, bin)) rows.push_back(browserRow(child, bin));
    return rows;
}

std::string browserRowTitle(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    if (auto c = selection.asChunk()) {
        const avb::AVBChunk* object = BinAccess::object(bin, c->index);
        if (!object) return "Unknown";
        // An effect or parameter label wins over the rest. Then comes the class label with "name",
        // then with "path", and last the class label alone.
        if (auto label = effectLabel(*object, c->index, bin)) return *label;
        std::string label(avb::AVBClassNames::name(BinAccess::classCode(*object)));
        if (auto name = nonEmptyText(object->properties, "name")) return label + dot + *name;
        if (auto path = nonEmptyText(object->properties, "path")) return label + dot + *path;
        return label;
    }
    if (auto t = selection.asTrack()) {
        std::string title = "Track " + std::to_string(t->trackIndex);
        if (const auto* row = BinAccess::trackRow(bin, t->parent, t->trackIndex)) {
            // The row's position in the list and its stored "index" are separate values, so both
            // are shown: position 0 with index 3 reads "Track 0 · index=3".
            if (auto index = avb::intValue(*row, "index")) return title + dot + "index=" + std::to_string(*index);
        }
        return title;
    }
    if (auto r = selection.asPropertyRefs()) return r->key;
    return "MobID matches";
}

std::string browserRowDetail(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    if (auto c = selection.asChunk()) {
        const avb::AVBChunk* object = BinAccess::object(bin, c->index);
        if (!object) return "#" + number(c->index);
        std::vector<std::string> parts{"#" + number(c->index), BinAccess::classCode(*object)};
        // `parts[1]` is the class code pushed just above. Compositions alone get the extra parts,
        // after the number and the code.
        if (parts[1] == "CMPO")
            for (auto& part : compositionDetailParts(object->properties)) parts.push_back(std::move(part));
        return joined(parts);
    }
    if (auto t = selection.asTrack()) {
        std::vector<std::string> parts{"#" + number(t->parent), "Track " + std::to_string(t->trackIndex)};
        if (BinAccess::trackRow(bin, t->parent, t->trackIndex)) {
            if (auto kind = avb::AVBInspectCounts::trackMediaKindLabel(bin, t->parent, t->trackIndex))
                parts.push_back(*kind);
            auto segments = avb::AVBInspectCounts::trackSegmentCount(bin, t->parent, t->trackIndex);
            // One segment reads "1 seg", while 0 and 2 read "0 segs" and "2 segs".
            parts.push_back(segments == 1 ? std::string("1 seg") : number(segments) + " segs");
        } else {
            parts.push_back("0 segs");
        }
        return joined(parts);
    }
    if (auto r = selection.asPropertyRefs())
        return number(bin.propertyRefs(*r->owner, r->key).size()) + " references" + dot + r->key;
    // The three other kinds have returned by now, so the selection is taken to be MobID matches
    // without a test. A new selection kind would need its own branch above this line.
    const auto& key = selection.asMobMatches()->key;
    return number(bin.mobMatches(key).size()) + dot + shortMobKey(key);
}

std::vector<std::string> compositionDetailParts(const avb::AVBPropertyMap& properties) {
    std::vector<std::string> parts;
    const std::pair<const char*, const char*> fields[] = {{"mob_type_id", "mob_type "}, {"usage_code", "usage "}};
    for (const auto& [key, fallback] : fields) {
        // Each field stands alone: a missing code is skipped, a known one shows its label, and an
        // unknown usage code of 7 reads "usage 7". The mob type comes before the usage.
        auto code = enumCode(properties, key);
        if (!code) continue;
        if (auto label = avb::AVBPropertyEnum::label(key, *code))
            parts.push_back(*label);
        else
            parts.push_back(fallback + std::to_string(*code));
    }
    return parts;
}

// Unlike `browserRowTitle`, this gives an object's name without the class label in front, falls
// back to the class label only when there is no name, and shows an unreadable object by its
// number, such as "#12".
std::string treeSelectionTitle(const avb::TreeSelection& selection, avb::Kelmar& bin) {
    if (auto c = selection.asChunk()) {
        const avb::AVBChunk* object = BinAccess::object(bin, c->index);
        if (!object) return "#" + number(c->index);
        if (auto label = effectLabel(*object, c->index, bin)) return *label;
        if (auto name = nonEmptyText(object->properties, "name")) return *name;
        return std::string(avb::AVBClassNames::name(BinAccess::classCode(*object)));
    }
    if (auto t = selection.asTrack()) return "Track " + std::to_string(t->trackIndex);
    if (auto r = selection.asPropertyRefs()) return r->key;
    return "MobID";
}

std::string deleteItemTitle(const avb::TreeSelection& selection, const avb::Kelmar* bin) {
    const auto* c = selection.asChunk();
    // A null bin, a selection that is no object and a number the bin does not hold all end as a
    // null object, and so in the plain text below.
    const avb::AVBChunk* object = bin && c ? BinAccess::object(*bin, c->index) : nullptr;
    if (!object) return "Delete\u2026";
    const std::string code = BinAccess::classCode(*object);
    if (code == "CMPO") return "Delete Composition\u2026";
    if (code == "SCLP") return "Delete Source Clip\u2026";
    return "Delete " + code + "\u2026";
}

std::string shortMobKey(const std::string& key) {
    // A key of 28 characters stays whole, while one of 29 becomes 25 and the ellipsis, 26 in all.
    // Counting grapheme clusters keeps the cut from splitting a character.
    if (platform::graphemeCount(key) <= 28) return key;
    return platform::graphemePrefix(key, 25) + "\u2026";
}

}  // namespace tovrin
