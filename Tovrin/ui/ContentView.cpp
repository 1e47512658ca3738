/*
 * The main window: it presents the model's open document through a tree pane on the left and a
 * properties pane on the right, with a toolbar above and a status bar below. A pair of panes for
 * each kind of document is created once and kept in two stacks. Buttons, drops and closing call
 * the model, and its changed signal leads back to refresh(), which selects the pair, moves the
 * focus and updates titles, status and buttons. Toasts and the drop outline lie over the central
 * widget outside its layout, so they are placed by hand.
 */
#include "Tovrin/ui/ContentView.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentSummary.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/Glyphs.hpp"
#include "Tovrin/ui/MobGraphDialog.hpp"
#include "Tovrin/ui/PathBrowserKeyMonitor.hpp"
#include "Tovrin/ui/PathPropertiesPane.hpp"
#include "Tovrin/ui/PathTreePane.hpp"
#include "Tovrin/ui/PropertiesPane.hpp"
#include "Tovrin/ui/PropertyField.hpp"
#include "Tovrin/ui/ToastStackView.hpp"
#include "Tovrin/ui/TreePane.hpp"
#include "Tovrin/ui/WindowSheets.hpp"

namespace tovrin {

namespace {

// A rounded outline over the whole window while a file is dragged over it;
// it takes no clicks.
class DropHighlight : public QWidget {
public:
    // Starts hidden and belongs to no layout; setDropTargeted() gives it its size and shows it.
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setObjectName("window.dropHighlight");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor primary = palette().color(QPalette::WindowText);
        QPainterPath shape;
        // The inset is 8 plus half the pen's width of 1.5, so the outer edge of the outline lies
        // exactly 8 pixels inside the window's content.
        shape.addRoundedRect(QRectF(rect()).adjusted(8.75, 8.75, -8.75, -8.75), 10, 10);
        QColor fill = primary;
        fill.setAlphaF(0.05f);
        p.fillPath(shape, fill);
        primary.setAlphaF(0.45f);
        p.setPen(QPen(primary, 1.5));
        p.drawPath(shape);
    }
};

QString nativeShortcut(const QKeySequence& key) {
    return key.toString(QKeySequence::NativeText);
}

}  // namespace

// Lays out the message on the left, taking the spare width, and the summary on the right at its
// natural size.
StatusBarView::StatusBarView(QWidget* parent) : QWidget(parent), status_(new QLabel(this)), summary_(new QLabel(this)) {
    setObjectName("window.statusBar");
    status_->setObjectName("window.status");
    summary_->setObjectName("window.summary");
    status_->setFont(Fonts::caption());
    summary_->setFont(Fonts::monospacedCaption2());
    // With its size hint ignored, a long message is cut off instead of forcing the window wider.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    row->addWidget(status_, 1);
    row->addSpacing(8);
    row->addWidget(summary_);
    applyColours();
}

// An empty summary is hidden, which leaves its width to the message.
void StatusBarView::show(const QString& status, const QString& summary) {
    status_->setText(status);
    summary_->setText(summary);
    summary_->setVisible(!summary.isEmpty());
}

// Reads this bar's palette but writes only the labels' palettes, so the change does not come back
// to changeEvent() and start over. It must run again on each palette change, because the colours
// set here are fixed values.
void StatusBarView::applyColours() {
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, Palette::secondary(palette()));
    status_->setPalette(p);
    p.setColor(QPalette::WindowText, Palette::dimmedSecondary(palette()));
    summary_->setPalette(p);
}

void StatusBarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = isDark(palette());
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, dark ? 0.22f : 0.04f));
    // The hairline is the top row, since the bar sits below the panes.
    p.fillRect(QRect(0, 0, width(), 1), dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.08f));
}

// Needs a model that is not null: the panes and the connection below use it directly, while the
// later handlers check model_. The first refresh() comes last because it touches both stacks, the
// status bar, the toasts and the toolbar's actions.
ContentView::ContentView(DocumentModel* model, AboutSource about, QWidget* parent)
    : QMainWindow(parent), model_(model) {
    setObjectName("window");
    // Narrow enough for small screens and tiled windows; the panes' own
    // minimums and the property tables' column shares keep it readable.
    setMinimumSize(800, 560);
    resize(1180, 720);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, central);
    split->setObjectName("window.split");
    // Keeps the user from dragging a pane shut. The panes' minimums of 260 and 420 add up to 680,
    // which fits within the window's minimum width of 800.
    split->setChildrenCollapsible(false);
    left_ = new QStackedWidget(split);
    left_->setMinimumWidth(260);
    right_ = new QStackedWidget(split);
    right_->setMinimumWidth(420);
    tree_ = new TreePane(model, left_);
    properties_ = new PropertiesPane(model, right_);
    fcpTree_ = new FCPTreePane(model, left_);
    fcpProperties_ = new FCPPropertiesPane(model, right_);
    aafTree_ = new AAFTreePane(model, left_);
    aafProperties_ = new AAFPropertiesPane(model, right_);
    left_->addWidget(tree_);
    left_->addWidget(fcpTree_);
    left_->addWidget(aafTree_);
    right_->addWidget(properties_);
    right_->addWidget(fcpProperties_);
    right_->addWidget(aafProperties_);
    split->addWidget(left_);
    split->addWidget(right_);
    // Extra width goes to the properties side and the tree keeps its own. The starting sizes, 320
    // and 860, add up to the initial width of 1180.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({320, 860});
    column->addWidget(split, 1);
    status_ = new StatusBarView(central);
    column->addWidget(status_);
    setCentralWidget(central);

    // Toasts and outline are children of the central widget but are not added to its column, so
    // they can cover the panes.
    toasts_ = new ToastStackView(model, central);
    dropHighlight_ = new DropHighlight(central);
    mobGraph_ = new MobGraphDialog(model, this);

    toolbar_ = addToolBar(QStringLiteral("Toolbar"));
    toolbar_->setObjectName("window.toolbar");
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(18, 18));
    // Two expanding spacers, one on each side of the title, centre it in the room the buttons
    // leave.
    auto* leading = new QWidget(toolbar_);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(leading);
    title_ = new QLabel(toolbar_);
    title_->setObjectName("window.title");
    title_->setFont(Fonts::headline());
    toolbar_->addWidget(title_);
    auto* trailing = new QWidget(toolbar_);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(trailing);
    newBin_ = toolbar_->addAction(QStringLiteral("New Bin"));
    newBin_->setObjectName("action.newBin");
    newBin_->setToolTip(QStringLiteral("New empty bin"));
    connect(newBin_, &QAction::triggered, this, [this] {
        if (model_) model_->newBin();
    });
    open_ = toolbar_->addAction(QStringLiteral("Open"));
    open_->setObjectName("action.open");
    open_->setToolTip(QStringLiteral("Open\u2026 (") + nativeShortcut(QKeySequence::Open) + ")");
    connect(open_, &QAction::triggered, this, [this] {
        if (model_) model_->openWithPanel();
    });
    // The keys named in the help texts belong to the menu commands.
    auto addDocumentButton = [this](const QString& title, const QString& help, const char* name,
                                    const QKeySequence& key, void (*act)(DocumentModel&)) {
        QAction* button = toolbar_->addAction(title);
        button->setObjectName(QString::fromLatin1(name));
        // The key appears only in the tooltip and is not set on the action. Qt treats a shortcut
        // shared by two active actions as ambiguous and triggers neither, so the menu command has
        // to be its sole owner.
        button->setToolTip(help + " (" + nativeShortcut(key) + ")");
        // A plain function pointer is enough for act, as the lambdas passed in capture nothing,
        // and copying it leaves no reference to this constructor's locals.
        connect(button, &QAction::triggered, this, [this, act] {
            if (model_) act(*model_);
        });
        return button;
    };
    save_ = addDocumentButton("Save", "Save", "action.save", Qt::CTRL | Qt::Key_S, [](DocumentModel& m) { m.save(); });
    saveAs_ = addDocumentButton("Save As", "Save As\u2026", "action.saveAs", Qt::CTRL | Qt::SHIFT | Qt::Key_S,
                                [](DocumentModel& m) { m.saveAs(); });
    undo_ = addDocumentButton("Undo", "Undo", "action.undo", Qt::CTRL | Qt::Key_Z, [](DocumentModel& m) { m.undo(); });
    redo_ = addDocumentButton("Redo", "Redo", "action.redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
                              [](DocumentModel& m) { m.redo(); });
    styleToolbar();

    exportSheet_ = new ExportSheetHost(model, this);
    aboutSheet_ = new AboutSheetHost(model, std::move(about), this);
    // Lets the model have text still being typed in the focused field committed, without knowing
    // the panes.
    model->setCommitEditing(&PropertyField::commitFocused);
    // The shown pane is looked up at each call, not once, so keys follow the pair on screen after
    // a document of another kind is opened.
    new WindowKeyRouter(this, [this]() -> PathBrowserKeyMonitor* {
        QWidget* shown = left_->currentWidget();
        if (shown == tree_) return tree_->keyMonitor();
        if (shown == fcpTree_) return fcpTree_->keyMonitor();
        if (shown == aafTree_) return aafTree_->keyMonitor();
        return nullptr;
    });

    connect(model, &DocumentModel::changed, this, &ContentView::refresh);
    // The signal only reports later changes; this call shows the state the model already has.
    refresh();
}

// A field that still holds typed text commits it when it loses the keyboard.
// Hiding the window first lets that happen while every pane is whole, as it
// does on quit; left to the base class, the commit would reach this window's
// panes and slots when they are already partly destroyed.
ContentView::~ContentView() {
    if (isVisible()) hide();
}

// The text colour is passed into each icon as it is made, so a palette change needs new icons,
// which changeEvent() asks for.
void ContentView::styleToolbar() {
    const QColor colour = palette().color(QPalette::WindowText);
    newBin_->setIcon(Glyphs::icon(QStringLiteral("folder-new"), Glyphs::Symbol::newBin, colour));
    open_->setIcon(Glyphs::icon(QStringLiteral("document-open"), Glyphs::Symbol::folder, colour));
    save_->setIcon(Glyphs::icon(QStringLiteral("document-save"), Glyphs::Symbol::save, colour));
    saveAs_->setIcon(Glyphs::icon(QStringLiteral("document-save-as"), Glyphs::Symbol::saveAs, colour));
    undo_->setIcon(Glyphs::icon(QStringLiteral("edit-undo"), Glyphs::Symbol::undo, colour));
    redo_->setIcon(Glyphs::icon(QStringLiteral("edit-redo"), Glyphs::Symbol::redo, colour));
}

QWidget* ContentView::shownTreePane() const {
    return left_->currentWidget();
}

QWidget* ContentView::shownPropertiesPane() const {
    return right_->currentWidget();
}

// The first pair is also the one shown when no document is open. Both stacks are switched together
// here, so comparing the left one is enough to know that nothing has to change.
void ContentView::showPanesOfOpenKind() {
    QWidget* tree = tree_;
    QWidget* properties = properties_;
    if (model_->fcpDocument()) {
        tree = fcpTree_, properties = fcpProperties_;
    } else if (model_->aafDocument()) {
        tree = aafTree_, properties = aafProperties_;
    }
    if (left_->currentWidget() == tree) return;
    left_->setCurrentWidget(tree);
    right_->setCurrentWidget(properties);
}

// Moves the keyboard to the tree only when another document appears. The document's address serves
// as its identity, so an edit that triggers refresh() leaves the focus in the field being used.
void ContentView::focusListOfNewDocument() {
    const void* document = model_->document()      ? static_cast<const void*>(model_->document().get())
                           : model_->aafDocument() ? static_cast<const void*>(model_->aafDocument().get())
                                                   : static_cast<const void*>(model_->fcpDocument().get());
    if (document == focusedDocument_) return;
    // Stored even when null, so that closing a document is remembered and the next one opened gets
    // the focus, even at the same address.
    focusedDocument_ = document;
    if (!document) return;
    QWidget* shown = left_->currentWidget();
    QListView* list = shown == fcpTree_ ? fcpTree_->list() : shown == aafTree_ ? aafTree_->list() : tree_->list();
    // Keys act at once, with no click into the list first.
    list->setFocus(Qt::OtherFocusReason);
}

// Brings the whole window in line with the model and can be called at any time. The panes are
// chosen first, because focusListOfNewDocument() picks the list from the tree then showing.
void ContentView::refresh() {
    if (!model_) return;
    showPanesOfOpenKind();
    focusListOfNewDocument();
    setWindowTitle(tovrin::windowTitle(*model_));
    setWindowModified(model_->hasUnsavedChanges());
    title_->setText(shownWindowTitle(*model_));
    status_->show(model_->statusMessage(), statusSummary(*model_));
    save_->setEnabled(model_->canSave());
    saveAs_->setEnabled(model_->canSaveAs());
    undo_->setEnabled(model_->canUndo());
    redo_->setEnabled(model_->canRedo());
    toasts_->place();
}

// The outline's visibility doubles as the record that the current drag was accepted;
// dragMoveEvent() relies on it.
bool ContentView::dropHighlighted() const {
    return dropHighlight_->isVisible();
}

void ContentView::setDropTargeted(bool targeted) {
    // No layout sizes the outline, so it takes the central widget's current area each time.
    // Raising it puts it above siblings such as the toasts.
    dropHighlight_->setGeometry(centralWidget()->rect());
    dropHighlight_->setVisible(targeted);
    if (targeted) dropHighlight_->raise();
}

// Decides for the whole drag: at least one of the dragged URLs must be a file the model can take.
// Qt sends the move and drop events only to a widget that accepted the enter event.
void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls() && !DocumentModel::droppableFiles(data->urls()).empty()) {
        event->acceptProposedAction();
        setDropTargeted(true);
    } else {
        event->ignore();
    }
}

// Move events come in quick succession, so the verdict from dragEnterEvent() is reused and the
// URLs are not examined again.
void ContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (dropHighlighted())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QMainWindow::dragLeaveEvent(event);
}

void ContentView::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the outline has to be removed here as well,
    // whether or not the model takes the files.
    setDropTargeted(false);
    const QMimeData* data = event->mimeData();
    if (model_ && data && data->hasUrls() && model_->handleDrop(data->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::closeEvent(QCloseEvent* event) {
    // Unsaved changes are saved or given up first; Cancel keeps the window.
    if (model_ && !model_->confirmDiscardingChanges()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    toasts_->place();
    // A hidden outline can wait, as setDropTargeted() measures again before showing it.
    if (dropHighlighted()) dropHighlight_->setGeometry(centralWidget()->rect());
}

void ContentView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) styleToolbar();
    QMainWindow::changeEvent(event);
}

}  // namespace tovrin
