/*
 * Turns a selection in an open bin into what the properties pane shows: an edit target, a class
 * code, rows, and a title and subtitle. `state()` is the full path: it calls `paneContent()` once
 * and builds both texts around the result. `paneContent()` branches on the selection's kind,
 * listing a property map for chunks and tracks and numbered references for the other kinds.
 */
#include "Tovrin/model/PropertiesPaneContent.hpp"

#include <algorithm>

#include "Tovrin/model/BinAccess.hpp"
#include "avb/AVBClassNames.hpp"
#include "avb/AVBEnumerations.hpp"
#include "avb/AVBHexDump.hpp"

namespace tovrin::PropertiesPaneTexts {

namespace {

constexpr const char* dot = " \u00B7 ";

// Keys are positions in the list: indices {7, 12} become "[0]" referring to 7 and "[1]" referring
// to 12.
std::vector<PropertyRow> referenceRows(const std::vector<std::uint32_t>& indices) {
    std::vector<PropertyRow> rows;
    rows.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        rows.push_back({"[" + std::to_string(i) + "]", avb::AVBValue::ref(indices[i])});
    return rows;
}

// The fallback covers an object that cannot be looked up, so a reference list still gets a class
// code.
std::string classOr(const avb::Kelmar& bin, std::uint32_t index, const char* fallback) {
    const avb::AVBChunk* object = BinAccess::object(bin, index);
    return object ? BinAccess::classCode(*object) : fallback;
}

}  // namespace

std::vector<PropertyRow> listedRows(const avb::AVBPropertyMap& properties) {
    std::vector<PropertyRow> rows;
    for (const auto& [key, value] : properties) {
        if (key.view().starts_with("__")) continue;
        rows.push_back({std::string(key.view()), value});
    }
    // UTF-8 byte order is code-point order.
    std::sort(rows.begin(), rows.end(), [](const PropertyRow& a, const PropertyRow& b) {
        // `char` may be signed, which would put bytes from 0x80 up before ASCII. Compared as
        // unsigned, "z" (0x7A) sorts before "é" (first byte 0xC3).
        return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    return rows;
}

std::string markerText(std::uint64_t count) {
    return count == 1 ? std::string("1 marker") : std::to_string(count) + " markers";
}

// An unreadable chunk or track yields nothing, whereas the two list kinds always yield content,
// possibly with zero rows.
std::optional<PropertiesPaneContent> paneContent(avb::Kelmar* bin, const std::optional<avb::TreeSelection>& selection) {
    if (!bin || !selection) return std::nullopt;
    if (auto c = selection->asChunk()) {
        const avb::AVBChunk* object = BinAccess::object(*bin, c->index);
        if (!object) return std::nullopt;
        return PropertiesPaneContent{PropertyEditTarget::chunk(c->index), BinAccess::classCode(*object), false,
                                     listedRows(object->properties)};
    }
    if (auto t = selection->asTrack()) {
        const avb::AVBChunk* object = BinAccess::object(*bin, t->parent);
        const avb::AVBPropertyMap* row = BinAccess::trackRow(*bin, t->parent, t->trackIndex);
        // Both are needed: the parent object supplies the class code and the track row supplies
        // the properties.
        if (!object || !row) return std::nullopt;
        return PropertiesPaneContent{PropertyEditTarget::track(t->parent, t->trackIndex), BinAccess::classCode(*object),
                                     true, listedRows(*row)};
    }
    if (auto r = selection->asPropertyRefs()) {
        // The target starts as the bin's root object and stays so unless the owner is a chunk or a
        // track, which the branches below put in its place.
        PropertiesPaneContent content{PropertyEditTarget::chunk(bin->header().rootIndex), "refs", false,
                                      referenceRows(bin->propertyRefs(*r->owner, r->key)), true};
        if (auto oc = r->owner->asChunk()) {
            content.target = PropertyEditTarget::chunk(oc->index);
            content.classId = classOr(*bin, oc->index, "refs");
        } else if (auto ot = r->owner->asTrack()) {
            content.target = PropertyEditTarget::track(ot->parent, ot->trackIndex);
            content.classId = classOr(*bin, ot->parent, "refs");
        }
        return content;
    }
    // The last kind is dereferenced without a test, so a new kind of selection needs its own
    // branch above this line.
    const auto& key = selection->asMobMatches()->key;
    return PropertiesPaneContent{PropertyEditTarget::chunk(bin->header().rootIndex), "MobID", false,
                                 referenceRows(bin->mobMatches(key)), true};
}

// Title and subtitle are chosen by two separate chains because they differ when the content is
// missing: an unreadable chunk 12 is titled "Properties" but still has the subtitle "#12".
PropertiesPaneState state(avb::Kelmar* bin, const std::optional<avb::TreeSelection>& selection) {
    PropertiesPaneState out;
    // `paneContent()` would return nothing here as well, but the code below dereferences both, and
    // only this case asks the user to select a node.
    if (!bin || !selection) {
        out.title = "Properties";
        out.subtitle = "Select a node";
        return out;
    }
    out.content = paneContent(bin, selection);

    if (!out.content) {
        out.title = "Properties";
    } else if (auto c = selection->asChunk()) {
        std::string name(avb::AVBClassNames::name(out.content->classId));
        // An effect name takes precedence over the parameter lookup, and with neither the class
        // name stands alone.
        if (auto effect = avb::AVBClassNames::effectName(*bin, c->index)) {
            out.title = name + dot + *effect;
        } else if (out.content->classId == "PRIT") {
            const avb::AVBChunk* object = BinAccess::object(*bin, c->index);
            auto parameter = object ? avb::AVBParameterNames::nameForProperties(object->properties) : std::nullopt;
            out.title = parameter ? name + dot + *parameter : name;
        } else {
            out.title = name;
        }
    } else if (selection->asTrack()) {
        out.title = "Track";
    } else if (auto r = selection->asPropertyRefs()) {
        out.title = r->key;
    } else {
        out.title = "MobID";
    }

    if (auto c = selection->asChunk()) {
        out.subtitle = "#" + std::to_string(c->index);
        if (out.content) {
            out.subtitle += dot + out.content->classId;
            // Only this class gets a marker count: chunk 12 with one marker reads "#12 · CMPO · 1
            // marker".
            if (out.content->classId == "CMPO")
                out.subtitle += dot + markerText(avb::AVBInspectCounts::markerCount(*bin, c->index));
        }
    } else if (auto t = selection->asTrack()) {
        // Uses only the selection and the counts, not the content. Track 2 of object 12 without
        // markers reads "#12 · Track 2 · 0 markers".
        out.subtitle = "#" + std::to_string(t->parent) + dot + "Track " + std::to_string(t->trackIndex) + dot +
                       markerText(avb::AVBInspectCounts::trackMarkerCount(*bin, t->parent, t->trackIndex));
    } else if (auto r = selection->asPropertyRefs()) {
        out.subtitle = std::string("refs") + dot + r->key;
    } else {
        // The content listed every match once already.
        out.subtitle = std::to_string(out.content ? out.content->rows.size() : 0) + " matches";
    }
    return out;
}

}  // namespace tovrin::PropertiesPaneTexts
