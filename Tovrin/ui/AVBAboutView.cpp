/*
 * Shows the About sheet from a view model: a header bar with the title, tagline and "Done" over a
 * scrolling column of card panels. The model supplies the cards, remembers which disclosures are
 * expanded and decides what keys, links and "Done" do, while the widgets display that and pass
 * clicks back. buildCards() replaces the whole column together with the pointer lists into it. It
 * runs at construction, at each show the program itself makes and on a palette change, so pointers
 * to card widgets are good only until the next build.
 */
#include "Tovrin/ui/AVBAboutView.hpp"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

namespace {

// The theme's icon for a card's symbol, else one the style always has.
QIcon cardIcon(const std::string& symbol, const QStyle* style) {
    struct Choice {
        const char* symbol;
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    // Each row pairs a card's symbol with a freedesktop icon name and a stock pixmap for desktops
    // whose theme lacks that icon: "cpu" asks for "computer" first and settles for
    // SP_ComputerIcon.
    static const Choice choices[] = {
        {"app.badge", "application-x-executable", QStyle::SP_DesktopIcon},
        {"person.crop.circle", "user-identity", QStyle::SP_DirHomeIcon},
        {"cpu", "computer", QStyle::SP_ComputerIcon},
        {"square.stack.3d.up", "applications-development", QStyle::SP_TitleBarMenuButton},
        {"shippingbox", "package-x-generic", QStyle::SP_DriveHDIcon},
        {"doc.badge.gearshape", "text-x-generic", QStyle::SP_FileIcon},
    };
    for (const auto& choice : choices) {
        if (symbol != choice.symbol) continue;
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(choice.theme));
        return themed.isNull() ? style->standardIcon(choice.fallback) : themed;
    }
    // A symbol outside the table yields a null icon, and card() then leaves the icon label out of
    // the heading.
    return {};
}

// Texts of the cards wrap and can be selected for copying.
QLabel* wrapped(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* label = plainLabel(text, font, parent, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A card's panel: a faint fill with a hairline border, rounded.
class CardFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The pen is 1 wide and centred on the path, so the half-pixel inset makes it fill whole
        // pixels inside the widget. At a width of 100 the path runs from 0.5 to 99.5 and the
        // border covers 0 to 1 and 99 to 100.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(shape, SheetColours::panelFill(palette()));
        painter.setPen(QPen(SheetColours::hairline(palette()), 1));
        painter.drawPath(shape);
    }
};

}  // namespace

namespace {

// The desktop's opener, where the source brings none.
AboutSource withOpener(AboutSource source) {
    // An empty std::function tests false. An opener the caller brought is kept, so a test can
    // record addresses instead of starting a browser.
    if (!source.openURL)
        source.openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    return source;
}

}  // namespace

// The opener is filled in before the model takes the source, so the model starts with a callable
// openURL. The header and scroll area must exist before the closing buildCards(), which writes to
// title_, tagline_ and scroll_.
AVBAboutView::AVBAboutView(Binding<bool> isPresented, AboutSource source, QWidget* parent)
    : QDialog(parent), model_(withOpener(std::move(source)), std::move(isPresented)) {
    setObjectName("about");
    setWindowModality(Qt::WindowModal);
    setMinimumSize(AVBAboutViewModel::minimumWidth, AVBAboutViewModel::minimumHeight);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new AVBTonalBar(this);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(AVBTonalBar::sideInset, 0, AVBTonalBar::sideInset, 0);
    bar->setSpacing(12);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    title_ = plainLabel({}, Fonts::title3(QFont::DemiBold), header);
    title_->setObjectName("about.title");
    tagline_ = plainLabel(SheetText::fromModel(AVBAboutViewModel::tagline), Fonts::caption(), header);
    tagline_->setObjectName("about.tagline");
    names->addStretch(1);
    names->addWidget(title_);
    names->addWidget(tagline_);
    names->addStretch(1);
    bar->addLayout(names, 1);
    bar->addSpacing(8);
    done_ = new QPushButton(SheetText::fromModel(AVBAboutViewModel::doneTitle), header);
    done_->setObjectName("about.done");
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one takes
    // over Return. With that off here and on the link buttons, "Done" stays the default wherever
    // the focus is.
    done_->setAutoDefault(false);
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, [this] { model_.done(); });
    bar->addWidget(done_);
    root->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("about.cards");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so wrapped texts reflow on a resize and no
    // horizontal bar is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    root->addWidget(scroll_, 1);

    buildCards();
}

// Titles come from the model's cards, not from the labels, so they have not been through
// oneLine().
std::vector<QString> AVBAboutView::cardTitles() const {
    std::vector<QString> titles;
    for (const auto& card : cards_) titles.push_back(QString::fromStdString(card.title));
    return titles;
}

// Finds the value by the two properties card() stores on it, the unshortened card title and the
// row's label. If two rows share both, the first one found wins.
QString AVBAboutView::rowValue(const QString& cardTitle, const QString& label) const {
    for (const QLabel* value : scroll_->findChildren<QLabel*>(QStringLiteral("about.rowValue")))
        if (value->property("card").toString() == cardTitle && value->property("row").toString() == label)
            return value->text();
    return {};
}

// Rebuilds from the model, not from the old widgets, so an expanded disclosure stays expanded when
// only the colours changed.
void AVBAboutView::buildCards() {
    cards_ = model_.cards();
    // These lists point into the column that setWidget() deletes below, so they are emptied before
    // the new cards fill them.
    links_.clear();
    toggles_.clear();
    texts_.clear();
    cardWidgets_.clear();
    title_->setText(SheetText::oneLine(QString::fromStdString(model_.appDisplayName())));
    // The tagline lives in the header and outlasts the cards, but its colour was set explicitly
    // and has to be renewed for the current palette too.
    SheetColours::setTextColour(tagline_, SheetColours::secondary(palette()));
    setWindowTitle(title_->text());

    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    for (const auto& each : cards_) {
        QWidget* made = card(each);
        cardWidgets_.push_back(made);
        stack->addWidget(made);
    }
    // Takes up the spare height, so that a few short cards stay at the top instead of spreading
    // out.
    stack->addStretch(1);
    // The old column goes with its widgets.
    scroll_->setWidget(column);
}

// Builds one panel from top to bottom: heading, note, body, rows, notice, links, disclosures.
// Parts the card lacks add nothing. The frame has no parent until buildCards() puts it in the
// column's layout. Links, toggles and texts are also appended to the member lists, so those follow
// the order of the cards.
QWidget* AVBAboutView::card(const AVBAboutViewModel::Card& card) {
    auto* frame = new CardFrame;
    frame->setObjectName("about.card");
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    const QString cardTitle = QString::fromStdString(card.title);
    const QColor secondary = SheetColours::secondary(palette());

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    const QIcon icon = cardIcon(card.symbol, style());
    if (!icon.isNull()) {
        auto* symbol = new QLabel(frame);
        symbol->setPixmap(icon.pixmap(16, 16));
        heading->addWidget(symbol);
    }
    QLabel* title = plainLabel(SheetText::oneLine(cardTitle), Fonts::subheadline(QFont::DemiBold), frame);
    title->setObjectName("about.cardTitle");
    heading->addWidget(title, 1);
    stack->addLayout(heading);

    if (card.note) {
        auto* note = wrapped(QString::fromStdString(*card.note), Fonts::caption(), frame);
        SheetColours::setTextColour(note, secondary);
        stack->addWidget(note);
    }
    if (card.body) stack->addWidget(wrapped(QString::fromStdString(*card.body), Fonts::body(), frame));
    if (!card.rows.empty()) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        int line = 0;
        for (const auto& row : card.rows) {
            QLabel* label = plainLabel(QString::fromStdString(row.label), Fonts::caption(), frame);
            // Every card has a grid of its own, and a fixed label width is what lines the values
            // up from card to card.
            label->setFixedWidth(110);
            SheetColours::setTextColour(label, secondary);
            auto* value = wrapped(QString::fromStdString(row.value),
                                  row.monospaced ? Fonts::monospacedCaption() : Fonts::caption(), frame);
            value->setObjectName("about.rowValue");
            // These two properties are the keys rowValue() searches by; changing what is stored
            // here changes what it finds.
            value->setProperty("card", cardTitle);
            value->setProperty("row", label->text());
            grid->addWidget(label, line, 0, Qt::AlignTop);
            grid->addWidget(value, line, 1);
            ++line;
        }
        grid->setColumnStretch(1, 1);
        stack->addLayout(grid);
    }
    if (card.notice) {
        auto* notice = wrapped(QString::fromStdString(*card.notice), Fonts::caption(), frame);
        notice->setContentsMargins(0, 2, 0, 0);
        SheetColours::setTextColour(notice, secondary);
        stack->addWidget(notice);
    }
    if (!card.links.empty()) {
        auto* links = new QVBoxLayout;
        links->setContentsMargins(0, 2, 0, 0);
        links->setSpacing(6);
        for (const auto& link : card.links) {
            // An ampersand in a button's text would mark a shortcut letter, hence the pass through
            // mnemonicSafe().
            auto* button = new QPushButton(SheetText::mnemonicSafe(QString::fromStdString(link.title)), frame);
            button->setObjectName("about.link");
            button->setFlat(true);
            button->setAutoDefault(false);
            button->setFont(Fonts::caption());
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
            SheetColours::setTextColour(button, SheetColours::accent(palette()));
            // A link for which the model gives no address still gets its button, only without a
            // tooltip.
            if (const auto url = model_.url(link.link))
                button->setToolTip(SheetText::plainToolTip(QString::fromStdString(*url)));
            // The link is captured by value because the loop variable refers into cards_, which
            // the next rebuild replaces.
            connect(button, &QPushButton::clicked, this, [this, target = link.link] { model_.open(target); });
            links->addWidget(button, 0, Qt::AlignLeft);
            links_.push_back(button);
        }
        stack->addLayout(links);
    }
    for (const auto& disclosure : card.disclosures) {
        auto* toggle = new QToolButton(frame);
        toggle->setObjectName("about.disclosure");
        toggle->setText(SheetText::mnemonicSafe(QString::fromStdString(disclosure.label)));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        toggle->setCheckable(true);
        toggle->setFont(Fonts::caption(QFont::Medium));
        toggle->setContentsMargins(0, 4, 0, 0);
        auto* text =
            wrapped(SheetText::fromModel(disclosure.text), QFontDatabase::systemFont(QFontDatabase::FixedFont), frame);
        QFont mono = text->font();
        // Overrides the size of the system's fixed font, whatever the desktop has set, and keeps
        // its family.
        mono.setPointSizeF(10);
        text->setFont(mono);
        text->setContentsMargins(0, 4, 0, 0);
        SheetColours::setTextColour(text, secondary);
        const bool expanded = model_.isExpanded(disclosure.index);
        // The state is set before the signal is connected, so building the card does not report a
        // change back to the model.
        toggle->setChecked(expanded);
        toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        text->setVisible(expanded);
        // Reacts to toggled, not clicked, so a state set from code also reaches the model, the
        // arrow and the text.
        connect(toggle, &QToolButton::toggled, this, [this, toggle, text, index = disclosure.index](bool on) {
            model_.setExpanded(index, on);
            toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            text->setVisible(on);
        });
        stack->addWidget(toggle, 0, Qt::AlignLeft);
        stack->addWidget(text);
        // Pushed in step with texts_, so the same index in both lists names one disclosure.
        toggles_.push_back(toggle);
        texts_.push_back(text);
    }
    return frame;
}

// The base version is not called, so nothing is hidden here: the dialog stays up until something
// acts on the model's done().
void AVBAboutView::reject() {
    model_.done();
}

// The model is asked first. Return and the keypad's Enter are separate keys in Qt and are passed
// on as such. A key the model declines goes to QDialog, where Escape leads to reject() and so to
// done() as well.
void AVBAboutView::keyPressEvent(QKeyEvent* event) {
    using Key = AVBAboutViewModel::Key;
    Key key = Key::other;
    if (event->key() == Qt::Key_Return) key = Key::returnKey;
    if (event->key() == Qt::Key_Enter) key = Key::enter;
    if (event->key() == Qt::Key_Escape) key = Key::escape;
    if (model_.pressKey(key)) {
        event->accept();
    } else {
        QDialog::keyPressEvent(event);
    }
}

void AVBAboutView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored. It
    // must not collapse what the user has opened or undo a resize.
    if (event->spontaneous()) return;
    // A new presentation: everything read again, every disclosure collapsed,
    // at the starting size.
    model_.present();
    // Has to follow present(), since it reads the cards and the expanded states from the model.
    buildCards();
    resize(AVBAboutViewModel::idealWidth, AVBAboutViewModel::idealHeight);
}

void AVBAboutView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The cards take their colours from the look when they are built.
    if (event->type() == QEvent::PaletteChange) buildCards();
}

}  // namespace tovrin
