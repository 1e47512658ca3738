/*
 * Builds a sheet of header, body and busy overlay, and redraws it from a view model. The host
 * pushes values in through setInputs, which hands them to the model, redraws each part from the
 * model's answers and finally asks the model to dig the selected segment. Clicks and keys go to
 * the model rather than straight to the widgets, and a change of selection comes back through
 * selectionChanged. Widgets are built once in the constructor and then refilled, shown or hidden;
 * only the chips of the dig chain are made anew. applyLook has to run again whenever the palette
 * changes, since the colours are set widget by widget.
 */
#include "Tovrin/ui/MobGraphSheet.hpp"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Tovrin/ui/Chrome.hpp"
#include "Tovrin/ui/FileManager.hpp"
#include "Tovrin/ui/MobGraphScrollTable.hpp"
#include "Tovrin/ui/SheetChrome.hpp"

namespace tovrin {

using ViewModel = MobGraphSheetViewModel;

namespace {

using SheetColours::withOpacity;

// Strings from the model become Qt strings here, so the conversion stays in one place for titles,
// tool tips and values alike.
QString text(std::string_view value) {
    return SheetText::fromModel(value);
}

QColor statusColour(ViewModel::Status status, const QPalette& palette) {
    switch (status) {
        case ViewModel::Status::ok:
            return SheetColours::secondary(palette);
        case ViewModel::Status::warn:
            return SheetColours::warnOrange();
        case ViewModel::Status::fail:
            return SheetColours::failRed();
    }
    // Reached only by a value outside the enumeration; it then looks like ok. The switch has no
    // default, so a compiler can still warn when a new status is left out.
    return SheetColours::secondary(palette);
}

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

// A flat button in the accent colour: the Parts' plain-style buttons.
QToolButton* linkButton(QWidget* parent) {
    // The accent colour is not set here. A button gets it once it is in linkButtons_ and applyLook
    // runs, so a new link button has to be added to that list as well.
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFont(Fonts::monospacedCaption());
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// A widget that paints one fill behind its children.
class Filled : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRect&, const QPalette&)>;
    // The function is called on every paint without a test, so it must not be empty. It receives
    // the palette at paint time, which lets the fill follow a palette change without being told.
    Filled(Paint paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, rect(), palette());
    }

private:
    Paint paint_;
};

// `table` in a frame of its own, so that the page can bound its height.
QWidget* framed(QWidget* table, QWidget* parent) {
    // The frame takes over the table as its child, so it also deletes it. Height limits belong on
    // the returned frame, because the table manages its own.
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    table->setParent(frame);
    layout->addWidget(table);
    return frame;
}

void roundedOutline(QPainter& painter, const QRect& rect, const QPalette& palette) {
    QPainterPath outline;
    // A pen one pixel wide is centred on its path, so the path is moved in by half a pixel. For a
    // widget 100 wide the line runs from 0.5 to 99.5 and covers exactly the first and the last
    // pixel column instead of being cut at the edge.
    outline.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(QPen(withOpacity(SheetColours::primary(palette), 0.12), 1));
    painter.drawPath(outline);
}

}  // namespace

// A chip of the dig chain or the status: a semibold label and a plain
// detail on one rounded fill. A chip with a target is a button.
class MobGraphSheet::Chip : public QToolButton {
public:
    explicit Chip(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }

    void setParts(const QString& label, const QString& detail) {
        label_ = SheetText::oneLine(label, 512);
        detail_ = SheetText::oneLine(detail, 512);
        // The paint event draws label_ and detail_ itself and never reads this text. It is kept in
        // step for whatever asks the button for its text, such as accessibility, and is escaped so
        // that an ampersand is not taken for a shortcut.
        setText(SheetText::mnemonicSafe(label_ + (detail_.isEmpty() ? QString() : QStringLiteral(" ") + detail_)));
        updateGeometry();
        update();
    }
    // The colours are stored as given and not looked up while painting, so the owner has to set
    // them again after a palette change; showChain does that for the chain and the status.
    void setColours(QColor text, QColor fill) {
        text_ = text;
        fill_ = fill;
        update();
    }
    const QString& label() const { return label_; }
    const QString& detail() const { return detail_; }

    QSize sizeHint() const override {
        const QFontMetrics strong(semibold(Fonts::monospacedCaption2()));
        const QFontMetrics plain(Fonts::monospacedCaption2());
        // Must agree with paintEvent: 8 pixels of margin on each side, 4 between label and detail,
        // and a detail capped at detailWidth. A label of 40 with a detail of 300 gives 40 + 16 + 4
        // + 260 + 1 = 321.
        int width = strong.horizontalAdvance(label_) + 16;
        if (!detail_.isEmpty()) width += 4 + std::min(detailWidth, plain.horizontalAdvance(detail_));
        return {width + 1, strong.height() + 8};
    }
    // The chip cannot be squeezed below its full size; a chain that is too long makes the row
    // wider than its scroll area instead.
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The widest a detail may ask for, in pixels. A longer one is elided in the middle when
    // painted.
    static constexpr int detailWidth = 260;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, fill_);
        const QFont strong = semibold(Fonts::monospacedCaption2());
        const QFont plain = Fonts::monospacedCaption2();
        painter.setPen(text_);
        // The same margins as in sizeHint. In a chip 321 wide this leaves 305 for both texts.
        QRect area = rect().adjusted(8, 4, -8, -4);
        painter.setFont(strong);
        const int labelWidth = QFontMetrics(strong).horizontalAdvance(label_);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, label_);
        if (detail_.isEmpty()) return;
        // Moving the left edge also narrows the area. With a label of 40 it moves by 44, so 305
        // becomes 261, one pixel more than the 260 that sizeHint allowed for the detail, and a
        // detail that fits is not elided by a rounding error.
        area.setLeft(area.left() + labelWidth + 4);
        painter.setFont(plain);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(plain).elidedText(detail_, Qt::ElideMiddle, area.width()));
    }

private:
    QString label_, detail_;
    QColor text_, fill_;
};

// One pair of the detail grid: a label in a column 110 wide and its value,
// "—" in the secondary colour. How the value fits: a short fact of the first
// line is shown whole on one line (the line gives it the room it needs); a
// path or UMID takes at most two lines, elided in the middle; the notes wrap
// until all of them show.
class MobGraphSheet::PairRow : public QWidget {
public:
    enum class Fit { whole, twoLines, wraps };
    static constexpr int labelWidth = 110;
    static constexpr int spacing = 8;
    // Where values start, 110 + 8 = 118 pixels from the left. The reveal message is indented by
    // the same amount so that it lines up under them.
    static constexpr int valueIndent = labelWidth + spacing;

    // The fit is settled for good here and decides which of the two value widgets exists: elided_
    // for twoLines, plain_ otherwise. The other stays null, and setPair and value() choose by
    // testing elided_.
    PairRow(Fit fit, QWidget* parent) : QWidget(parent), fit_(fit) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        label_ = plainLabel({}, Fonts::monospacedCaption(), this);
        label_->setFixedWidth(labelWidth);
        label_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(label_, 0, Qt::AlignTop);
        if (fit_ == Fit::twoLines) {
            elided_ = new ElidedLabel(2, Qt::ElideMiddle, this);
            elided_->setFont(Fonts::monospacedCaption());
            elided_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(elided_, 1);
        } else {
            plain_ = plainLabel({}, Fonts::monospacedCaption(), this, fit_ == Fit::wraps);
            plain_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // With this policy the size hint is also the minimum width, so the layout can't cut a
            // short fact; the row has to find the room elsewhere.
            if (fit_ == Fit::whole) plain_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
            row->addWidget(plain_, fit_ == Fit::wraps ? 1 : 0);
        }
    }

    void setPair(const ViewModel::DetailPair& pair) {
        label_->setText(text(pair.label));
        // The full text is kept apart from the widget, because the label may show a one-line form
        // of it. shownValue returns this full text.
        shown_ = text(pair.value);
        if (elided_) {
            elided_->setFullText(shown_);
        } else {
            plain_->setText(fit_ == Fit::whole ? SheetText::oneLine(shown_, 512) : shown_);
            plain_->setToolTip(SheetText::plainToolTip(shown_));
        }
        // The value's colour depends on whether it is the missing text, so it has to be decided
        // again for every new pair.
        applyLook();
    }
    void applyLook() {
        SheetColours::setTextColour(label_, SheetColours::secondary(palette()));
        // Missing is recognised by the text alone: a value equal to missingText turns secondary,
        // and anything else is primary. Wrapped notes stay primary either way.
        const bool missing = shown_ == text(ViewModel::missingText);
        SheetColours::setTextColour(value(), missing && fit_ != Fit::wraps ? SheetColours::secondary(palette())
                                                                           : SheetColours::primary(palette()));
    }
    QLabel* labelPart() const { return label_; }
    QLabel* value() const { return elided_ ? static_cast<QLabel*>(elided_) : plain_; }
    QString label() const { return label_->text(); }
    const QString& shownValue() const { return shown_; }

private:
    Fit fit_;
    QLabel* label_;
    ElidedLabel* elided_ = nullptr;
    QLabel* plain_ = nullptr;
    QString shown_;
};

// The order matters. The tables are made without a parent and must exist before buildBody, which
// places them in their sections and so gives them an owner. The overlay is made after the content
// so that it stacks above it. applyLook touches widgets of the header, the body and the overlay,
// so it can only run once all three are built, and the show methods then draw the empty model.
MobGraphSheet::MobGraphSheet(std::shared_ptr<Scheduler> scheduler, QWidget* parent) : QWidget(parent) {
    setObjectName("mobGraphSheet");
    setMinimumSize(ViewModel::minimumWidth, ViewModel::minimumHeight);
    revealer_ = [](const std::string& file) { FileManager::reveal(file); };
    model_.setRevealer([this](const std::string& file) {
        // The function is copied before the call, so it stays alive even if setRevealer replaces
        // it while it runs. An empty one does nothing.
        if (const auto reveal = revealer_) reveal(file);
    });
    // The model calls back when its selection changes, whatever caused it. That is how the table's
    // highlight and the dig panel follow, since the table never changes the selection by itself.
    model_.setSelectionObserver([this] { selectionChanged(); });

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    content_->setObjectName("mobGraphSheet.content");
    page->addWidget(content_);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    buildHeader(stack);

    segments_ = new MobGraphScrollTable(scheduler);
    hops_ = new MobGraphScrollTable(scheduler);
    descriptors_ = new MobGraphScrollTable(scheduler);
    peers_ = new MobGraphScrollTable(scheduler);
    segments_->setObjectName("mobGraphSheet.segments");
    hops_->setObjectName("mobGraphSheet.hops");
    descriptors_->setObjectName("mobGraphSheet.descriptors");
    peers_->setObjectName("mobGraphSheet.peers");
    buildBody(stack);

    // The overlay is a child of the sheet but belongs to no layout, so its geometry is set by
    // hand: in showBusy when it appears and in resizeEvent afterwards.
    overlay_ = new Filled(
        [](QPainter& painter, const QRect& rect, const QPalette& palette) {
            painter.fillRect(rect, withOpacity(SheetColours::primary(palette), 0.08));
        },
        this);
    overlay_->setObjectName("mobGraphSheet.busy");
    auto* overlayLayout = new QVBoxLayout(overlay_);
    auto* card = new Filled(
        [](QPainter& painter, const QRect& rect, const QPalette& palette) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect), 8, 8);
            // The window colour goes under the panel fill, so wherever that fill is translucent
            // the card shows the window colour and not the page behind it.
            painter.fillPath(shape, palette.color(QPalette::Window));
            painter.fillPath(shape, SheetColours::panelFill(palette));
        },
        overlay_);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.12f));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    // The card takes ownership of the effect.
    card->setGraphicsEffect(shadow);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(new Spinner(card), 0, Qt::AlignHCenter);
    busyLabel_ = plainLabel({}, Fonts::monospacedCaption(), card);
    busyLabel_->setObjectName("mobGraphSheet.busyPhase");
    busyLabel_->setAlignment(Qt::AlignHCenter);
    cardLayout->addWidget(busyLabel_, 0, Qt::AlignHCenter);
    overlayLayout->addWidget(card, 0, Qt::AlignCenter);
    overlay_->hide();

    applyLook();
    // The empty state; the segments table gets its first rows with the first result.
    showHeader();
    showLines();
    showDigPanel();
    showInspection();
    showBusy(false);
}

MobGraphSheet::~MobGraphSheet() = default;

void MobGraphSheet::buildHeader(QVBoxLayout* page) {
    auto* header = new AVBTonalBar(content_);
    // The header grows with its two-line summary.
    header->setMinimumHeight(0);
    header->setMaximumHeight(QWIDGETSIZE_MAX);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(14, 12, 14, 12);
    bar->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ElidedLabel(1, Qt::ElideRight, header);
    title_->setObjectName("mobGraphSheet.title");
    title_->setFont(Fonts::headline());
    summary_ = new ElidedLabel(2, Qt::ElideRight, header);
    summary_->setObjectName("mobGraphSheet.summary");
    summary_->setFont(Fonts::monospacedCaption());
    summary_->setPreferredWidth(700);
    texts->addWidget(title_);
    texts->addWidget(summary_);
    bar->addLayout(texts, 1);
    bar->addSpacing(8);

    picker_ = new QComboBox(header);
    picker_->setObjectName("mobGraphSheet.track");
    picker_->setMaximumWidth(ViewModel::pickerMaximumWidth);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setAccessibleName(text(ViewModel::trackLabel));
    // activated reports only choices made by the user, so setting the index in showHeader does not
    // come back here as a new choice.
    connect(picker_, &QComboBox::activated, this, [this](int position) {
        if (position >= 0) model_.chooseTrack(static_cast<std::size_t>(position));
        // The next inputs decide what shows; until then, the binding does.
        showHeader();
    });
    bar->addWidget(picker_, 0, Qt::AlignVCenter);

    resolveAll_ = new QPushButton(text(ViewModel::resolveAllTitle), header);
    resolveAll_->setObjectName("mobGraphSheet.resolveAll");
    // Inside a dialog an auto-default button would be pressed by Return. With this off, Return is
    // left to keyPressEvent, where the model decides what it does. The same holds for done_.
    resolveAll_->setAutoDefault(false);
    resolveAll_->setToolTip(SheetText::plainToolTip(text(ViewModel::resolveAllHelp)));
    connect(resolveAll_, &QPushButton::clicked, this, [this] { model_.resolveAll(); });
    bar->addWidget(resolveAll_, 0, Qt::AlignVCenter);

    done_ = new QPushButton(text(ViewModel::doneTitle), header);
    done_->setObjectName("mobGraphSheet.done");
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, [this] { model_.close(); });
    bar->addWidget(done_, 0, Qt::AlignVCenter);
    page->addWidget(header);
}

// Fills the body from top to bottom: timing and counts, segments, dig panel, descriptors, peers.
// The dig panel alone has a stretch factor, so it takes the height the other sections leave over.
void MobGraphSheet::buildBody(QVBoxLayout* page) {
    auto* body = new Filled([](QPainter& painter, const QRect& rect,
                               const QPalette& palette) { painter.fillRect(rect, SheetColours::panelFill(palette)); },
                            content_);
    body_ = body;
    bodyLayout_ = new QVBoxLayout(body);
    bodyLayout_->setContentsMargins(12, 12, 12, 12);
    bodyLayout_->setSpacing(10);
    // Makes a title and also records it in sectionTitles_, through which applyLook colours it. A
    // title made any other way has to be added by hand, as hopsTitle_ is.
    auto sectionTitle = [this](const char* title, QWidget* parent) {
        auto* label = plainLabel(QString::fromUtf8(title), Fonts::caption(QFont::DemiBold), parent);
        sectionTitles_.push_back(label);
        return label;
    };

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    // A widget and not a bare layout, so that one call in showLines hides the text and its button
    // together. The descriptors and peers sections are wrapped for the same reason.
    timingRow_ = new QWidget(body);
    auto* timing = new QHBoxLayout(timingRow_);
    timing->setContentsMargins(0, 0, 0, 0);
    timing->setSpacing(8);
    timingText_ = plainLabel({}, Fonts::monospacedCaption(), timingRow_);
    timingText_->setObjectName("mobGraphSheet.timing");
    timingButton_ = linkButton(timingRow_);
    timingButton_->setObjectName("mobGraphSheet.timingJump");
    linkButtons_.push_back(timingButton_);
    connect(timingButton_, &QToolButton::clicked, this, [this] {
        // The line is read from the model at the time of the click, so the link follows the
        // current inputs and nothing happens if the line or its button has gone meanwhile.
        if (const auto line = model_.timingLine(); line && line->buttonTitle) model_.openLink(line->buttonTarget);
    });
    timing->addWidget(timingText_);
    timing->addWidget(timingButton_);
    timing->addStretch(1);
    lines->addWidget(timingRow_);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    clips_ = plainLabel({}, Fonts::monospacedCaption(), body);
    gaps_ = plainLabel({}, Fonts::monospacedCaption(), body);
    hint_ = plainLabel({}, Fonts::monospacedCaption(), body);
    counts->addWidget(clips_);
    counts->addWidget(gaps_);
    counts->addWidget(hint_);
    counts->addStretch(1);
    lines->addLayout(counts);
    bodyLayout_->addLayout(lines);

    bodyLayout_->addWidget(sectionTitle("Segments", body));
    // The table sets its own height limits; a frame around it holds the page's.
    auto* segmentsFrame = framed(segments_, body);
    segmentsFrame->setMinimumHeight(140);
    segmentsFrame->setMaximumHeight(220);
    bodyLayout_->addWidget(segmentsFrame);

    digPanel_ = buildDigPanel(body);
    bodyLayout_->addWidget(digPanel_, 1);

    descriptorsSection_ = new QWidget(body);
    auto* descriptors = new QVBoxLayout(descriptorsSection_);
    descriptors->setContentsMargins(0, 0, 0, 0);
    descriptors->setSpacing(10);
    descriptors->addWidget(sectionTitle("Descriptors", descriptorsSection_));
    descriptors_->setParent(descriptorsSection_);
    descriptors->addWidget(descriptors_);
    bodyLayout_->addWidget(descriptorsSection_);

    peersSection_ = new QWidget(body);
    auto* peers = new QVBoxLayout(peersSection_);
    peers->setContentsMargins(0, 0, 0, 0);
    peers->setSpacing(10);
    peers->addWidget(sectionTitle("MobID peers", peersSection_));
    peers_->setParent(peersSection_);
    peers->addWidget(peers_);
    bodyLayout_->addWidget(peersSection_);

    page->addWidget(body, 1);
}

// The title is always there; below it comes either the message or digResolved_, which holds all
// that needs a finished dig: chain, facts, links and hops. showDigPanel switches between the two.
QWidget* MobGraphSheet::buildDigPanel(QWidget* parent) {
    auto* panel = new Filled(roundedOutline, parent);
    panel->setObjectName("mobGraphSheet.dig");
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);
    digTitle_ = new ElidedLabel(1, Qt::ElideMiddle, panel);
    digTitle_->setObjectName("mobGraphSheet.digTitle");
    digTitle_->setFont(Fonts::caption(QFont::DemiBold));
    stack->addWidget(digTitle_);
    digMessage_ = plainLabel({}, Fonts::monospacedCaption(), panel);
    digMessage_->setObjectName("mobGraphSheet.digMessage");
    stack->addWidget(digMessage_);

    // Hiding this one widget removes everything inside it from the panel. shownPair relies on that
    // too, and treats all pairs as absent while it is hidden.
    digResolved_ = new QWidget(panel);
    auto* resolved = new QVBoxLayout(digResolved_);
    resolved->setContentsMargins(0, 0, 0, 0);
    resolved->setSpacing(8);

    chainScroll_ = new QScrollArea(digResolved_);
    chainScroll_->setObjectName("mobGraphSheet.chain");
    chainScroll_->setFrameShape(QFrame::NoFrame);
    // The area is only as tall as the chips, so a scroll bar would take its height from them. A
    // chain wider than the panel scrolls without one.
    chainScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chainScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chainScroll_->setWidgetResizable(true);
    chainScroll_->viewport()->setAutoFillBackground(false);
    auto* chain = new QWidget;
    chain->setAutoFillBackground(false);
    chainLayout_ = new QHBoxLayout(chain);
    chainLayout_->setContentsMargins(0, 2, 0, 2);
    chainLayout_->setSpacing(6);
    statusChip_ = new Chip(chain);
    statusChip_->setObjectName("mobGraphSheet.status");
    // The status chip and the stretch stay in this layout for good. showChain inserts the nodes
    // from position 0 on, which keeps them in front of both.
    chainLayout_->addWidget(statusChip_);
    chainLayout_->addStretch(1);
    chainScroll_->setWidget(chain);
    chainScroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resolved->addWidget(chainScroll_);

    auto* grid = new QVBoxLayout;
    grid->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(16);
    // These four rows are reused for every dig. showDetail fills as many as there are facts and
    // hides the rest.
    for (int i = 0; i < 4; ++i) {
        firstLine_.push_back(new PairRow(PairRow::Fit::whole, digResolved_));
        first->addWidget(firstLine_.back(), 0, Qt::AlignTop);
    }
    // Takes up the spare width, which pushes the two link buttons to the right edge.
    first->addStretch(1);
    jumpAtom_ = linkButton(digResolved_);
    jumpAtom_->setObjectName("mobGraphSheet.jumpAtom");
    jumpAtom_->setText(text(ViewModel::jumpAtomTitle));
    connect(jumpAtom_, &QToolButton::clicked, this, [this] {
        if (const auto detail = model_.detail(); detail && detail->jumpAtomTarget)
            model_.openLink(*detail->jumpAtomTarget);
    });
    reveal_ = linkButton(digResolved_);
    reveal_->setObjectName("mobGraphSheet.reveal");
    reveal_->setText(text(ViewModel::revealTitle));
    connect(reveal_, &QToolButton::clicked, this, [this] {
        // The model calls the revealer itself and may leave a message, so the message is read only
        // after the call has returned.
        if (const auto detail = model_.detail(); detail && detail->revealPath) model_.reveal(*detail->revealPath);
        showRevealMessage();
    });
    // What Reveal could not show takes a line of its own below the facts,
    // so a long path of another computer never squeezes them.
    revealMessage_ = new ElidedLabel(2, Qt::ElideMiddle, digResolved_);
    revealMessage_->setFont(Fonts::monospacedCaption());
    revealMessage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    revealMessage_->setObjectName("mobGraphSheet.revealMessage");
    revealMessage_->hide();
    linkButtons_.push_back(jumpAtom_);
    linkButtons_.push_back(reveal_);
    first->addWidget(jumpAtom_);
    first->addWidget(reveal_);
    grid->addLayout(first);
    // Under the values, past the labels' column.
    auto* message = new QHBoxLayout;
    message->setSpacing(0);
    message->addSpacing(PairRow::valueIndent);
    message->addWidget(revealMessage_, 1);
    grid->addLayout(message);
    pathPair_ = new PairRow(PairRow::Fit::twoLines, digResolved_);
    materialPair_ = new PairRow(PairRow::Fit::twoLines, digResolved_);
    filePair_ = new PairRow(PairRow::Fit::twoLines, digResolved_);
    notesPair_ = new PairRow(PairRow::Fit::wraps, digResolved_);
    grid->addWidget(pathPair_);
    grid->addWidget(materialPair_);
    grid->addWidget(filePair_);
    grid->addWidget(notesPair_);
    resolved->addLayout(grid);

    hopsTitle_ = plainLabel(QStringLiteral("Hops"), Fonts::caption(QFont::DemiBold), digResolved_);
    sectionTitles_.push_back(hopsTitle_);
    resolved->addWidget(hopsTitle_);
    hopsFrame_ = framed(hops_, digResolved_);
    hopsFrame_->setMinimumHeight(80);
    // Within the resolved part the hops get the spare height, up to the maximum that
    // showInspection sets.
    resolved->addWidget(hopsFrame_, 1);
    stack->addWidget(digResolved_, 1);
    // Matters only while digResolved_ is hidden: the empty space then takes the free height and
    // keeps title and message at the top. When digResolved_ shows, its stretch of 1 wins over this
    // 0.
    stack->addStretch(0);
    return panel;
}

QSize MobGraphSheet::sizeHint() const {
    return {ViewModel::idealWidth, ViewModel::idealHeight};
}

// Replaces the default, which shows the file in the file manager. The model needs no notice,
// because its own callback looks up revealer_ at each call.
void MobGraphSheet::setRevealer(std::function<void(const std::string&)> revealer) {
    revealer_ = std::move(revealer);
}

// Called after a click on Reveal and with each refresh of the dig panel, so a message disappears
// as soon as the model no longer holds it.
void MobGraphSheet::showRevealMessage() {
    const auto& message = model_.revealMessage();
    revealMessage_->setFullText(message ? text(*message) : QString());
    revealMessage_->setVisible(message.has_value());
}

// The old busy state and the focus are read first, because the model's new values and the disabled
// body would hide both. The dig comes last since it may call this method again before it returns;
// by then this round has drawn everything, and the inner call's result is not painted over.
void MobGraphSheet::setInputs(ViewModel::Inputs inputs) {
    const bool wasBusy = model_.isBusy();
    if (inputs.isBusy && !wasBusy) {
        // Disabling moves the focus away; it comes back when the job ends.
        QWidget* focus = QApplication::focusWidget();
        // Recorded only on the step from idle to busy. Further inputs during the same job would
        // find the focus already moved and would lose the right widget. A focus outside the body
        // is not recorded, since the header is not disabled as a whole.
        focusBeforeBusy_ = focus && body_->isAncestorOf(focus) ? focus : nullptr;
    }
    const ViewModel::Change change = model_.setInputs(std::move(inputs));
    showHeader();
    showLines();
    showSegments(change);
    showDigPanel();
    showInspection();
    showBusy(wasBusy);
    // Last: the dig's busy state comes back through new inputs at once.
    model_.digSelectedSegment();
}

void MobGraphSheet::showHeader() {
    title_->setFullText(text(model_.inputs().title));
    summary_->setFullText(text(model_.summaryText()));
    {
        // Clearing, refilling and setting the index all emit signals; blocking them keeps a
        // refresh from looking like a change to listeners.
        const QSignalBlocker block(picker_);
        const auto& tracks = model_.inputs().tracks;
        // The items are compared as shown, after oneLine, because that is the form the picker
        // holds. The list is rebuilt only if the count or a title differs; the current index is
        // set again in both cases.
        bool same = picker_->count() == static_cast<int>(tracks.size());
        for (int i = 0; same && i < picker_->count(); ++i)
            same = picker_->itemText(i) == SheetText::oneLine(text(tracks[static_cast<std::size_t>(i)].title));
        if (!same) {
            picker_->clear();
            for (const auto& track : tracks) picker_->addItem(SheetText::oneLine(text(track.title)));
        }
        const auto position = model_.pickerPosition();
        // An index of -1 leaves the picker without a current item when the model has no position.
        picker_->setCurrentIndex(position ? static_cast<int>(*position) : -1);
    }
    picker_->setVisible(model_.showsPicker());
    picker_->setEnabled(model_.pickerEnabled());
    resolveAll_->setEnabled(model_.resolveAllEnabled());
    done_->setEnabled(model_.doneEnabled());
}

// Without a timing line the whole row is hidden and its old text stays unseen; with a line but no
// button title only the button goes.
void MobGraphSheet::showLines() {
    const auto timing = model_.timingLine();
    timingRow_->setVisible(timing.has_value());
    if (timing) {
        timingText_->setText(SheetText::oneLine(text(timing->text)));
        timingButton_->setVisible(timing->buttonTitle.has_value());
        if (timing->buttonTitle) timingButton_->setText(SheetText::mnemonicSafe(text(*timing->buttonTitle)));
    }
    const auto counts = model_.mobGraphCountsLine();
    clips_->setText(text(counts[0]));
    gaps_->setText(text(counts[1]));
    hint_->setText(text(counts[2]));
}

// Takes the cheapest of three ways: a full reset when the model asks for it, single rows when only
// some changed, nothing otherwise. If changedSegments holds just 4, one row is built and put at
// position 4, and the scroll position and focus are kept.
void MobGraphSheet::showSegments(const ViewModel::Change& change) {
    if (change.tablesReset) {
        auto table = model_.segmentsTable();
        // Another track starts over even where its ids agree with the last one's.
        if (segments_->viewModel().updatesInPlace(table)) segments_->setInputs({});
        segments_->setInputs(std::move(table));
        return;
    }
    if (change.changedSegments.empty()) return;
    std::vector<std::pair<std::size_t, MobGraphScrollTableViewModel::Row>> rows;
    rows.reserve(change.changedSegments.size());
    for (std::size_t segment : change.changedSegments) rows.emplace_back(segment, model_.segmentRow(segment));
    segments_->replaceRows(std::move(rows));
}

void MobGraphSheet::selectionChanged() {
    // Only the highlight moves in the table; its rows are not built again, so the cost does not
    // grow with their number. The dig panel, in contrast, is refreshed in full.
    segments_->setSelectedID(model_.selectedSegmentID());
    showDigPanel();
}

// The body's place in the sheet's own coordinates, which the overlay needs because it is a child
// of the sheet and not of the body.
QRect MobGraphSheet::bodyRect() const {
    return QRect(body_->mapTo(this, QPoint(0, 0)), body_->size());
}

void MobGraphSheet::showDigPanel() {
    digTitle_->setFullText(text(model_.digTitle()));
    const auto state = model_.digState();
    digMessage_->setVisible(state != ViewModel::DigState::resolved);
    // Any state but noSelection gets the resolving text, resolved included, where it does no harm
    // because the message has just been hidden.
    digMessage_->setText(
        text(state == ViewModel::DigState::noSelection ? ViewModel::noSelectionText : ViewModel::resolvingText));
    digResolved_->setVisible(state == ViewModel::DigState::resolved);
    showRevealMessage();
    showChain();
    showDetail();
    auto hops = model_.hopsTable();
    // Has to be read before the table is moved into hops_. With no hops, title and frame are both
    // hidden, so no empty table remains.
    const bool anyHops = !hops.rows.empty();
    hops_->setInputs(std::move(hops));
    hopsTitle_->setVisible(anyHops);
    hopsFrame_->setVisible(anyHops);
}

// Nodes and status chip are treated differently: the nodes are made anew when they differ from
// shownChain_, while the status chip is one lasting widget that is updated on every call.
void MobGraphSheet::showChain() {
    const auto nodes = model_.digChain();
    if (nodes != shownChain_) {
        // Rebuilt only when the nodes change, so a focused node is kept.
        for (QWidget* widget : chainWidgets_) widget->deleteLater();
        // deleteLater waits for the event loop, which matters when a click on one of these chips
        // led here: the chip must outlive its own signal. Until then the old widgets are hidden so
        // that they take no room beside the new ones.
        for (QWidget* widget : chainWidgets_) widget->hide();
        chainWidgets_.clear();
        chainNodes_.clear();
        QWidget* row = chainScroll_->widget();
        // Counts layout positions, arrows included. Three nodes take positions 0 to 4 as chip,
        // arrow, chip, arrow, chip, and the status chip follows.
        int at = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (i > 0) {
                auto* arrow = plainLabel(QStringLiteral("\u2192"), Fonts::monospacedCaption(), row);
                SheetColours::setTextColour(arrow, SheetColours::secondary(palette()));
                chainLayout_->insertWidget(at++, arrow);
                chainWidgets_.push_back(arrow);
            }
            auto* chip = new Chip(row);
            chip->setParts(text(nodes[i].label), text(nodes[i].detail));
            chip->setToolTip(SheetText::plainToolTip(text(nodes[i].help)));
            // A node without a target gets no hand cursor and no connection, and it is drawn in
            // the primary colour instead of the accent.
            const bool jumps = nodes[i].target.has_value();
            chip->setColours(jumps ? SheetColours::accent(palette()) : SheetColours::primary(palette()),
                             withOpacity(SheetColours::primary(palette()), 0.06));
            if (jumps) {
                chip->setCursor(Qt::PointingHandCursor);
                connect(chip, &QToolButton::clicked, this,
                        [this, target = *nodes[i].target] { model_.openLink(target); });
            }
            chainLayout_->insertWidget(at++, chip);
            chainWidgets_.push_back(chip);
            chainNodes_.push_back(chip);
        }
        shownChain_ = nodes;
    }
    const auto chip = model_.statusChip();
    statusChip_->setVisible(chip.has_value());
    if (chip) {
        // buildDigPanel creates this widget as a Chip, so the cast holds.
        auto* status = static_cast<Chip*>(statusChip_);
        status->setParts(text(chip->text), {});
        const QColor colour = statusColour(chip->status, palette());
        // The fill is the status colour itself at 0.12 opacity, so text and background always
        // match.
        status->setColours(colour, withOpacity(colour, 0.12));
        status->setToolTip(SheetText::plainToolTip(text(chip->toolTip)));
    }
    // The bare scroll area would not follow its content's height, so it is fixed again each time
    // the chips may have changed.
    chainScroll_->setFixedHeight(chainScroll_->widget()->sizeHint().height());
}

void MobGraphSheet::showDetail() {
    const auto detail = model_.detail();
    // Without a detail the rows keep their last values. Whether they can be seen is up to
    // showDigPanel, which shows or hides the part around them.
    if (!detail) return;
    for (std::size_t i = 0; i < firstLine_.size(); ++i) {
        // With three facts, rows 0 to 2 are filled and row 3 is hidden. The loop runs over the
        // rows, so facts beyond the last row would not appear.
        const bool shown = i < detail->firstLine.size();
        firstLine_[i]->setVisible(shown);
        if (shown) firstLine_[i]->setPair(detail->firstLine[i]);
    }
    pathPair_->setPair(detail->path);
    materialPair_->setPair(detail->materialUMID);
    filePair_->setPair(detail->fileUMID);
    notesPair_->setVisible(detail->notes.has_value());
    if (detail->notes) notesPair_->setPair(*detail->notes);
    jumpAtom_->setVisible(detail->jumpAtomTarget.has_value());
    reveal_->setVisible(detail->revealPath.has_value());
}

// Finds the row a user would see under this label. Visibility is asked relative to the sheet, so
// it also works before the sheet itself is on screen. Hidden rows are passed over because they
// still hold the label and value of an earlier detail.
MobGraphSheet::PairRow* MobGraphSheet::shownPair(const QString& label) const {
    auto* self = const_cast<MobGraphSheet*>(this);
    if (!digResolved_->isVisibleTo(self)) return nullptr;
    std::vector<PairRow*> pairs = firstLine_;
    pairs.insert(pairs.end(), {pathPair_, materialPair_, filePair_, notesPair_});
    for (PairRow* pair : pairs)
        if (pair->isVisibleTo(self) && pair->label() == label) return pair;
    return nullptr;
}

// An empty string means that no such row is shown; a row whose value is missing returns the
// missing text instead.
QString MobGraphSheet::detailValue(const QString& label) const {
    const PairRow* pair = shownPair(label);
    return pair ? pair->shownValue() : QString();
}

// Gives the label and value widgets of a shown row, or two null pointers if there is none. They
// remain owned by the row.
std::pair<QLabel*, QLabel*> MobGraphSheet::detailLabels(const QString& label) const {
    const PairRow* pair = shownPair(label);
    if (!pair) return {nullptr, nullptr};
    return {pair->labelPart(), pair->value()};
}

void MobGraphSheet::showInspection() {
    const bool descriptors = model_.showsDescriptors();
    const bool peers = model_.showsPeers();
    // Both tables are refilled even when their section is about to be hidden, so they hold the
    // model's current rows once it appears again.
    descriptors_->setInputs(model_.descriptorsTable());
    peers_->setInputs(model_.peersTable());
    descriptorsSection_->setVisible(descriptors);
    peersSection_->setVisible(peers);
    // Beside an inspected mob's tables the hops keep to a modest height.
    hopsFrame_->setMaximumHeight(descriptors || peers ? 160 : QWIDGETSIZE_MAX);
}

// wasBusy is the state before the latest inputs, since the model already holds the new one. Only
// the step from busy to idle restores colours and focus; the constructor passes false and so just
// sets the idle state.
void MobGraphSheet::showBusy(bool wasBusy) {
    const bool busy = model_.isBusy();
    busyLabel_->setText(SheetText::oneLine(text(model_.busyText()), 512));
    // The header stays usable: "Done" closes the sheet and cancels the job.
    body_->setEnabled(!busy);
    overlay_->setVisible(busy);
    if (busy) {
        // The body may have moved or changed size while the overlay was hidden, so its place is
        // worked out again before it covers the page.
        overlay_->setGeometry(bodyRect());
        overlay_->raise();
        return;
    }
    // What was made while the page was disabled took the disabled colours.
    if (wasBusy) applyLook();
    // The body has been enabled again above, which has to come first because a disabled widget
    // can't take the focus. The widget must also still be visible: the new inputs may have hidden
    // its section.
    if (wasBusy && focusBeforeBusy_ && focusBeforeBusy_->isVisible() && focusBeforeBusy_->isEnabled()) {
        focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
        focusBeforeBusy_ = nullptr;
    }
}

void MobGraphSheet::keyPressEvent(QKeyEvent* event) {
    ViewModel::Key key = ViewModel::Key::other;
    // Return, Enter and Escape count only when pressed plainly. The keypad's Enter carries the
    // keypad modifier, so that one is let through; Shift+Return reaches the model as other.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Return:
                key = ViewModel::Key::returnKey;
                break;
            case Qt::Key_Enter:
                key = ViewModel::Key::enter;
                break;
            case Qt::Key_Escape:
                key = ViewModel::Key::escape;
                break;
            default:
                break;
        }
    }
    // The model sees every key that arrives here, other included, and says whether it used it. An
    // unused one goes to the base class, which lets it travel on to the parent.
    if (model_.pressKey(key)) {
        event->accept();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void MobGraphSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Done even while the overlay is hidden; it costs little and keeps the overlay in place
    // through a resize during a job.
    overlay_->setGeometry(bodyRect());
}

void MobGraphSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours set in applyLook were computed from the old palette, so they don't follow a new
    // one by themselves.
    if (event->type() == QEvent::PaletteChange) applyLook();
}

void MobGraphSheet::applyLook() {
    // Labels and hints take the palette's secondary text, as the window's
    // own do: a fainter colour would not read on the panel's fill.
    const QColor secondary = SheetColours::secondary(palette());
    SheetColours::setTextColour(summary_, secondary);
    SheetColours::setTextColour(timingText_, secondary);
    SheetColours::setTextColour(clips_, secondary);
    SheetColours::setTextColour(gaps_, secondary);
    SheetColours::setTextColour(hint_, secondary);
    SheetColours::setTextColour(digMessage_, secondary);
    SheetColours::setTextColour(busyLabel_, secondary);
    SheetColours::setTextColour(digTitle_, secondary);
    for (QLabel* title : sectionTitles_) SheetColours::setTextColour(title, secondary);
    for (QToolButton* button : linkButtons_) SheetColours::setTextColour(button, SheetColours::accent(palette()));
    for (PairRow* pair : firstLine_) pair->applyLook();
    for (PairRow* pair : {pathPair_, materialPair_, filePair_, notesPair_}) pair->applyLook();
    // Chips and arrows keep the colours they were made with, and showChain would leave them alone
    // as long as the nodes are equal. Forgetting the shown nodes makes it build them again in the
    // current colours.
    shownChain_.clear();
    if (model_.kind()) showChain();
}

}  // namespace tovrin
