#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tovrin/model/AVBValueViewerContent.hpp"
#include "Tovrin/model/PropertiesPaneContent.hpp"
#include "avb/AVBEnumerations.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/TreeSelection.hpp"

namespace tovrin {

class DocumentModel;

// What one row of the bin property list is judged by: the list's target,
// class code and kind, and the row's key and value.
struct PropertyRowContext {
    PropertyEditTarget target;
    std::string classId;
    bool isTrackRow = false;
    bool isListLevel = false;
    PropertyRow row;
};

// How a bin property row shows and edits its value, and where its links
// lead: everything a row decides apart from drawing it.
namespace PropertyRowRules {

enum class Editor {
    enumPicker,     // an int with enumerated cases
    text,           // int, uint, double, string: a text field
    stringPicker,   // a string with preset texts
    boolPicker,     // "false" / "true"
    dataViewer,     // "<n bytes>"
    ref,            // a text field and "Open #n"
    readOnlyRef,    // an entry of a reference list or MobID level: "#n" and "Open #n"
    readOnlyText,   // a value read from other keys, which the bin does not store on its own
    refs,           // "[n refs]", the list link and up to six chips
    listOfObjects,  // "list(n) · m refs" and "Open list in browser"
    structure,      // "list(n)" or "dict(n)", opening the outline
};

// The actions of the row's context menu, in menu order.
enum class MenuAction { deleteProperty, viewValue, openInBrowser, openMobIDMatches, openListInBrowser };
struct MenuItem {
    MenuAction action;
    std::string title;
};

// What a double-click does.
enum class Activation { toggleHex, viewValue, openInBrowser };

// Whether the value viewer has content for the value (what
// `AVBValueViewerContent::forValue` gives), without making its text.
bool opensViewer(const avb::AVBValue& value);
// The MobID keys: "mob_id" and the word keys.
bool isMobIDKey(std::string_view key);
// "mob_id_hi", "mob_id_lo" and their hints: 32-bit words shown as "0x…".
bool isWordKey(std::string_view key);

// Whether the row shows a value that no encoder writes from (the text of a
// MobID, a count of rows, ...): shown, never edited (AVBDerivedKeys).
bool isReadOnly(const PropertyRowContext& row);
// The key's cases when the value is an int and the key is enumerated.
std::optional<std::vector<avb::AVBEnumCase>> enumCases(const PropertyRowContext& row);
// Not a word key nor read-only, and a uint or an int without cases.
bool isHexCapable(const PropertyRowContext& row);
// "int", "uint", "int hex", "string", "ref", ...
std::string typeLabel(const PropertyRowContext& row, bool hexMode);
// The hint of a hex-capable row's type, else empty.
std::string typeHelp(const PropertyRowContext& row);
Editor editor(const PropertyRowContext& row, avb::Kelmar* bin);

// A word key's "0x%08X", a string's text, else the value's display text.
std::string shownText(const PropertyRowContext& row);
// The text a field starts from: a ref's shown text; the hex or decimal form
// of a number on a hex-capable row; else the shown text.
std::string initialDraft(const PropertyRowContext& row, bool hexMode);
// The draft after the hex mode is turned to `!hexMode`: a typed number
// converted, anything that does not parse replaced by the stored value.
std::string toggledDraft(const PropertyRowContext& row, const std::string& draft, bool hexMode);

// The enumerated cases with a stored code outside them as "raw" last.
std::vector<avb::AVBEnumCase> casesWithCurrent(std::vector<avb::AVBEnumCase> cases, std::int32_t current);
// The presets, or the stored text followed by them when it is none of them.
std::vector<std::string> presetsWithCurrent(const std::vector<std::string>& presets, const std::string& current);
// A chosen preset with the stored text's form (a null form becomes MacRoman
// for a text that is not empty, so the text is written).
avb::AVBValue presetValue(const avb::AVBValue& current, const std::string& chosen);

// The selection of the row's owner: the object, or the track row.
avb::TreeSelection ownerSelection(const PropertyRowContext& row);
// The non-zero elements of a refs value, in order.
std::vector<std::uint32_t> nonZeroRefs(const avb::AVBValue& value);
// The properties holding the owner's MobID, when the key is a MobID key and
// the owner has one.
std::optional<avb::AVBPropertyMap> mobIDOwnerProperties(const PropertyRowContext& row, avb::Kelmar* bin);
// The objects a list value's rows refer to, through the owner (no bin: none).
std::vector<std::uint32_t> listReferences(const PropertyRowContext& row, avb::Kelmar* bin);
std::optional<std::uint32_t> singleOpenTarget(const avb::AVBValue& value);
bool canOpenListInBrowser(const PropertyRowContext& row);
bool isDeletable(const PropertyRowContext& row);

std::vector<MenuItem> contextMenu(const PropertyRowContext& row, avb::Kelmar* bin);
Activation activation(const PropertyRowContext& row);

// The model actions a row starts.
void openInBrowser(DocumentModel& model, const PropertyRowContext& row);
void openMobIDMatches(DocumentModel& model, const PropertyRowContext& row);
void openListInBrowser(DocumentModel& model, const PropertyRowContext& row);
// Writes a picked value to the row's property, as a user's edit.
void setValue(DocumentModel& model, const PropertyRowContext& row, const avb::AVBValue& value);

}  // namespace PropertyRowRules

}  // namespace tovrin
