/*
 * Serves the path-browser panes from the model. The level is looked up from the document and
 * browse path on each call, and the details join the examined path's title and subtitle to a table
 * of its properties.
 */
#include "Tovrin/model/FCPPathBrowser.hpp"

#include "Tovrin/model/FCPBrowse.hpp"

namespace tovrin {

const PathBrowserTexts& FCPPathBrowser::texts() const {
    static const PathBrowserTexts texts{
        QStringLiteral("No FCP XML open"), QStringLiteral("Open or drop an FCP7 / Premiere xmeml file."),
        QStringLiteral("Nothing selected"), QStringLiteral("Select a sequence, track, clip, or marker.")};
    return texts;
}

std::shared_ptr<const PathLevel> FCPPathBrowser::level() const {
    return FCPBrowse::level(model_->fcpDocument(), model_->fcpBrowsePath());
}

PathSelectionDetails FCPPathBrowser::selectionDetails() const {
    PathSelectionDetails details{
        model_->fcpExaminedPath(), model_->fcpSelectionTitle(), model_->fcpSelectionSubtitle(), std::nullopt, {}, {}};
    auto pairs = model_->fcpPropertyRows();
    // No row, whatever the reason, is the placeholder.
    if (pairs.empty()) return details;
    details.rows.emplace();
    details.rows->reserve(pairs.size());
    // The pairs are local to this call, so their strings can be moved out instead of copied.
    for (auto& [key, value] : pairs) details.rows->push_back({std::move(key), "string", std::move(value), false, 0});
    return details;
}

}  // namespace tovrin
