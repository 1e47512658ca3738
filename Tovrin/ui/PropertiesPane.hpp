#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include <QListView>
#include <QPointer>
#include <QWidget>

class QStackedWidget;
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/ui/PropertyEditorRow.hpp"
#include "Tovrin/ui/PropertyListView.hpp"
#include "Tovrin/ui/PropertyRowDelegate.hpp"

namespace tovrin {

class AVBBINFActionMenu;
class AVBExportMenu;
class EllipsisMenuButton;
class PaneHeader;
class PlaceholderView;
class PropertyRowsModel;
class ValueViewerSheet;

// What the bin browser has selected: a header bar with the title, a
// one-line summary and, for a composition, the menu of its exports or, for a
// First Bin, the menu that converts it, over the list of its properties (or
// a placeholder).
class PropertiesPane : public QWidget, public PropertyRowHost {
    Q_OBJECT
public:
    explicit PropertiesPane(DocumentModel* model, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QListView* list() const { return list_; }
    PlaceholderView* placeholder() const { return placeholder_; }
    bool showsPlaceholder() const;
    // The header's menu for a First Bin; hidden for anything else.
    EllipsisMenuButton* binfMenu() const;
    // The header's menu for a composition; hidden for anything else.
    AVBExportMenu* exportMenu() const { return exportMenu_; }

    // The editor row showing `key`, when that row is on screen.
    PropertyEditorRow* rowWidget(const std::string& key) const;
    const PropertyRowDelegate* delegate() const { return delegate_; }
    // The value viewer while one is open.
    ValueViewerSheet* viewer() const;

    DocumentModel* documentModel() const override { return model_; }
    PropertyRowState& rowState(const std::string& key) override { return states_[key]; }
    void showViewer(const std::string& key, const AVBValueViewerContent& content) override;

private:
    void refresh();
    // Opens editors on the rows on screen (and a few around them) and
    // closes the others.
    void syncEditors();
    // Drops the state of keys the list no longer shows.
    void forgetHiddenKeys();

    QPointer<DocumentModel> model_;
    PropertyRowsModel* rows_;
    PaneHeader* header_;
    AVBBINFActionMenu* binfMenu_;
    AVBExportMenu* exportMenu_;
    QStackedWidget* stack_;
    PropertyListView* list_;
    PropertyRowDelegate* delegate_;
    PlaceholderView* placeholder_;
    std::unordered_map<std::string, PropertyRowState> states_;
    std::set<int> editorRows_;
    bool syncing_ = false;
    QPointer<ValueViewerSheet> viewer_;
};

}  // namespace tovrin
