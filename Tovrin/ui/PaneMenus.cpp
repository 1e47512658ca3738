/*
 * Supplies the header menus of the properties panes: a base that fades its button in and out, and
 * four menus that pair titles with the callbacks given to their constructors. A fade runs on an
 * opacity effect that owns its animation. Both are made when a fade starts from rest and dropped
 * shortly after it ends, so fade_ is null while the button rests.
 */
#include "Tovrin/ui/PaneMenus.hpp"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

#include "Tovrin/ui/Chrome.hpp"

namespace tovrin {

namespace {

constexpr int fadeMilliseconds = 160;

const QString exportLabel = QStringLiteral("Export");

EllipsisMenuButton::Item separator() {
    return {};
}

}  // namespace

namespace ExportItemTitles {
QString otioAvid() {
    return QStringLiteral("OTIO (Avid)\u2026");
}
QString otioDravis() {
    return QStringLiteral("OTIO (Dravis)\u2026");
}
QString markersTXT() {
    return QStringLiteral("Markers as Avid TXT\u2026");
}
QString markersXML() {
    return QStringLiteral("Markers as StreamItems XML\u2026");
}
}  // namespace ExportItemTitles

PaneMenu::PaneMenu(const QString& helpText, const QString& accessibleName, QWidget* parent)
    : EllipsisMenuButton(helpText, accessibleName, parent) {}

// shown_ holds the state asked for, not what is on screen. It flips at once, so a repeated call
// during a fade returns early, while an opposite one turns the fade round. It starts true, so a
// first setShown(true) does nothing.
void PaneMenu::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    const int duration = Motion::scaled(fadeMilliseconds);
    if (duration == 0 || !window()->isVisible()) {
        if (fade_) fade_->stop();
        // Removing the effect deletes it along with the animation it owns, so fade_ has to be
        // cleared too.
        setGraphicsEffect(nullptr);
        fade_ = nullptr;
        setVisible(shown);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // A fade still under way keeps its effect and animation, so finished is connected once per
    // effect.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(shown ? 0.0 : 1.0);
        setGraphicsEffect(effect);
        fade_ = new QPropertyAnimation(effect, "opacity", effect);
        fade_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade_, &QPropertyAnimation::finished, this, [this] {
            if (!shown_) hide();
            // At rest the button is drawn without the effect, as sharp as any
            // other; the effect owns the animation that is finishing, so it
            // goes once that has returned.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // A new fade may have started between the last one's end and this queued call;
                    // it still needs the effect, and its own finish will remove it.
                    if (fade_ && fade_->state() == QAbstractAnimation::Running) return;
                    fade_ = nullptr;
                    setGraphicsEffect(nullptr);
                },
                Qt::QueuedConnection);
        });
    }
    // A fade that turns back starts from where the other one stood.
    fade_->stop();
    fade_->setDuration(duration);
    // A fade-out turned back at 0.4 runs from 0.4 to 1.0, again over the whole duration.
    fade_->setStartValue(effect->opacity());
    fade_->setEndValue(shown ? 1.0 : 0.0);
    // Shown before the fade starts: a new effect already stands at 0.0, so the button doesn't
    // flash up at full strength.
    if (shown) show();
    fade_->start();
}

AVBExportMenu::AVBExportMenu(Actions actions, QWidget* parent)
    : PaneMenu(QStringLiteral("Export OTIO or markers"), exportLabel, parent) {
    setObjectName("avb.properties.exportMenu");
    // Avid comes first here though Actions declares exportOTIODravis first; titles and callbacks
    // are paired by field name, so the two orders are independent.
    setItems({{ExportItemTitles::otioAvid(), std::move(actions.exportOTIOAvid)},
              {ExportItemTitles::otioDravis(), std::move(actions.exportOTIODravis)},
              separator(),
              {ExportItemTitles::markersTXT(), std::move(actions.exportMarkersTXT)},
              {ExportItemTitles::markersXML(), std::move(actions.exportMarkersStreamItems)}});
}

AAFExportMenu::AAFExportMenu(Actions actions, QWidget* parent)
    : PaneMenu(QStringLiteral("Export OTIO or markers"), exportLabel, parent) {
    setObjectName("aaf.properties.exportMenu");
    setItems({{ExportItemTitles::otioDravis(), std::move(actions.exportOTIODravis)},
              separator(),
              {ExportItemTitles::markersTXT(), std::move(actions.exportMarkersTXT)},
              {ExportItemTitles::markersXML(), std::move(actions.exportMarkersStreamItems)}});
}

FCPExportMenu::FCPExportMenu(std::function<void()> exportOTIODravis, QWidget* parent)
    : PaneMenu(QStringLiteral("Export OTIO"), exportLabel, parent) {
    setObjectName("fcp.properties.exportMenu");
    setItems({{ExportItemTitles::otioDravis(), std::move(exportOTIODravis)}});
}

AVBBINFActionMenu::AVBBINFActionMenu(std::function<void()> convertToABIN, QWidget* parent)
    : PaneMenu(QStringLiteral("Convert First Bin to Bin"), QStringLiteral("BINF actions"), parent) {
    setObjectName("avb.properties.binfMenu");
    setItems({{QStringLiteral("Convert BINF \u2192 ABIN"), std::move(convertToABIN)}});
}

}  // namespace tovrin
