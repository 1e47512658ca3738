/*
 * Shows one level of a document's path tree as a list under a path bar, and turns clicks and keys
 * into calls on a PathBrowserSource. Opening a row, going back or choosing a crumb changes nothing
 * here directly: the source is asked to move, and the pane redraws when the document model and the
 * level model signal back. The selection travels both ways, so a flag keeps the pane's own updates
 * from returning to the source as user choices. The panes at the end differ in the source they
 * pass in and in their object name.
 */
#include "Tovrin/ui/PathTreePane.hpp"

#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tovrin/model/AAFPathBrowser.hpp"
#include "Tovrin/model/BrowserLevelModel.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/FCPPathBrowser.hpp"
#include "Tovrin/model/PathLevelModel.hpp"
#include "Tovrin/ui/LevelSlider.hpp"
#include "Tovrin/ui/PathBar.hpp"
#include "Tovrin/ui/PathBrowserKeyMonitor.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/TreePane.hpp"

namespace tovrin {

// The bin browser's row delegate draws these rows too.
static_assert(int(PathLevelModel::TitleRole) == int(BrowserLevelModel::TitleRole));
static_assert(int(PathLevelModel::DetailRole) == int(BrowserLevelModel::DetailRole));
static_assert(int(PathLevelModel::ExpandableRole) == int(BrowserLevelModel::ExpandableRole));

// source_ is declared before level_, so it already holds the source when the level model takes the
// raw pointer.
PathTreePane::PathTreePane(std::unique_ptr<PathBrowserSource> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), level_(new PathLevelModel(source_.get(), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new PathBar(this);
    bar_->setObjectName("path.browser.pathbar");
    bar_->backButton()->setObjectName("path.browser.back");
    connect(bar_, &PathBar::backClicked, this, [this] { source_->goUp(); });
    connect(bar_, &PathBar::crumbClicked, this, [this](int index) { source_->goToBreadcrumb(index); });
    column->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    slider_ = new LevelSlider(level_, stack_);
    QListView* list = slider_->list();
    connect(slider_, &LevelSlider::openRequested, this,
            [this](const QModelIndex& index) { source_->openPath(level_->rowAt(index.row()).path); });
    // The selection, not the current row: the list makes its first row
    // current when it takes the keyboard, which selects nothing.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] {
        // syncSelection() also raises this signal; without the test, showing the stored selection
        // would write it back to the source.
        if (syncing_) return;
        const QModelIndexList chosen = list->selectionModel()->selectedIndexes();
        // An empty selection is stored as no path, which differs from the path of some row.
        source_->setSelectionPath(chosen.isEmpty() ? std::nullopt
                                                   : std::optional(level_->rowAt(chosen.front().row()).path));
    });
    const PathBrowserTexts& texts = source_->texts();
    placeholder_ = new PlaceholderView(texts.treePlaceholderTitle, texts.treePlaceholderDetail, stack_);
    stack_->addWidget(slider_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    PathBrowserSource* browser = source_.get();
    // The space action is fetched once, here, so a source must be able to supply it on
    // construction. The two delete actions are left out, so Delete and Backspace pass through.
    keys_ = new PathBrowserKeyMonitor(
        list,
        {[browser] { return browser->canGoBack(); }, [browser] { return browser->canOpenSelection(); },
         [browser] { browser->goUp(); }, [browser] { browser->openSelection(); }, browser->spaceAction()},
        [slider = slider_] { slider->focusList(); });

    // The level model refreshes on `changed()` first; the pane follows it.
    connect(source_->model(), &DocumentModel::browserFocusTokenChanged, this, [this] { slidePending_ = true; });
    // Qt runs directly connected slots in the order of connection, so level_ has to exist before
    // the pane connects to `changed()`; otherwise refresh() would look up rows of the old level.
    connect(level_, &PathLevelModel::levelChanged, this, &PathTreePane::rebuildPathBar);
    connect(source_->model(), &DocumentModel::changed, this, &PathTreePane::refresh);
    rebuildPathBar();
    refresh();
}

PathTreePane::~PathTreePane() = default;

QListView* PathTreePane::list() const {
    return slider_->list();
}

QToolButton* PathTreePane::backButton() const {
    return bar_->backButton();
}

QList<QToolButton*> PathTreePane::crumbs() const {
    return bar_->crumbs();
}

int PathTreePane::slideOffset() const {
    return slider_->offset();
}

void PathTreePane::refresh() {
    const bool open = source_->document() != nullptr;
    // The cast gives both branches of the conditional one pointer type.
    stack_->setCurrentWidget(open ? static_cast<QWidget*>(slider_) : placeholder_);
    syncSelection();
    // The focus signal only sets the flag, and the slide waits for the refresh that has the new
    // rows. The flag is cleared even with no document open, so an old request can't animate a
    // document opened later.
    if (slidePending_) {
        slidePending_ = false;
        if (open) slider_->slideIn(source_->model()->browseSlide());
    }
}

void PathTreePane::rebuildPathBar() {
    bar_->setBackEnabled(source_->canGoBack());
    QStringList titles;
    for (const auto& crumb : level_->crumbs()) titles.push_back(QString::fromStdString(crumb.title));
    bar_->setCrumbs(titles);
}

void PathTreePane::syncSelection() {
    syncing_ = true;
    slider_->showSelectedRow(level_->rowOf(source_->selectionPath()));
    syncing_ = false;
}

std::unique_ptr<QMenu> PathTreePane::rowMenu(const QModelIndex& index) {
    return slider_->rowMenu(index);
}

FCPTreePane::FCPTreePane(DocumentModel* model, QWidget* parent)
    : PathTreePane(std::make_unique<FCPPathBrowser>(model), parent) {
    setObjectName("fcp.tree");
}

namespace {

// Space in the AAF list lists the mob graph of its selection (of the level
// shown when no row is selected).
class AAFTreeSource final : public AAFPathBrowser {
public:
    using AAFPathBrowser::AAFPathBrowser;
    std::function<void()> spaceAction() override {
        // Captures the model pointer and not the source, so the action doesn't depend on this
        // object.
        return [model = model()] { model->openMobGraph(); };
    }
};

}  // namespace

AAFTreePane::AAFTreePane(DocumentModel* model, QWidget* parent)
    : PathTreePane(std::make_unique<AAFTreeSource>(model), parent) {
    setObjectName("aaf.tree");
}

}  // namespace tovrin
