/*
 * Judges one property row: its type label, editor, text, menu entries and the browser page it
 * leads to. The tests build on one another: isReadOnly and enumCases feed isHexCapable, which in
 * turn steers labels, drafts and the double-click. Links are worked out from the value alone or,
 * for lists and MobIDs, looked up in the bin through the row's owner. No state is kept here; the
 * functions at the end pass the result on to DocumentModel.
 */
#include "Tovrin/model/PropertyRowRules.hpp"

#include <algorithm>

#include "Tovrin/model/BinAccess.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PropertyValueParsing.hpp"
#include "avb/AVBDerivedKeys.hpp"
#include "avb/AVBMobID.hpp"
#include "avb/AVBPropertySchema.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::PropertyRowRules {

namespace {

using avb::AVBValue;
using Kind = AVBValue::Kind;

// Looks through every entry of every row and stops at the first that refers to an object. A value
// that is not a list counts as having no references.
bool listHasReferences(const AVBValue& value) {
    const auto* rows = value.asList();
    if (!rows) return false;
    for (const auto& row : *rows)
        for (const auto& entry : row)
            if (!entry.second.references().empty()) return true;
    return false;
}

// An empty list does not count, so a row with no tracks is not offered for browsing.
bool isTracksList(const PropertyRowContext& row) {
    const auto* rows = row.row.value.asList();
    return row.row.key == "tracks" && rows && !rows->empty();
}

}  // namespace

// A list with references is left out because it leads to the browser instead; canOpenListInBrowser
// accepts it by the same test.
bool opensViewer(const AVBValue& value) {
    return value.asData() || value.asDict() || (value.asList() && !listHasReferences(value));
}

// A list-level row is not looked up at all, so its key cannot make it read-only.
bool isReadOnly(const PropertyRowContext& row) {
    return !row.isListLevel && avb::AVBDerivedKeys::isReadOnly(row.row.key, row.classId, row.isTrackRow);
}

bool isMobIDKey(std::string_view key) {
    return key == "mob_id" || isWordKey(key);
}

bool isWordKey(std::string_view key) {
    return avb::AVBMobID::hiLoPropertyNames().contains(key);
}

// The kind is tested before the key, so a uint under an enumerated key has no cases here and can
// still be hex-capable.
std::optional<std::vector<avb::AVBEnumCase>> enumCases(const PropertyRowContext& row) {
    if (row.row.value.kind() != Kind::int_) return std::nullopt;
    return avb::AVBPropertyEnum::cases(row.row.key, row.classId);
}

// Leaving out ints with cases keeps the hex toggle off the rows that show an enum picker.
bool isHexCapable(const PropertyRowContext& row) {
    if (isWordKey(row.row.key) || isReadOnly(row)) return false;
    const Kind kind = row.row.value.kind();
    return kind == Kind::uint || (kind == Kind::int_ && !enumCases(row));
}

std::string typeLabel(const PropertyRowContext& row, bool hexMode) {
    switch (row.row.value.kind()) {
        case Kind::int_:
            return hexMode && isHexCapable(row) ? "int hex" : "int";
        case Kind::uint:
            return hexMode && isHexCapable(row) ? "uint hex" : "uint";
        case Kind::string:
            return "string";
        case Kind::bool_:
            return "bool";
        case Kind::data:
            return "data";
        case Kind::double_:
            return "double";
        case Kind::ref:
            return "ref";
        case Kind::refs:
            return "refs";
        case Kind::list:
            return "list";
        case Kind::dict:
            return "dict";
    }
    return "";
}

std::string typeHelp(const PropertyRowContext& row) {
    return isHexCapable(row) ? "Double-click row to toggle hex \u2194 decimal" : "";
}

// The read-only test must come before the switch; otherwise a derived int or string would get a
// picker or a text field. The bin is used for lists alone.
Editor editor(const PropertyRowContext& row, avb::Kelmar* bin) {
    const AVBValue& value = row.row.value;
    if (isReadOnly(row)) return Editor::readOnlyText;
    switch (value.kind()) {
        case Kind::int_:
            return enumCases(row) ? Editor::enumPicker : Editor::text;
        case Kind::uint:
        case Kind::double_:
            return Editor::text;
        case Kind::string:
            return avb::AVBPropertyEnum::stringChoices(row.row.key) ? Editor::stringPicker : Editor::text;
        case Kind::bool_:
            return Editor::boolPicker;
        case Kind::data:
            return Editor::dataViewer;
        case Kind::ref:
            return row.isListLevel ? Editor::readOnlyRef : Editor::ref;
        case Kind::refs:
            return Editor::refs;
        case Kind::list:
            // With no bin, or when the lookup fails, listReferences is empty and the list falls
            // back to the outline.
            return listReferences(row, bin).empty() ? Editor::structure : Editor::listOfObjects;
        case Kind::dict:
            return Editor::structure;
    }
    return Editor::text;
}

std::string shownText(const PropertyRowContext& row) {
    const AVBValue& value = row.row.value;
    // A word key whose value has no hex word falls through to the ordinary text below.
    if (isWordKey(row.row.key))
        if (auto word = avb::AVBMobID::hexWord(value)) return *word;
    if (const auto* text = value.asString()) return *text;
    return value.displayText();
}

std::string initialDraft(const PropertyRowContext& row, bool hexMode) {
    if (row.row.value.kind() != Kind::ref && isHexCapable(row))
        if (auto text = PropertyValueParsing::formatHex(row.row.value, hexMode)) return *text;
    return shownText(row);
}

// Reads the draft in the mode being left and writes it in the mode being entered. In hex mode the
// draft "10" on a uint row is read as 16 and comes back as "16".
std::string toggledDraft(const PropertyRowContext& row, const std::string& draft, bool hexMode) {
    // Starting from the stored value means a draft that throws while being parsed needs no
    // handling: the stored number is formatted instead.
    AVBValue source = row.row.value;
    try {
        AVBValue parsed =
            PropertyValueParsing::parsePropertyValue(draft, row.row.value, row.row.key, hexMode && isHexCapable(row));
        if (parsed.kind() == Kind::int_ || parsed.kind() == Kind::uint) source = std::move(parsed);
    } catch (const std::exception&) {
    }
    // formatHex gives nothing for a value that is not a number, and the draft then stays as typed.
    if (auto text = PropertyValueParsing::formatHex(source, !hexMode)) return *text;
    return draft;
}

std::vector<avb::AVBEnumCase> casesWithCurrent(std::vector<avb::AVBEnumCase> cases, std::int32_t current) {
    const bool known =
        std::any_of(cases.begin(), cases.end(), [current](const avb::AVBEnumCase& c) { return c.raw == current; });
    // Gives the picker an entry for the stored code. With cases 1 and 2 and a current value of 5,
    // the result is 1, 2, 5.
    if (!known) cases.push_back({current, "raw"});
    return cases;
}

// An empty stored text is treated like any other: presets A and B with an empty current text give
// three items, the empty one first.
std::vector<std::string> presetsWithCurrent(const std::vector<std::string>& presets, const std::string& current) {
    if (std::find(presets.begin(), presets.end(), current) != presets.end()) return presets;
    std::vector<std::string> items{current};
    items.insert(items.end(), presets.begin(), presets.end());
    return items;
}

// A null form is kept when the chosen text is empty, so picking the empty entry does not turn a
// null string into an empty MacRoman one.
AVBValue presetValue(const AVBValue& current, const std::string& chosen) {
    auto form = current.stringForm().value_or(avb::AVBStringForm::macRoman);
    if (form == avb::AVBStringForm::null && !chosen.empty()) form = avb::AVBStringForm::macRoman;
    return AVBValue::string(chosen, form);
}

avb::TreeSelection ownerSelection(const PropertyRowContext& row) {
    return row.target.isTrack() ? avb::TreeSelection::track(row.target.index, row.target.trackIndex)
                                : avb::TreeSelection::chunk(row.target.index);
}

// Zero stands for no object. Duplicates stay, so 0, 7, 0 gives one element while 5, 5 gives two.
std::vector<std::uint32_t> nonZeroRefs(const AVBValue& value) {
    std::vector<std::uint32_t> out;
    if (const auto* refs = value.asRefs())
        for (std::uint32_t n : *refs)
            if (n != 0) out.push_back(n);
    return out;
}

// Returns the owner's properties by value, so the caller holds no pointer into the bin.
std::optional<avb::AVBPropertyMap> mobIDOwnerProperties(const PropertyRowContext& row, avb::Kelmar* bin) {
    if (!bin || !isMobIDKey(row.row.key)) return std::nullopt;
    avb::AVBPropertyMap properties;
    if (row.target.isTrack()) {
        if (const auto* track = BinAccess::trackRow(*bin, row.target.index, row.target.trackIndex)) properties = *track;
    } else if (const auto* object = BinAccess::object(*bin, row.target.index)) {
        properties = object->properties;
    }
    // An owner that was not found leaves the map empty, and this test decides for that case too.
    if (!avb::AVBMobID::mobKey(properties)) return std::nullopt;
    return properties;
}

// A failed lookup is treated as no references, so drawing a row or opening it does not throw from
// here.
std::vector<std::uint32_t> listReferences(const PropertyRowContext& row, avb::Kelmar* bin) {
    if (!bin) return {};
    try {
        return bin->propertyRefs(ownerSelection(row), row.row.key);
    } catch (const std::exception&) {
        return {};
    }
}

// A refs value qualifies only with exactly one non-zero element: 0, 7, 0 opens object 7, while 5,
// 5 gives none and is left to canOpenListInBrowser.
std::optional<std::uint32_t> singleOpenTarget(const AVBValue& value) {
    if (auto n = value.asRef()) return *n != 0 ? std::optional<std::uint32_t>(*n) : std::nullopt;
    const auto refs = nonZeroRefs(value);
    if (refs.size() == 1) return refs.front();
    return std::nullopt;
}

bool canOpenListInBrowser(const PropertyRowContext& row) {
    const AVBValue& value = row.row.value;
    return isTracksList(row) || listHasReferences(value) || nonZeroRefs(value).size() > 1;
}

bool isDeletable(const PropertyRowContext& row) {
    return !row.isListLevel && avb::AVBPropertySchema::kind(row.row.key, row.classId, row.isTrackRow) ==
                                   avb::AVBPropertySchema::Kind::extra;
}

// The entries are tested independently, so several can appear together. Without a bin only the
// MobID entry is sure to be missing, since the other tests look at the row alone.
std::vector<MenuItem> contextMenu(const PropertyRowContext& row, avb::Kelmar* bin) {
    std::vector<MenuItem> items;
    if (isDeletable(row)) items.push_back({MenuAction::deleteProperty, "Delete Property"});
    if (opensViewer(row.row.value)) items.push_back({MenuAction::viewValue, "View Value\u2026"});
    if (singleOpenTarget(row.row.value)) items.push_back({MenuAction::openInBrowser, "Open in Browser"});
    if (mobIDOwnerProperties(row, bin)) items.push_back({MenuAction::openMobIDMatches, "Open MobID Matches"});
    if (canOpenListInBrowser(row)) items.push_back({MenuAction::openListInBrowser, "Open List in Browser"});
    return items;
}

// The order matters: a hex-capable row toggles before anything else is considered. The last case
// also takes rows with no link, for which openInBrowser does nothing.
Activation activation(const PropertyRowContext& row) {
    if (isHexCapable(row)) return Activation::toggleHex;
    if (opensViewer(row.row.value)) return Activation::viewValue;
    return Activation::openInBrowser;
}

// The first match wins: a tracks list, then a MobID, then plain references. The bin may be null
// here, which both lookups accept.
void openInBrowser(DocumentModel& model, const PropertyRowContext& row) {
    avb::Kelmar* bin = model.document().get();
    const AVBValue& value = row.row.value;
    if (isTracksList(row) && !row.target.isTrack()) {
        model.browseIntoList(avb::TreeSelection::chunk(row.target.index));
        return;
    }
    if (auto properties = mobIDOwnerProperties(row, bin)) {
        model.showMobIDMatches(*properties, row.target.index);
        return;
    }
    // One reference opens its object directly; several are opened as a list through the owner and
    // key; none does nothing.
    auto openAll = [&](const std::vector<std::uint32_t>& refs) {
        if (refs.size() == 1)
            model.openObject(refs.front());
        else if (refs.size() > 1)
            model.openPropertyRefs(ownerSelection(row), row.row.key);
    };
    if (value.asList()) {
        openAll(listReferences(row, bin));
    } else if (value.asRefs()) {
        openAll(nonZeroRefs(value));
    } else if (auto n = value.asRef(); n && *n != 0) {
        model.openObject(*n);
    }
}

void openMobIDMatches(DocumentModel& model, const PropertyRowContext& row) {
    if (auto properties = mobIDOwnerProperties(row, model.document().get()))
        model.showMobIDMatches(*properties, row.target.index);
}

// Tests the key but not the value; whether the action is offered is decided by
// canOpenListInBrowser in contextMenu.
void openListInBrowser(DocumentModel& model, const PropertyRowContext& row) {
    if (row.row.key == "tracks" && !row.target.isTrack())
        model.browseIntoList(avb::TreeSelection::chunk(row.target.index));
    else
        model.openPropertyRefs(ownerSelection(row), row.row.key);
}

// Takes a value that is already typed, so none of the text parsing of commitPropertyText applies.
void setValue(DocumentModel& model, const PropertyRowContext& row, const AVBValue& value) {
    model.commitPropertyValue(row.target, row.row.key, value);
}

}  // namespace tovrin::PropertyRowRules
