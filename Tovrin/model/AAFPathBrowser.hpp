#pragma once

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathBrowser.hpp"

namespace tovrin {

// The AAF and MXF browse model of a `DocumentModel` as the path-browser
// panes see it. Text properties are edited in the table; everything else in
// it is read-only.
class AAFPathBrowser : public PathBrowserSource {
public:
    explicit AAFPathBrowser(DocumentModel* model) : model_(model) {}

    DocumentModel* model() const override { return model_; }
    const void* document() const override { return model_->aafDocument().get(); }
    const std::string& browsePath() const override { return model_->aafBrowsePath(); }
    const std::optional<std::string>& selectionPath() const override { return model_->aafSelectionPath(); }
    const PathBrowserTexts& texts() const override;

    std::shared_ptr<const PathLevel> level() const override { return model_->aafLevel(); }
    std::vector<PathCrumb> breadcrumbs() const override { return model_->aafBreadcrumbs(); }
    PathSelectionDetails selectionDetails() const override;

    void setSelectionPath(const std::optional<std::string>& path) override { model_->setAafSelectionPath(path); }
    bool canOpenSelection() const override { return model_->aafCanOpenSelection(); }
    void openPath(const std::string& path) override { model_->aafOpenPath(path); }
    void goUp() override { model_->aafGoUp(); }
    void goToBreadcrumb(int index) override { model_->aafGoToBreadcrumb(index); }
    // `tag` is the property's pid.
    PropertyEditOutcome commitValue(const std::string& path, std::uint32_t tag, const std::string& text) override;

private:
    DocumentModel* model_;
};

}  // namespace tovrin
