#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Tovrin/model/AAFBrowseToolkit.hpp"
#include "Tovrin/model/PathBrowser.hpp"

namespace tovrin::aaf {
class Ostrel;
struct AAFObject;
}  // namespace tovrin::aaf

// The AAF and MXF browser over a document, one level at a time: rows,
// crumbs, titles and the property table are functions of the document and a
// path, so a path that names nothing gives no rows, never an error.
//
// Paths: "/" is the document root (two folder rows), "__aaf__/compositions"
// the top-level compositions, "__aaf__/storage" the children of the root
// object; any other text is the storage path of an object. A path ending in
// "#markers" is a leaf that is never entered.
namespace tovrin::AAFBrowse {

inline constexpr std::string_view rootPath = "/";
inline constexpr std::string_view compositionsPath = "__aaf__/compositions";
inline constexpr std::string_view storagePath = "__aaf__/storage";

bool isMarkersPath(std::string_view path) noexcept;
bool isCompositionMob(const aaf::AAFObject& object) noexcept;

// What the toolkit answered about the compositions of one document at one
// revision: each composition's tracks and SubCaps are listed once, and a
// marker context is built once per path, however often the browser asks.
class CompositionCache {
public:
    explicit CompositionCache(AAFBrowseToolkit toolkit) : toolkit_(std::move(toolkit)) {}

    // Forgets everything when the document or the revision is another one.
    void sync(const aaf::Ostrel* document, std::int64_t revision);
    // Keeps what is known when a revision only moved the browser: the
    // document's contents at `to` are those at `from`.
    void carry(const aaf::Ostrel* document, std::int64_t from, std::int64_t to);

    const std::vector<AAFBrowseToolkit::Composition>& compositions(const aaf::Ostrel& document);
    // None when the tracks cannot be listed.
    const std::optional<std::vector<AAFBrowseToolkit::Track>>& tracks(const aaf::Ostrel& document,
                                                                      const std::string& path);
    std::int64_t captionCount(const aaf::Ostrel& document, const std::string& path);
    // 0 when no marker context can be built.
    std::size_t markerCount(const aaf::Ostrel& document, const std::string& path);

    const AAFBrowseToolkit& toolkit() const { return toolkit_; }

    // Test seams: how often each toolkit operation ran.
    struct Counters {
        std::uint64_t compositionListings = 0;
        std::uint64_t trackListings = 0;
        std::uint64_t captionCounts = 0;
        std::uint64_t markerContexts = 0;
    };
    const Counters& counters() const { return counters_; }

private:
    AAFBrowseToolkit toolkit_;
    const aaf::Ostrel* document_ = nullptr;
    std::int64_t revision_ = -1;
    std::optional<std::vector<AAFBrowseToolkit::Composition>> compositions_;
    std::unordered_map<std::string, std::optional<std::vector<AAFBrowseToolkit::Track>>> tracks_;
    std::unordered_map<std::string, std::int64_t> captions_;
    std::unordered_map<std::string, std::size_t> markers_;
    Counters counters_;
};

// What every rule reads: the document (null when none is open), the cache
// synced to it, and the file it came from.
struct Scope {
    std::shared_ptr<const aaf::Ostrel> document;
    CompositionCache* cache = nullptr;
    const std::optional<std::filesystem::path>* fileURL = nullptr;
};

// The level shown at `browsePath`; empty without a document. An object's
// children come in the document's order, but the members of a set or vector
// in the order of their index.
std::shared_ptr<const PathLevel> level(const Scope& scope, std::string_view browsePath);

// A composition's row in the Compositions folder.
PathBrowserRow compositionRow(const Scope& scope, const AAFBrowseToolkit::Composition& composition);
// The object's mob name when it has one, else its display name.
std::string rowTitle(const aaf::AAFObject& object);

std::string title(const Scope& scope, std::string_view path);
std::optional<std::string> parentPath(const Scope& scope, std::string_view path);
// From the root (when under 64 levels deep) down to `browsePath`, at most 64.
std::vector<PathCrumb> breadcrumbs(const Scope& scope, std::string_view browsePath);
bool canOpenSelection(const Scope& scope, std::string_view browsePath, const std::optional<std::string>& selectionPath);

// The properties pane's header for the examined path.
std::string selectionTitle(const Scope& scope, std::string_view path);
std::string selectionSubtitle(const Scope& scope, std::string_view path);
bool isCompositionSelected(const Scope& scope, std::string_view path);

// The property table of the object at `path`: its properties in pid order,
// each named by `AAFTypedValues::propertyName` (values of the editable types
// tagged with their pid; others read as their declared type, "Drop (1)" for
// an enumerated value), then its streams by name.
// None for the root, the two folders and a path without an object.
std::optional<std::vector<PathPropertyRow>> propertyRows(const Scope& scope, std::string_view path);

}  // namespace tovrin::AAFBrowse
