#pragma once

#include <functional>
#include <memory>

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include "Tovrin/model/PathBrowser.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"
#include "Tovrin/ui/PropertyListView.hpp"

class QLineEdit;
class QStackedWidget;

namespace tovrin {

class AAFExportMenu;
class FCPExportMenu;
class PaneHeader;
class PathPropertiesModel;
class PlaceholderView;

// A property table: the column header row, then key, type and value in
// monospaced text, in columns fitted to the table's widest key and type. An
// editable row's value is a text field over the Value column, which keeps to
// the rules of PropertyField.
class PathPropertyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where a field's typed text goes: the value tagged `tag`.
    using Commit = std::function<PropertyEditOutcome(quint32 tag, const QString& text)>;

    using QStyledItemDelegate::QStyledItemDelegate;
    void setCommit(Commit commit) { commit_ = std::move(commit); }
    // Measures the table's keys and types in the fonts they are drawn in.
    void measure(const QAbstractItemModel& rows);
    // The columns of a row, or of the column header, drawn in `rect`.
    PropertyColumns columns(const QRect& rect, bool header) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Commit commit_;
    int widestKey_ = 0;
    int widestType_ = 0;
};

// What a path browser examines (its selection, else its level): a header bar
// with the title and a one-line subtitle, over the table of its properties,
// or a placeholder where there are none. Editable rows get a text field whose
// commits go to the source, for the path the table was built for.
class PathPropertiesPane : public QWidget {
    Q_OBJECT
public:
    PathPropertiesPane(std::unique_ptr<PathBrowserSource> source, QWidget* parent = nullptr);
    ~PathPropertiesPane() override;

    PathBrowserSource& source() const { return *source_; }
    PathPropertiesModel* rows() const { return rows_; }
    // Where a kind's header menus go (`header()->row()`, after the texts).
    PaneHeader* header() const { return header_; }
    QString title() const;
    QString subtitle() const;
    QListView* list() const { return list_; }
    PlaceholderView* placeholder() const { return placeholder_; }
    bool showsPlaceholder() const;
    // The text field of the table's row `row` (0 is the column header);
    // null for a row that has none.
    QLineEdit* valueField(int row) const;
    const PathPropertyRowDelegate* delegate() const { return delegate_; }

private:
    void refresh();
    PropertyEditOutcome commit(quint32 tag, const QString& text);

    std::unique_ptr<PathBrowserSource> source_;
    PathPropertiesModel* rows_;
    PaneHeader* header_;
    QStackedWidget* stack_;
    PropertyListView* list_;
    PathPropertyRowDelegate* delegate_;
    PlaceholderView* placeholder_;
    bool committing_ = false;
};

// The key/value pairs of the xmeml browser's selection; a single sequence
// offers its export in the header.
class FCPPropertiesPane : public PathPropertiesPane {
    Q_OBJECT
public:
    explicit FCPPropertiesPane(DocumentModel* model, QWidget* parent = nullptr);
    FCPExportMenu* exportMenu() const { return exportMenu_; }

private:
    FCPExportMenu* exportMenu_;
};

// The properties and streams of the AAF or MXF object the browser examines;
// text properties are edited in place, one undoable step per commit. A
// composition offers its exports in the header.
class AAFPropertiesPane : public PathPropertiesPane {
    Q_OBJECT
public:
    explicit AAFPropertiesPane(DocumentModel* model, QWidget* parent = nullptr);
    AAFExportMenu* exportMenu() const { return exportMenu_; }

private:
    AAFExportMenu* exportMenu_;
};

}  // namespace tovrin
