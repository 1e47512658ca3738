#include "Tovrin/ui/PathPropertiesPane.hpp"

#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tovrin/model/AAFPathBrowser.hpp"
#include "Tovrin/model/FCPPathBrowser.hpp"
#include "Tovrin/model/PathPropertiesModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/PaneHeader.hpp"
#include "Tovrin/ui/PaneMenus.hpp"
#include "Tovrin/ui/PlaceholderView.hpp"
#include "Tovrin/ui/PropertyColumns.hpp"
#include "Tovrin/ui/PropertyField.hpp"

namespace tovrin {

namespace {

QFont monospacedBody() {
    QFont font = Fonts::monospacedCaption();
    font.setPointSizeF(Fonts::body().pointSizeF());
    return font;
}

// Insets above and below: 6 for the column header, 4 for a row.
int verticalInset(bool header) {
    return header ? 6 : 4;
}

// A frameless field is a line of text and its own small margins.
constexpr int fieldMargin = 3;

// A value field shows a selection only while it has the keyboard: the view
// selects the whole text of each field it makes, and a field left with Tab
// keeps what it selected; either would look like a choice made.
class ValueField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // A context menu works on the selection it was opened over.
        if (event->reason() != Qt::PopupFocusReason) deselect();
    }
};

}  // namespace

void PathPropertyRowDelegate::measure(const QAbstractItemModel& rows) {
    // In fractions of a pixel, rounded up: a column of the rounded width
    // would still elide the text.
    const QFontMetricsF key(monospacedBody()), type(Fonts::monospacedCaption());
    auto width = [](const QFontMetricsF& metrics, const QVariant& text) {
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(text.toString())));
    };
    widestKey_ = widestType_ = 0;
    for (int row = 1; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row, 0);
        widestKey_ = std::max(widestKey_, width(key, index.data(PathPropertiesModel::KeyRole)));
        widestType_ = std::max(widestType_, width(type, index.data(PathPropertiesModel::TypeRole)));
    }
}

PropertyColumns PathPropertyRowDelegate::columns(const QRect& rect, bool header) const {
    const QRect inner = rect.adjusted(0, verticalInset(header), 0, -verticalInset(header));
    return PropertyColumns::fitted(inner, widestKey_, widestType_);
}

QSize PathPropertyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = index.data(PathPropertiesModel::HeaderRole).toBool();
    const QFontMetrics metrics(header ? Fonts::caption(QFont::Medium) : monospacedBody());
    const bool field = index.data(PathPropertiesModel::EditableRole).toBool();
    return QSize(option.rect.width(), metrics.height() + (field ? 2 * fieldMargin : 0) + 2 * verticalInset(header));
}

QWidget* PathPropertyRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex& index) const {
    auto* field = new ValueField(parent);
    field->setObjectName("path.properties.field");
    // No placeholder: an empty value shows as the empty text it is.
    field->setFrame(false);
    field->setFont(monospacedBody());
    field->setTextMargins(0, 0, 0, 0);
    // Return and leaving the field commit, Escape and Undo put the stored
    // text back; the source ignores a text it already holds.
    const quint32 tag = index.data(PathPropertiesModel::TagRole).toUInt();
    new PropertyField(
        field,
        [stored = QPersistentModelIndex(index)]() -> std::optional<QString> {
            if (!stored.isValid()) return std::nullopt;
            return stored.data(PathPropertiesModel::ValueRole).toString();
        },
        [this, tag](const QString& text) { return commit_ ? commit_(tag, text) : PropertyEditOutcome::unchanged(); });
    return field;
}

// The fields commit through PropertyField alone: the base class's filter
// would hand their keys and focus changes to the view, which writes nothing
// here and knows no field of a table that was rebuilt.
bool PathPropertyRowDelegate::eventFilter(QObject*, QEvent*) {
    return false;
}

void PathPropertyRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = static_cast<QLineEdit*>(editor);
    const QString text = index.data(PathPropertiesModel::ValueRole).toString();
    if (field->text() != text) field->setText(text);
}

void PathPropertyRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // Commits go to the source through the pane's commit, never into the table.
}

void PathPropertyRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex&) const {
    editor->setGeometry(columns(option.rect, false).value);
}

// A field that goes with its table (the table is rebuilt after each edit)
// loses the keyboard on the way out; that is no commit.
void PathPropertyRowDelegate::destroyEditor(QWidget* editor, const QModelIndex&) const {
    if (auto* field = editor->findChild<PropertyField*>(QString(), Qt::FindDirectChildrenOnly)) field->detach();
    editor->blockSignals(true);
    editor->deleteLater();
}

void PathPropertyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const bool header = index.data(PathPropertiesModel::HeaderRole).toBool();
    const PropertyColumns c = columns(option.rect, header);
    const QPalette& palette = option.palette;
    painter->save();
    // Top aligned, one line each; a long value is cut at the column's end.
    auto draw = [&](const QRect& r, const QString& s, const QFont& font, const QColor& colour) {
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(r, Qt::AlignLeft | (header ? Qt::AlignVCenter : Qt::AlignTop),
                          QFontMetrics(font).elidedText(s, Qt::ElideRight, r.width()));
    };
    const QString key = index.data(PathPropertiesModel::KeyRole).toString();
    const QString type = index.data(PathPropertiesModel::TypeRole).toString();
    const QString value = index.data(PathPropertiesModel::ValueRole).toString();
    if (header) {
        const QFont font = Fonts::caption(QFont::Medium);
        const QColor colour = Palette::dimmedSecondary(palette);
        draw(c.key, key, font, colour);
        draw(c.type, type, font, colour);
        draw(c.value, value, font, colour);
    } else {
        const QColor text = palette.color(QPalette::Text);
        const QFont body = monospacedBody(), caption = Fonts::monospacedCaption();
        draw(c.key, key, body, text);
        // The smaller type text shares the row's first baseline.
        const int lower = QFontMetrics(body).ascent() - QFontMetrics(caption).ascent();
        draw(c.type.adjusted(0, std::max(0, lower), 0, 0), type, caption, Palette::secondary(palette));
        if (!index.data(PathPropertiesModel::EditableRole).toBool()) draw(c.value, value, body, text);
    }
    painter->restore();
}

PathPropertiesPane::PathPropertiesPane(std::unique_ptr<PathBrowserSource> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), rows_(new PathPropertiesModel(source_.get(), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PaneHeader(QStringLiteral("path.properties"), this);
    column->addWidget(header_);

    stack_ = new QStackedWidget(this);
    list_ = new PropertyListView(stack_);
    list_->setObjectName("path.properties.list");
    list_->setModel(rows_);
    delegate_ = new PathPropertyRowDelegate(list_);
    delegate_->setCommit([this](quint32 tag, const QString& text) { return commit(tag, text); });
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows take the list's width and elide their values to it: the table
    // never scrolls sideways, also not by the width a vertical scroll bar
    // takes once a long table needs one.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    const PathBrowserTexts& placeholderTexts = source_->texts();
    placeholder_ = new PlaceholderView(placeholderTexts.propertiesPlaceholderTitle,
                                       placeholderTexts.propertiesPlaceholderDetail, stack_);
    stack_->addWidget(list_);
    stack_->addWidget(placeholder_);
    column->addWidget(stack_, 1);

    connect(rows_, &PathPropertiesModel::detailsChanged, this, &PathPropertiesPane::refresh);
    refresh();
}

PathPropertiesPane::~PathPropertiesPane() = default;

QString PathPropertiesPane::title() const {
    return header_->title();
}
QString PathPropertiesPane::subtitle() const {
    return header_->subtitle();
}
bool PathPropertiesPane::showsPlaceholder() const {
    return stack_->currentWidget() == placeholder_;
}

QLineEdit* PathPropertiesPane::valueField(int row) const {
    const QModelIndex index = rows_->index(row);
    if (!index.isValid() || !list_->isPersistentEditorOpen(index)) return nullptr;
    return qobject_cast<QLineEdit*>(list_->indexWidget(index));
}

void PathPropertiesPane::refresh() {
    const auto& details = rows_->details();
    header_->setTexts(QString::fromStdString(details.title), QString::fromStdString(details.subtitle));
    stack_->setCurrentWidget(details.rows ? static_cast<QWidget*>(list_) : placeholder_);
    placeholder_->setTitle(details.placeholderTitle.isEmpty() ? source_->texts().propertiesPlaceholderTitle
                                                              : details.placeholderTitle);
    placeholder_->setDetail(details.placeholderDetail.isEmpty() ? source_->texts().propertiesPlaceholderDetail
                                                                : details.placeholderDetail);
    delegate_->measure(*rows_);
    // The reset closed the old fields; the new table gets its own.
    for (int row = 1; row < rows_->rowCount(); ++row) {
        const QModelIndex index = rows_->index(row);
        if (!index.data(PathPropertiesModel::EditableRole).toBool()) continue;
        list_->openPersistentEditor(index);
        if (auto* field = qobject_cast<QLineEdit*>(list_->indexWidget(index))) field->deselect();
    }
}

PropertyEditOutcome PathPropertiesPane::commit(quint32 tag, const QString& text) {
    // A commit rebuilds the table, whose old field may end editing once more.
    if (committing_) return PropertyEditOutcome::unchanged();
    committing_ = true;
    const PropertyEditOutcome outcome = source_->commitValue(rows_->details().path, tag, text.toStdString());
    committing_ = false;
    return outcome;
}

FCPPropertiesPane::FCPPropertiesPane(DocumentModel* model, QWidget* parent)
    : PathPropertiesPane(std::make_unique<FCPPathBrowser>(model), parent) {
    setObjectName("fcp.properties");
    QPointer<DocumentModel> m(model);
    exportMenu_ = new FCPExportMenu(
        [m] {
            if (m) m->exportDravisForFCPSelection();
        },
        header());
    header()->row()->addWidget(exportMenu_);
    // The examined path changes only with the details.
    auto follow = [this, m] { exportMenu_->setShown(m && m->isFCPSequenceSelected()); };
    connect(rows(), &PathPropertiesModel::detailsChanged, this, follow);
    follow();
}

AAFPropertiesPane::AAFPropertiesPane(DocumentModel* model, QWidget* parent)
    : PathPropertiesPane(std::make_unique<AAFPathBrowser>(model), parent) {
    setObjectName("aaf.properties");
    QPointer<DocumentModel> m(model);
    // Each item preselects the composition that holds what the browser
    // examines when it is chosen.
    auto prepare = [m](ExportKind kind) {
        return [m, kind] {
            if (m) m->prepareDravisExport(kind, m->aafCurrentPath());
        };
    };
    exportMenu_ = new AAFExportMenu(
        {prepare(ExportKind::otioDravis), prepare(ExportKind::markersTXT), prepare(ExportKind::markersXML)}, header());
    header()->row()->addWidget(exportMenu_);
    auto follow = [this, m] { exportMenu_->setShown(m && m->isAAFCompositionSelected()); };
    connect(rows(), &PathPropertiesModel::detailsChanged, this, follow);
    follow();
}

}  // namespace tovrin
