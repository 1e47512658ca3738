#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "Tovrin/model/PropertyEditOutcome.hpp"

namespace tovrin {

class DocumentModel;

// One row of a path browser: the path it stands for (opening the row browses
// there), two lines of text and whether it can be entered.
struct PathBrowserRow {
    std::string path;
    std::string title;
    std::string subtitle;
    bool hasChildren = false;

    friend bool operator==(const PathBrowserRow&, const PathBrowserRow&) = default;
};

struct PathCrumb {
    std::string title;
    std::string path;

    friend bool operator==(const PathCrumb&, const PathCrumb&) = default;
};

// One row of a property table. An editable row's value is the text its
// field starts with; `tag` tells the source which value the field edits.
struct PathPropertyRow {
    std::string key;
    std::string type;
    std::string value;
    bool editable = false;
    std::uint32_t tag = 0;

    friend bool operator==(const PathPropertyRow&, const PathPropertyRow&) = default;
};

// What the properties pane shows for the examined path: its header, and the
// table, or none for the placeholder.
struct PathSelectionDetails {
    // The path examined: where the table's edits go.
    std::string path;
    std::string title;
    std::string subtitle;
    std::optional<std::vector<PathPropertyRow>> rows;
    // The placeholder's title and line where they differ from the browser's
    // own (`PathBrowserTexts`); empty otherwise.
    QString placeholderTitle;
    QString placeholderDetail;
};

// The rows of one level, resolved once and made one at a time, so a level of
// a hundred thousand rows costs only the rows that are looked at.
class PathLevel {
public:
    virtual ~PathLevel() = default;
    virtual std::size_t size() const = 0;
    virtual PathBrowserRow row(std::size_t index) const = 0;
    // The first row whose path is `path`.
    virtual std::optional<std::size_t> indexOf(std::string_view path) const = 0;
};

// The texts a browser's panes show while nothing of its kind is open, or
// nothing can be shown for the selection.
struct PathBrowserTexts {
    QString treePlaceholderTitle;
    QString treePlaceholderDetail;
    QString propertiesPlaceholderTitle;
    QString propertiesPlaceholderDetail;
};

// A document kind's browse model as the path-browser panes see it: a level
// shown, an optional selected path, and the actions that move between
// levels. Every value is read from the document model when asked for; the
// panes keep what they were given until the document, `treeRevision` or a
// path changes.
class PathBrowserSource {
public:
    virtual ~PathBrowserSource() = default;

    // The model whose `changed()` and `browserFocusTokenChanged()` the panes follow.
    virtual DocumentModel* model() const = 0;
    // The open document of this kind as an identity, null when none is.
    virtual const void* document() const = 0;
    virtual const std::string& browsePath() const = 0;
    virtual const std::optional<std::string>& selectionPath() const = 0;
    virtual const PathBrowserTexts& texts() const = 0;

    virtual std::shared_ptr<const PathLevel> level() const = 0;
    virtual std::vector<PathCrumb> breadcrumbs() const = 0;
    virtual PathSelectionDetails selectionDetails() const = 0;

    // The list's selection writes here.
    virtual void setSelectionPath(const std::optional<std::string>& path) = 0;
    virtual bool canGoBack() const { return browsePath() != "/"; }
    virtual bool canOpenSelection() const = 0;
    virtual void openPath(const std::string& path) = 0;
    virtual void goUp() = 0;
    virtual void goToBreadcrumb(int index) = 0;
    // An edited field of the table built for `path`: `text` for the value
    // tagged `tag`. Sources without editable rows ignore it.
    virtual PropertyEditOutcome commitValue(const std::string& path, std::uint32_t tag, const std::string& text) {
        (void)path, (void)tag, (void)text;
        return PropertyEditOutcome::unchanged();
    }
    // What Space does in the list; none lets Space through.
    virtual std::function<void()> spaceAction() { return {}; }

    // The selection when it can be opened.
    void openSelection() {
        if (canOpenSelection() && selectionPath()) openPath(*selectionPath());
    }
};

}  // namespace tovrin
