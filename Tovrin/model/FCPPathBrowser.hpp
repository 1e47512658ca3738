/*
 * Adapts the model's xmeml browsing state to the interface the panes use. It stores nothing but
 * the model pointer: queries read the model's current state and navigation goes straight to it, so
 * there is no second browse path or selection to keep in step.
 */
#pragma once

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/PathBrowser.hpp"

namespace tovrin {

// The xmeml browse model of a `DocumentModel` as the path-browser panes see
// it. Its property table is read-only, every value typed "string".
class FCPPathBrowser : public PathBrowserSource {
public:
    explicit FCPPathBrowser(DocumentModel* model) : model_(model) {}

    DocumentModel* model() const override { return model_; }
    // A bare address without ownership: holding it does not keep the document alive.
    const void* document() const override { return model_->fcpDocument().get(); }
    const std::string& browsePath() const override { return model_->fcpBrowsePath(); }
    const std::optional<std::string>& selectionPath() const override { return model_->fcpSelectionPath(); }
    const PathBrowserTexts& texts() const override;

    std::shared_ptr<const PathLevel> level() const override;
    std::vector<PathCrumb> breadcrumbs() const override { return model_->fcpBreadcrumbs(); }
    PathSelectionDetails selectionDetails() const override;

    void setSelectionPath(const std::optional<std::string>& path) override { model_->setFcpSelectionPath(path); }
    bool canOpenSelection() const override { return model_->fcpCanOpenSelection(); }
    void openPath(const std::string& path) override { model_->fcpOpenPath(path); }
    void goUp() override { model_->fcpGoUp(); }
    void goToBreadcrumb(int index) override { model_->fcpGoToBreadcrumb(index); }

private:
    // Not owned, and used without a null check, so the model must outlive this object.
    DocumentModel* model_;
};

}  // namespace tovrin
