#pragma once

#include <optional>
#include <string>
#include <vector>

#include "avb/AVBPropertyMap.hpp"
#include "avb/Kelmar.hpp"
#include "avb/TreeSelection.hpp"

// The AVB browser's rows and every text it shows for a selection. Plain
// functions of a selection and the bin; failed lookups become fallback texts
// or empty lists, never errors.
namespace tovrin {

struct BrowserRow {
    avb::TreeSelection selection;
    std::string title;
    std::string detail;
    bool expandable = false;

    // The selection's browse-path text ("c:12", "t:12:0", …).
    std::string id() const;
    friend bool operator==(const BrowserRow&, const BrowserRow&) = default;
};

// The selections listed under a selection, in the toolkit's order: an
// object's track rows then the objects its other properties refer to; a
// track row's objects; a property's references; the objects sharing a MobID.
std::vector<avb::TreeSelection> childSelections(const avb::TreeSelection& selection, avb::Kelmar& bin);
bool hasChildSelections(const avb::TreeSelection& selection, avb::Kelmar& bin);

std::vector<BrowserRow> browserRows(const avb::TreeSelection& selection, avb::Kelmar& bin);
// The row that stands for one selection.
BrowserRow browserRow(const avb::TreeSelection& selection, avb::Kelmar& bin);
std::string browserRowTitle(const avb::TreeSelection& selection, avb::Kelmar& bin);
std::string browserRowDetail(const avb::TreeSelection& selection, avb::Kelmar& bin);
// Whether opening the row leads to a non-empty level (objects and track rows).
bool browserRowExpandable(const avb::TreeSelection& selection, avb::Kelmar& bin);
std::vector<std::string> compositionDetailParts(const avb::AVBPropertyMap& properties);
// The crumb text of a selection, and the mob-graph sheet's title.
std::string treeSelectionTitle(const avb::TreeSelection& selection, avb::Kelmar& bin);

// The delete item of an object's context menu: "Delete Composition…",
// "Delete Source Clip…", "Delete " + class code + "…"; "Delete…" when the
// selection is no object the bin can read.
std::string deleteItemTitle(const avb::TreeSelection& selection, const avb::Kelmar* bin);

// A MobID key as a detail line shows it: whole up to 28 characters, else its
// first 25 and "…" (characters are grapheme clusters).
std::string shortMobKey(const std::string& key);

}  // namespace tovrin
