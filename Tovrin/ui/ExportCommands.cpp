/*
 * Offers four export actions that pass their trigger on to the document model and follows the
 * model to enable or disable them. The constructor makes and connects the actions; refresh then
 * runs once and again on each changed signal, and addTo puts the same actions into a submenu. The
 * model is held by a QPointer, so once it is destroyed a trigger or a refresh does nothing.
 */
#include "Tovrin/ui/ExportCommands.hpp"

#include <QAction>
#include <QMenu>

#include "Tovrin/ui/PaneMenus.hpp"

namespace tovrin {

namespace {

QAction* makeAction(QObject* parent, const QString& title, const char* name) {
    auto* action = new QAction(title, parent);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

}  // namespace

ExportCommands::ExportCommands(DocumentModel* model, QObject* parent) : QObject(parent), model_(model) {
    otioAvid_ = makeAction(this, ExportItemTitles::otioAvid(), "menu.export.otioAvid");
    otioDravis_ = makeAction(this, ExportItemTitles::otioDravis(), "menu.export.otioDravis");
    markersTXT_ = makeAction(this, ExportItemTitles::markersTXT(), "menu.export.markersTXT");
    markersXML_ = makeAction(this, ExportItemTitles::markersXML(), "menu.export.markersXML");
    connect(otioAvid_, &QAction::triggered, this, [this] {
        if (model_) model_->exportAvidOTIO();
    });
    connect(otioDravis_, &QAction::triggered, this, [this] {
        if (model_) model_->exportDravisOTIO();
    });
    connect(markersTXT_, &QAction::triggered, this, [this] {
        // The flag alone tells the two marker exports apart: false for the TXT item, true for the
        // XML one.
        if (model_) model_->exportMarkers(false);
    });
    connect(markersXML_, &QAction::triggered, this, [this] {
        if (model_) model_->exportMarkers(true);
    });
    connect(model, &DocumentModel::changed, this, &ExportCommands::refresh);
    // Sets the first states, since an action starts out enabled and changed may not fire for a
    // while.
    refresh();
}

QMenu* ExportCommands::addTo(QMenu* file) {
    QMenu* menu = file->addMenu(QStringLiteral("Export"));
    menu->setObjectName("menu.export");
    // The menu does not take ownership: the actions stay children of this object and go when it
    // goes.
    menu->addAction(otioAvid_);
    menu->addAction(otioDravis_);
    menu->addSeparator();
    menu->addAction(markersTXT_);
    menu->addAction(markersXML_);
    return menu;
}

void ExportCommands::refresh() {
    if (!model_) return;
    otioAvid_->setEnabled(model_->isCompositionSelected());
    otioDravis_->setEnabled(model_->canExportDravisOTIO());
    markersTXT_->setEnabled(model_->canExportMarkers());
    markersXML_->setEnabled(model_->canExportMarkers());
}

}  // namespace tovrin
