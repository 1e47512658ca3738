#pragma once

#include <QDialog>
#include <QPointer>

class QStackedWidget;

namespace tovrin {

class DocumentModel;
class MobGraphLoadingSheet;
class MobGraphSheet;

// The mob-graph sheet: one window-modal dialog over the main window that is
// shown while the model's `showMobGraph` is true. It shows the loading page
// until a result is there, then the page of the result's kind (the AAF page
// when both results are set). Done, Cancel, Escape and the window's close
// button cancel the mob graph; a jump closes it first. However it goes away,
// the dismissal handler runs and `showMobGraph` is written false.
class MobGraphDialog : public QDialog {
    Q_OBJECT
public:
    explicit MobGraphDialog(DocumentModel* model, QWidget* parent);

    QStackedWidget* pages() const { return pages_; }
    MobGraphLoadingSheet* loadingPage() const { return loading_; }
    MobGraphSheet* avbPage() const { return avb_; }
    MobGraphSheet* aafPage() const { return aaf_; }
    QWidget* shownPage() const;

    // Escape and the close button: what the page's Done (Cancel while
    // loading) does.
    void reject() override;

private:
    void apply();
    void showPage();
    void dismissed();

    QPointer<DocumentModel> model_;
    QStackedWidget* pages_;
    MobGraphLoadingSheet* loading_;
    MobGraphSheet* avb_;
    MobGraphSheet* aaf_;
    // A mob-graph field changed since the sheet last followed the model.
    bool stale_ = true;
    bool sized_ = false;
    // Where the keyboard was when the sheet opened; it goes back there.
    QPointer<QWidget> focusBefore_;
};

}  // namespace tovrin
