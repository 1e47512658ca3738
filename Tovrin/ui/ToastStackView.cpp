/*
 * Shows the model's toasts as a column of rounded banners and keeps that column in step with the
 * model. A change signal leads to sync(), which compares toast ids with those already shown,
 * removes and adds banners, and then has place() fit the stack into its corner. A click travels
 * the other way: the banner emits its id, the stack passes it to the model, and the banner leaves
 * once the model's list no longer holds that id. Banners hold their own copy of the id and kind,
 * and rebuild their coloured parts when the palette changes.
 */
#include "Tovrin/ui/ToastStackView.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/Glyphs.hpp"

namespace tovrin {

namespace {

Glyphs::Symbol symbolOf(ToastKind kind) {
    switch (kind) {
        case ToastKind::success:
            return Glyphs::Symbol::checkmark;
        case ToastKind::error:
            return Glyphs::Symbol::xmark;
        case ToastKind::warning:
            return Glyphs::Symbol::exclamationmark;
        case ToastKind::info:
            return Glyphs::Symbol::info;
    }
    // Reached by a value that no case names; it is shown as plain information.
    return Glyphs::Symbol::info;
}

QColor colourOf(ToastKind kind) {
    switch (kind) {
        case ToastKind::success:
            return Palette::schemaGreen();
        case ToastKind::error:
            return QColor::fromRgbF(0.62f, 0.22f, 0.2f);
        case ToastKind::warning:
            return Palette::extraAmber();
        case ToastKind::info:
            return QColor::fromRgbF(0.36f, 0.4f, 0.46f);
    }
    return {};
}

}  // namespace

ToastBannerView::ToastBannerView(const ToastItem& toast, QWidget* parent)
    : QWidget(parent), id_(toast.id), kind_(toast.kind) {
    setObjectName("toast");
    setAttribute(Qt::WA_TranslucentBackground);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(18);
    icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon_->setContentsMargins(0, 1, 0, 0);
    title_ = new QLabel(toast.title, this);
    title_->setObjectName("toast.title");
    title_->setFont(Fonts::subheadline(QFont::DemiBold));
    title_->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(title_);
    // A missing message and an empty one are treated alike: no label is made and `message_` stays
    // null, which applyLook() has to allow for.
    if (toast.message && !toast.message->isEmpty()) {
        message_ = new QLabel(*toast.message, this);
        message_->setObjectName("toast.message");
        message_->setFont(Fonts::caption());
        message_->setWordWrap(true);
        texts->addWidget(message_);
    }
    close_ = new QToolButton(this);
    close_->setObjectName("toast.dismiss");
    close_->setAutoRaise(true);
    close_->setToolTip(QStringLiteral("Dismiss"));
    close_->setIconSize(QSize(10, 10));
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, [this] { emit dismissRequested(id_); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(icon_, 0, Qt::AlignTop);
    // The texts take the stretch, so the icon and the close button keep their own widths while the
    // title and message wrap in what is left.
    row->addLayout(texts, 1);
    row->addSpacing(4);
    row->addWidget(close_, 0, Qt::AlignTop);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(16);
    setGraphicsEffect(shadow);
    // Comes last because it fills in the icon, the button, the message colour and the shadow,
    // which must all exist by then.
    applyLook();
}

// Pixmaps and the shadow hold fixed colours and do not follow the palette by themselves, so they
// are made afresh here, at construction and after each palette change.
void ToastBannerView::applyLook() {
    const bool dark = isDark(palette());
    icon_->setPixmap(Glyphs::pixmap(symbolOf(kind_), 14, colourOf(kind_), devicePixelRatioF()));
    close_->setIcon(QIcon(Glyphs::pixmap(Glyphs::Symbol::xmark, 10, Palette::dimmedSecondary(palette()))));
    if (message_) {
        QPalette p = message_->palette();
        p.setColor(QPalette::WindowText, Palette::secondary(palette()));
        message_->setPalette(p);
    }
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        shadow->setColor(QColor::fromRgbF(0, 0, 0, dark ? 0.35f : 0.08f));
    update();
}

void ToastBannerView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyLook();
    QWidget::changeEvent(event);
}

void ToastBannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(palette());
    QPainterPath shape;
    // A 1-pixel pen is centred on its path, so the half-pixel inset puts the border on whole
    // pixels: a banner 340 wide is outlined from 0.5 to 339.5.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(shape, dark ? QColor::fromRgbF(0, 0, 0, 0.78f) : QColor::fromRgbF(1, 1, 1, 0.94f));
    p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.08f), 1));
    p.drawPath(shape);
}

void ToastBannerView::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here too.
    if (event->button() == Qt::LeftButton) event->accept();
}

void ToastBannerView::mouseReleaseEvent(QMouseEvent* event) {
    // The release must still lie on the banner, so dragging off before letting go cancels the
    // dismissal.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit dismissRequested(id_);
}

ToastStackView::ToastStackView(DocumentModel* model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    setObjectName("toasts");
    setAttribute(Qt::WA_TranslucentBackground);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // Ties the widget's size to the layout's hint, so the stack grows and shrinks with its
    // banners.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    // Needed before the first sync(), which returns early when the model has no toasts and would
    // then leave the visibility untouched.
    hide();
    connect(model, &DocumentModel::toastsChanged, this, &ToastStackView::sync);
    sync();
}

void ToastStackView::sync() {
    // The QPointer becomes null when the model is destroyed, which may happen before this view
    // goes.
    if (!model_) return;
    std::vector<QUuid> wanted;
    for (const auto& t : model_->toasts()) wanted.push_back(t.id);
    // Ids are compared in order, and nothing else of a toast is. A banner keeps the title and
    // message it was built with for as long as its id stays listed.
    if (wanted == shown_) return;
    // Banners that went away leave; new ones join at the bottom.
    for (int i = layout_->count() - 1; i >= 0; --i) {
        // Counting down keeps the indices still to be visited valid when an item is taken out.
        auto* banner = qobject_cast<ToastBannerView*>(layout_->itemAt(i)->widget());
        if (banner && std::find(wanted.begin(), wanted.end(), banner->toastId()) == wanted.end()) {
            // Its own click may have led here: it goes once that is over.
            layout_->removeWidget(banner);
            banner->hide();
            banner->setParent(nullptr);
            banner->deleteLater();
        }
    }
    // `shown_` must still hold the old ids in this loop. With A and B shown and B and C wanted, A
    // has just left, B is skipped and C is appended. The column matches the model's order as long
    // as new toasts come last in its list.
    for (const auto& t : model_->toasts()) {
        if (std::find(shown_.begin(), shown_.end(), t.id) != shown_.end()) continue;
        auto* banner = new ToastBannerView(t, this);
        banner->setFixedWidth(maximumWidth);
        connect(banner, &ToastBannerView::dismissRequested, this, [this](const QUuid& id) {
            if (model_) model_->dismissToast(id);
        });
        layout_->addWidget(banner);
    }
    shown_ = std::move(wanted);
    setVisible(!shown_.empty());
    // The number of banners has changed the stack's height, so it is sized and positioned again.
    place();
}

// Nothing here watches the parent's size, so a resize of the parent calls for another place().
void ToastStackView::place() {
    if (!parentWidget()) return;
    // The layout must settle and the widget take its new size before width() is read. In a parent
    // 1000 wide, a stack of 340 lands at x = 646. Raising it afterwards keeps it above its
    // siblings.
    layout_->activate();
    adjustSize();
    move(parentWidget()->width() - width() - 14, 12);
    raise();
}

}  // namespace tovrin
