#pragma once

#include <QObject>
#include <QPointer>

#include "Tovrin/model/AboutSource.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DravisExportSheetViewModel.hpp"

class QWidget;

namespace tovrin {

class AVBAboutView;
class DravisExportSheet;

// The export sheet over the window, shown while the model's
// `showDravisExport` is true (whoever sets it) and given the model's export
// values afresh at every change while it is shown. Its choices go straight to
// the model: a new composition also reloads the tracks, and "Export…" runs the
// export of the kind the sheet was prepared for.
class ExportSheetHost : public QObject {
    Q_OBJECT
public:
    ExportSheetHost(DocumentModel* model, QWidget* window);

    DravisExportSheet* sheet() const { return sheet_; }
    // The sheet's values as the model holds them now.
    DravisExportSheetViewModel::Inputs inputs();

private:
    void sync();

    QPointer<DocumentModel> model_;
    DravisExportSheet* sheet_;
};

// The About sheet over the window, shown while the model's `showAbout` is
// true; "Done" and Escape set it back to false.
class AboutSheetHost : public QObject {
    Q_OBJECT
public:
    AboutSheetHost(DocumentModel* model, AboutSource source, QWidget* window);

    AVBAboutView* view() const { return view_; }

private:
    void sync();

    QPointer<DocumentModel> model_;
    AVBAboutView* view_;
};

}  // namespace tovrin
