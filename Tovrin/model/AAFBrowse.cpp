/*
 * Turns an AAF or MXF document into what a path browser shows: the rows of a level, titles,
 * breadcrumbs, and the header and property table of a selection. Places are plain path strings,
 * either an object's path in the document or one of three virtual ones, which the functions test
 * for before they look up an object. level() goes down and parentPath() goes back up, and
 * breadcrumbs() repeats the latter. Listings of compositions, tracks, captions and markers come
 * from the CompositionCache in the Scope, whose getters look up by path alone, so sync() must have
 * been called for the current document and revision first.
 */
#include "Tovrin/model/AAFBrowse.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFMXFItems.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFStoredForm.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"

namespace tovrin::AAFBrowse {

namespace {

using aaf::AAFObject;
using aaf::Ostrel;

constexpr const char* dot = " \u00B7 ";
// Bounds the climb in breadcrumbs(). The climb starts at the browsed path, so beyond 64 levels the
// crumbs nearest the root are the ones left out.
constexpr std::size_t maxCrumbs = 64;

std::string number(std::int64_t value) {
    return std::to_string(value);
}

std::string count(std::size_t value) {
    return std::to_string(value);
}

// Null both without a document and for a path that names no object, so callers need only one test.
const AAFObject* objectAt(const Scope& scope, std::string_view path) {
    return scope.document ? scope.document->findObject(path) : nullptr;
}

// False without a document too, so the texts chosen by it fall back to the AAF ones.
bool isMXF(const Scope& scope) {
    return scope.document && scope.document->format() == aaf::AAFStoredFormat::klvMXF;
}

// What the Storage folder holds: a compound file's storages, or an MXF
// file's header metadata as KLV sets.
std::string storageSubtitle(const Scope& scope) {
    return isMXF(scope) ? "KLV / header metadata" : "CFB / object tree";
}

// The path is one of the three the browser adds: the root and its two folders.
bool isVirtualPath(std::string_view path) {
    return path == rootPath || path == compositionsPath || path == storagePath;
}

// The text after the last "/", trailing ones ignored: "a/b/" gives "b", "/" itself.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The loop leaves a path of slashes only as a single "/", and the text after that slash would
    // be empty.
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What an object is: its class in an AAF file; in an MXF file, whose sets
// the title names by class, its place in the header ("Set-0003").
std::string objectKind(const Ostrel& document, const AAFObject& object) {
    if (document.format() == aaf::AAFStoredFormat::klvMXF) return aaf::AAFMXF::objectPlace(object);
    return aaf::AAFTypedValues::className(document, object.classID);
}

std::string objectTitle(const Ostrel& document, const AAFObject& object) {
    if (document.format() == aaf::AAFStoredFormat::klvMXF) return aaf::AAFMXF::objectTitle(object);
    return rowTitle(object);
}

// A path that finds no object still gets a row, titled by the end of its path, with no subtitle
// and marked as having nothing below it.
PathBrowserRow childRow(const Ostrel& document, const std::string& path) {
    const AAFObject* child = document.findObject(path);
    if (!child) return {path, lastPathComponent(path), "", false};
    return {path, objectTitle(document, *child),
            objectKind(document, *child) + dot + count(child->properties.size()) + " props",
            !child->childPaths.empty()};
}

// A level's rows: some made at once (folders, compositions, tracks), then the
// object's children, each made when the view asks for it.
class Level : public PathLevel {
public:
    Level() = default;
    Level(std::shared_ptr<const Ostrel> document, std::vector<PathBrowserRow> leading,
          std::vector<std::string> children)
        : document_(std::move(document)), leading_(std::move(leading)), children_(std::move(children)) {
        // try_emplace keeps the first place of a repeated path, the same answer a search from the
        // front would give.
        for (std::size_t i = 0; i < children_.size(); ++i) childIndex_.try_emplace(children_[i], i);
    }

    std::size_t size() const override { return leading_.size() + children_.size(); }

    // The index must be below size(); it is not checked here. With 2 leading rows, index 1 is the
    // second of them and index 5 is children_[3]. A default Level has no document, but its size of
    // 0 leaves no valid index to ask for.
    PathBrowserRow row(std::size_t index) const override {
        if (index < leading_.size()) return leading_[index];
        return childRow(*document_, children_[index - leading_.size()]);
    }

    // Leading rows are searched first, so a path found in both parts gives its leading row. A
    // child's place is shifted by the number of leading rows, to match row().
    std::optional<std::size_t> indexOf(std::string_view path) const override {
        for (std::size_t i = 0; i < leading_.size(); ++i)
            if (leading_[i].path == path) return i;
        const auto found = childIndex_.find(std::string(path));
        if (found == childIndex_.end()) return std::nullopt;
        return leading_.size() + found->second;
    }

private:
    // Held for as long as the level lives, because row() reads child objects from it long after
    // level() has returned.
    std::shared_ptr<const Ostrel> document_;
    std::vector<PathBrowserRow> leading_;
    std::vector<std::string> children_;
    // Places within children_, not counting the leading rows.
    std::unordered_map<std::string, std::size_t> childIndex_;
};

// A member of a set or vector is stored under its property's name and its
// index in hex between braces ("Slots-4403{1a}"): the property's part of the
// name, and the index as the mob graph orders the members it plays. None
// for any other child, and for an index that does not read.
struct MemberName {
    std::string_view property;
    std::int64_t index;
};

// The property in the result is a view into the path passed in, so that text must outlive it.
// "Slots-4403{1a}" gives the property "Slots-4403" and the index 26.
std::optional<MemberName> memberName(std::string_view path) {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which takes the whole path as
    // the name.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const auto open = name.rfind('{');
    // back() is reached only once a brace was found, so the name is not empty there.
    if (open == std::string_view::npos || name.back() != '}') return std::nullopt;
    const std::int64_t index = aaf::elementIndexKey(name);
    // The largest value is the key's mark for an index that does not read; such a child is treated
    // as an ordinary one and keeps its place.
    if (index == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return MemberName{name.substr(0, open), index};
}

// The child paths of `path` whose objects exist. The members of each set or
// vector come in the order of their index ({9} before {a} before {10}), all
// together where the first of them stands; every other child keeps its place.
std::vector<std::string> existingChildren(const Ostrel& document, std::string_view path) {
    std::vector<std::string_view> children;
    for (std::string_view child : document.listChildPaths(path))
        if (document.findObject(child)) children.push_back(child);

    std::vector<std::optional<MemberName>> names;
    names.reserve(children.size());
    // Each property's members, by their place among the children.
    std::unordered_map<std::string_view, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < children.size(); ++i) {
        names.push_back(memberName(children[i]));
        if (names.back()) members[names.back()->property].push_back(i);
    }
    std::vector<std::string> ordered;
    ordered.reserve(children.size());
    // For A{10}, B, A{9} the first step finds both members of A, sorts them and places A{9},
    // A{10}; then B follows, and the last step finds A's group gone and skips. The result is A{9},
    // A{10}, B.
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!names[i]) {
            ordered.emplace_back(children[i]);
            continue;
        }
        auto found = members.find(names[i]->property);
        if (found == members.end()) continue;  // placed with the first of its property
        std::vector<std::size_t>& places = found->second;
        // Stable, so members with equal indexes stay in the document's order.
        std::stable_sort(places.begin(), places.end(),
                         [&](std::size_t a, std::size_t b) { return names[a]->index < names[b]->index; });
        for (const std::size_t place : places) ordered.emplace_back(children[place]);
        // Removing the group marks it as placed; otherwise each later member would add the whole
        // group again.
        members.erase(found);
    }
    return ordered;
}

// Each row leads to the track's segment, not to the composition. A track whose segment is not
// found keeps its row but cannot be opened, and a failed listing gives no rows.
std::vector<PathBrowserRow> trackRows(const Scope& scope, const std::string& path) {
    std::vector<PathBrowserRow> rows;
    const auto& tracks = scope.cache->tracks(*scope.document, path);
    if (!tracks) return rows;
    for (const auto& track : *tracks) {
        const AAFObject* segment = scope.document->findObject(track.segmentPath);
        rows.push_back({track.segmentPath, track.name,
                        track.kind + dot + number(track.segmentCount) + " segs \u00B7 track " + number(track.index),
                        segment && !segment->childPaths.empty()});
    }
    return rows;
}

std::string markerText(std::size_t markers) {
    return markers == 1 ? std::string("1 marker") : count(markers) + " markers";
}

}  // namespace

bool isMarkersPath(std::string_view path) noexcept {
    return path.ends_with("#markers");
}

bool isCompositionMob(const AAFObject& object) noexcept {
    return aaf::AAFClassIDs::matches(object, aaf::AAFClassIDs::compositionMob);
}

// ---- CompositionCache

void CompositionCache::sync(const Ostrel* document, std::int64_t revision) {
    // A change of either document or revision drops every listing at once, so references taken
    // from the getters must not be kept across this call. The counters run on.
    if (document == document_ && revision == revision_) return;
    document_ = document;
    revision_ = revision;
    compositions_.reset();
    tracks_.clear();
    captions_.clear();
    markers_.clear();
}

// Keeps the listings over a revision that does not alter them. With the cache at 4,
// carry(document, 4, 5) makes a following sync(document, 5) return at once. If the cache stands at
// another document or revision, nothing moves and the next sync() decides.
void CompositionCache::carry(const Ostrel* document, std::int64_t from, std::int64_t to) {
    if (document == document_ && revision_ == from) revision_ = to;
}

// level() walks this list while it fills the track and caption maps; those getters leave
// compositions_ untouched, so the reference holds.
const std::vector<AAFBrowseToolkit::Composition>& CompositionCache::compositions(const Ostrel& document) {
    if (!compositions_) {
        ++counters_.compositionListings;
        compositions_ = toolkit_.listCompositions(document);
    }
    return *compositions_;
}

// A failed listing is stored as nullopt and is not tried again until sync() clears it. It stays
// distinct from an empty list: selectionSubtitle() writes "0 tracks" for the latter and nothing
// for the former.
const std::optional<std::vector<AAFBrowseToolkit::Track>>& CompositionCache::tracks(const Ostrel& document,
                                                                                    const std::string& path) {
    auto found = tracks_.find(path);
    if (found != tracks_.end()) return found->second;
    ++counters_.trackListings;
    std::optional<std::vector<AAFBrowseToolkit::Track>> listed;
    try {
        listed = toolkit_.listTracks(document, path);
    } catch (const std::exception&) {
        // A composition whose tracks cannot be listed shows none.
    }
    return tracks_.emplace(path, std::move(listed)).first->second;
}

// Unlike tracks() and markerCount(), this lets an exception from the toolkit through to the
// caller, and then stores nothing.
std::int64_t CompositionCache::captionCount(const Ostrel& document, const std::string& path) {
    auto found = captions_.find(path);
    if (found != captions_.end()) return found->second;
    ++counters_.captionCounts;
    return captions_.emplace(path, toolkit_.captionCount(document, path)).first->second;
}

std::size_t CompositionCache::markerCount(const Ostrel& document, const std::string& path) {
    auto found = markers_.find(path);
    if (found != markers_.end()) return found->second;
    ++counters_.markerContexts;
    std::size_t markers = 0;
    try {
        markers = toolkit_.markerCount(document, path);
    } catch (const std::exception&) {
        // A context that cannot be built counts no marker.
    }
    // A failure is stored as 0, so it too is worked out only once per revision.
    return markers_.emplace(path, markers).first->second;
}

// ---- Rows

std::string rowTitle(const AAFObject& object) {
    return aaf::mobOrDisplayName(object);
}

// A failed track listing counts as 0 tracks here. The row can be opened if the composition has
// child paths or tracks, as level() shows both.
PathBrowserRow compositionRow(const Scope& scope, const AAFBrowseToolkit::Composition& composition) {
    const auto& tracks = scope.cache->tracks(*scope.document, composition.path);
    const std::size_t trackCount = tracks ? tracks->size() : 0;
    const std::int64_t subCaps = scope.cache->captionCount(*scope.document, composition.path);
    std::string subtitle = "CompositionMob \u00B7 " + count(trackCount) + " tracks";
    if (subCaps > 0) subtitle += dot + number(subCaps) + " SubCap";
    return {composition.path, composition.name, std::move(subtitle),
            !scope.document->listChildPaths(composition.path).empty() || trackCount > 0};
}

std::shared_ptr<const PathLevel> level(const Scope& scope, std::string_view browsePath) {
    if (!scope.document) return std::make_shared<Level>();
    const Ostrel& document = *scope.document;
    std::vector<PathBrowserRow> leading;
    if (browsePath == rootPath) {
        leading.push_back({std::string(compositionsPath), "Compositions",
                           count(scope.cache->compositions(document).size()) + " top-level", true});
        leading.push_back(
            {std::string(storagePath), "Storage", storageSubtitle(scope), !document.listChildPaths(rootPath).empty()});
        return std::make_shared<Level>(scope.document, std::move(leading), std::vector<std::string>());
    }
    if (browsePath == compositionsPath) {
        // These rows are made at once, so the first visit lists the tracks and counts the captions
        // of each composition; later visits read them from the cache.
        for (const auto& composition : scope.cache->compositions(document))
            leading.push_back(compositionRow(scope, composition));
        return std::make_shared<Level>(scope.document, std::move(leading), std::vector<std::string>());
    }
    // The Storage folder has no object of its own: it shows the children of the document's root
    // object, while rootPath itself shows the two folders.
    const std::string_view objectPath = browsePath == storagePath ? rootPath : browsePath;
    const AAFObject* object = document.findObject(objectPath);
    // A composition's tracks come first, and its stored children follow in the same level.
    if (object && browsePath != storagePath && isCompositionMob(*object))
        leading = trackRows(scope, std::string(objectPath));
    auto children = existingChildren(document, objectPath);
    // An object with nothing below it shows itself as the one row, which cannot be opened. A path
    // without an object gives an empty level.
    if (leading.empty() && children.empty() && object && browsePath != storagePath)
        leading.push_back(
            {std::string(objectPath), objectTitle(document, *object), objectKind(document, *object), false});
    return std::make_shared<Level>(scope.document, std::move(leading), std::move(children));
}

// ---- Titles and navigation

std::string title(const Scope& scope, std::string_view path) {
    if (path == rootPath)
        return scope.fileURL && *scope.fileURL ? (*scope.fileURL)->stem().string() : std::string("Document");
    if (path == compositionsPath) return "Compositions";
    if (path == storagePath) return "Storage";
    if (const AAFObject* object = objectAt(scope, path)) return objectTitle(*scope.document, *object);
    // Paths that name no object still get a readable title from their last part.
    return lastPathComponent(path);
}

std::optional<std::string> parentPath(const Scope& scope, std::string_view path) {
    if (path == rootPath) return std::nullopt;
    if (path == compositionsPath || path == storagePath) return std::string(rootPath);
    // A composition goes up to the Compositions folder rather than to the object that stores it,
    // so its breadcrumbs read root, Compositions, composition.
    if (const AAFObject* object = objectAt(scope, path);
        object && isCompositionMob(*object) && path.find("Mobs-") != std::string_view::npos)
        return std::string(compositionsPath);
    // Other paths lose their last part: "/a/b" gives "/a", and "/a" gives the root, not the
    // Storage folder.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::string(rootPath);
    return std::string(path.substr(0, slash));
}

// Collects crumbs from the browsed path upwards until parentPath() has none to give, which is at
// the root, then returns them in reverse, root first.
std::vector<PathCrumb> breadcrumbs(const Scope& scope, std::string_view browsePath) {
    std::vector<PathCrumb> reversed;
    std::optional<std::string> path{std::string(browsePath)};
    while (path && reversed.size() < maxCrumbs) {
        reversed.push_back({title(scope, *path), *path});
        path = parentPath(scope, *path);
    }
    return {reversed.rbegin(), reversed.rend()};
}

bool canOpenSelection(const Scope& scope, std::string_view browsePath,
                      const std::optional<std::string>& selectionPath) {
    if (!selectionPath || !scope.document || *selectionPath == browsePath) return false;
    const std::string& path = *selectionPath;
    // The two folders open even when they are empty.
    if (path == compositionsPath || path == storagePath) return true;
    if (isMarkersPath(path)) return false;
    const AAFObject* object = objectAt(scope, path);
    if (!object) return false;
    // A composition opens even without child paths, since its tracks or its own row fill the
    // level.
    return !object->childPaths.empty() || isCompositionMob(*object);
}

// ---- Selection header and property table

std::string selectionTitle(const Scope& scope, std::string_view path) {
    if (path == rootPath) return isMXF(scope) ? "MXF" : "AAF";
    if (path == compositionsPath) return "Compositions";
    if (path == storagePath) return "Storage";
    const AAFObject* object = objectAt(scope, path);
    return object ? objectTitle(*scope.document, *object) : std::string("Properties");
}

std::string selectionSubtitle(const Scope& scope, std::string_view path) {
    if (path == rootPath) return scope.document ? count(scope.document->objects().size()) + " objs" : std::string();
    if (path == compositionsPath)
        return count(scope.document ? scope.cache->compositions(*scope.document).size() : 0) + " top-level";
    if (path == storagePath) return storageSubtitle(scope);
    const AAFObject* object = objectAt(scope, path);
    if (!object) return std::string(path);
    std::string subtitle = objectKind(*scope.document, *object) + dot + count(object->properties.size()) + " props";
    if (isCompositionMob(*object)) {
        const std::string key(path);
        // When the tracks cannot be listed, the marker count is left out as well and is not worked
        // out.
        if (const auto& tracks = scope.cache->tracks(*scope.document, key)) {
            subtitle += dot + count(tracks->size()) + " tracks";
            subtitle += dot + markerText(scope.cache->markerCount(*scope.document, key));
        }
    }
    return subtitle;
}

bool isCompositionSelected(const Scope& scope, std::string_view path) {
    const AAFObject* object = objectAt(scope, path);
    return object && isCompositionMob(*object);
}

// Nullopt means there is no table to show, for the virtual paths and for unknown ones; an object
// without properties gives an empty table instead.
std::optional<std::vector<PathPropertyRow>> propertyRows(const Scope& scope, std::string_view path) {
    if (isVirtualPath(path)) return std::nullopt;
    const AAFObject* object = objectAt(scope, path);
    if (!object) return std::nullopt;
    std::vector<PathPropertyRow> rows;
    rows.reserve(object->properties.size() + object->streams.size());
    if (isMXF(scope)) {
        // Each item by the type the Primer's label registers for it.
        const aaf::AAFTypeDictionary& dictionary = scope.document->typeDictionary();
        const aaf::AAFMXF::Primer primer = aaf::AAFMXF::documentPrimer(*scope.document);
        for (const aaf::AAFProperty& item : object->properties) {
            aaf::AAFTypedText text = aaf::AAFMXF::itemText(dictionary, primer, *object, item);
            // An editable item shows its edit text in the table, any other its display text. The
            // flag is only read, so moving the strings out beside it does not disturb it.
            rows.push_back({aaf::AAFMXF::itemName(dictionary, primer, *object, item.pid), std::move(text.typeName),
                            text.editable ? std::move(text.editText) : std::move(text.text), text.editable, item.pid});
        }
        return rows;
    }
    for (const aaf::AAFProperty& property : object->properties) {
        aaf::AAFTypedText typed = aaf::AAFTypedValues::propertyText(*scope.document, *object, property);
        rows.push_back({aaf::AAFTypedValues::propertyName(*scope.document, *object, property.pid),
                        std::move(typed.typeName), std::move(typed.text), typed.editable, property.pid});
    }
    for (const auto& [name, bytes] : object->streams) {
        char size[32];
        // Streams show their size only, are not editable and carry 0 for the property id. The
        // longest text, 19 digits and " bytes", fits the buffer.
        std::snprintf(size, sizeof size, "%lld bytes", static_cast<long long>(bytes.size()));
        rows.push_back({name, "stream", size, false, 0});
    }
    return rows;
}

}  // namespace tovrin::AAFBrowse
