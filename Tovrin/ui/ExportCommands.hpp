#pragma once

#include <QObject>
#include <QPointer>

#include "Tovrin/model/DocumentModel.hpp"

class QAction;
class QMenu;

namespace tovrin {

// File → Export: the OTIO and marker exports of the open document, each
// enabled while it applies. The model chooses the road when an item is
// chosen: a bin with a composition selected exports it directly; any other
// document goes through the export sheet.
class ExportCommands : public QObject {
    Q_OBJECT
public:
    ExportCommands(DocumentModel* model, QObject* parent = nullptr);

    QAction* otioAvidAction() const { return otioAvid_; }
    QAction* otioDravisAction() const { return otioDravis_; }
    QAction* markersTXTAction() const { return markersTXT_; }
    QAction* markersXMLAction() const { return markersXML_; }

    // Adds the "Export" submenu, which is always enabled.
    QMenu* addTo(QMenu* file);

private:
    void refresh();

    QPointer<DocumentModel> model_;
    QAction* otioAvid_;
    QAction* otioDravis_;
    QAction* markersTXT_;
    QAction* markersXML_;
};

}  // namespace tovrin
