#pragma once

#include <vector>

#include <QDialog>

#include "Tovrin/model/AVBAboutViewModel.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tovrin {

// The About sheet: the application's name, tagline and "Done" in a header
// bar over a scrolling column of cards. Its cards are built afresh at each
// presentation, every licence disclosure collapsed. Links open their
// constant addresses through the source's opener, the desktop's by default.
class AVBAboutView : public QDialog {
    Q_OBJECT
public:
    explicit AVBAboutView(Binding<bool> isPresented, AboutSource source = systemAboutSource(),
                          QWidget* parent = nullptr);

    const AVBAboutViewModel& viewModel() const { return model_; }
    QLabel* titleLabel() const { return title_; }
    QPushButton* doneButton() const { return done_; }
    // The cards' titles and link buttons, and the disclosures' toggles and
    // texts, in order, as last built.
    std::vector<QString> cardTitles() const;
    const std::vector<QPushButton*>& linkButtons() const { return links_; }
    const std::vector<QToolButton*>& disclosureToggles() const { return toggles_; }
    const std::vector<QLabel*>& disclosureTexts() const { return texts_; }
    // The value shown beside a row's label in a card, empty when none.
    QString rowValue(const QString& cardTitle, const QString& label) const;

public slots:
    // Closing by the window manager acts as "Done".
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildCards();
    QWidget* card(const AVBAboutViewModel::Card& card);

    AVBAboutViewModel model_;
    QLabel* title_;
    QLabel* tagline_;
    QPushButton* done_;
    QScrollArea* scroll_;
    std::vector<AVBAboutViewModel::Card> cards_;
    std::vector<QWidget*> cardWidgets_;
    std::vector<QPushButton*> links_;
    std::vector<QToolButton*> toggles_;
    std::vector<QLabel*> texts_;
};

}  // namespace tovrin
