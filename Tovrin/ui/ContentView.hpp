#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QSplitter;
class QStackedWidget;
class QToolBar;
#include "Tovrin/model/AboutSource.hpp"
#include "Tovrin/model/DocumentModel.hpp"

namespace tovrin {

class AAFPropertiesPane;
class AboutSheetHost;
class ExportSheetHost;
class AAFTreePane;
class FCPPropertiesPane;
class FCPTreePane;
class MobGraphDialog;
class PropertiesPane;
class ToastStackView;
class TreePane;

// The status line and, when a document is open, its summary.
class StatusBarView : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarView(QWidget* parent = nullptr);
    void show(const QString& status, const QString& summary);
    QString status() const { return status_->text(); }
    QString summary() const { return summary_->isVisible() ? summary_->text() : QString(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    QLabel* status_;
    QLabel* summary_;
};

// The one window: the panes of the open document's kind side by side (an
// xmeml document's first, then an AAF or MXF document's, else the bin's),
// the status bar under them, the banners over them; the toolbar with the
// title, New Bin, Open, Save, Save As, Undo and Redo; and the target for
// dropped files. A close with unsaved changes asks first.
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    // `about` is what the About sheet tells of the program.
    explicit ContentView(DocumentModel* model, AboutSource about = systemAboutSource(), QWidget* parent = nullptr);
    ~ContentView() override;

    DocumentModel* model() const { return model_; }
    TreePane* treePane() const { return tree_; }
    PropertiesPane* propertiesPane() const { return properties_; }
    FCPTreePane* fcpTreePane() const { return fcpTree_; }
    FCPPropertiesPane* fcpPropertiesPane() const { return fcpProperties_; }
    AAFTreePane* aafTreePane() const { return aafTree_; }
    AAFPropertiesPane* aafPropertiesPane() const { return aafProperties_; }
    // The panes shown now: those of the open document's kind.
    QWidget* shownTreePane() const;
    QWidget* shownPropertiesPane() const;
    StatusBarView* statusBarView() const { return status_; }
    ToastStackView* toastStack() const { return toasts_; }
    // Shown while the model's `showMobGraph` is true.
    MobGraphDialog* mobGraphSheet() const { return mobGraph_; }
    QAction* newBinAction() const { return newBin_; }
    QAction* openAction() const { return open_; }
    QAction* saveAction() const { return save_; }
    QAction* saveAsAction() const { return saveAs_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QString titleText() const { return title_->text(); }
    bool dropHighlighted() const;
    ExportSheetHost* exportSheet() const { return exportSheet_; }
    AboutSheetHost* aboutSheet() const { return aboutSheet_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void showPanesOfOpenKind();
    // The list of the pane shown takes the keyboard when another document
    // has come (opened by any road, made, or its pane swapped in).
    void focusListOfNewDocument();
    void setDropTargeted(bool targeted);
    void styleToolbar();

    QPointer<DocumentModel> model_;
    QStackedWidget* left_;
    QStackedWidget* right_;
    TreePane* tree_;
    PropertiesPane* properties_;
    FCPTreePane* fcpTree_;
    FCPPropertiesPane* fcpProperties_;
    AAFTreePane* aafTree_;
    AAFPropertiesPane* aafProperties_;
    StatusBarView* status_;
    ToastStackView* toasts_;
    MobGraphDialog* mobGraph_;
    QWidget* dropHighlight_;
    QToolBar* toolbar_;
    QLabel* title_;
    QAction* newBin_;
    QAction* open_;
    QAction* save_;
    QAction* saveAs_;
    QAction* undo_;
    QAction* redo_;
    ExportSheetHost* exportSheet_;
    AboutSheetHost* aboutSheet_;
    // The document whose list was last given the keyboard.
    const void* focusedDocument_ = nullptr;
};

}  // namespace tovrin
