#include "Tovrin/model/AAFPathBrowser.hpp"

#include <limits>
#include <map>
#include <string>

#include "Tovrin/model/AAFBrowse.hpp"
#include "aaf/AAFClassDisplayNames.hpp"
#include "aaf/AAFTypeTables.hpp"
#include "aaf/Ostrel.hpp"

namespace tovrin {

namespace {

// Whether the class of `row` is Package or one of its kinds, through at most
// as many parents as the table has classes.
bool isPackageClass(const aaf::AAFClassRow& row, std::uint16_t package) {
    const auto classes = aaf::AAFTypeTables::classes();
    std::uint16_t index = aaf::AAFTypeTables::rowOf(row);
    for (std::size_t step = 0; step <= classes.size() && index < classes.size(); ++step) {
        if (index == package) return true;
        index = classes[index].parent;
    }
    return false;
}

// What an MXF file holds where an AAF file keeps its compositions: its
// packages by class, in the order of the class table ("1 Material Package,
// 2 Source Packages"); empty when it has none.
std::string packagesText(const aaf::Ostrel& document) {
    const aaf::AAFClassRow* package = aaf::AAFTypeTables::classByName("Package");
    if (!package) return {};
    const std::uint16_t packageRow = aaf::AAFTypeTables::rowOf(*package);
    // The sets of one class share its label, so each label is looked up in
    // the class table once, not once a set.
    std::map<aaf::AAFAuid, std::size_t> labels;
    for (const auto& entry : document.objects()) ++labels[entry.second.classID];
    std::map<std::uint16_t, std::size_t> counts;
    for (const auto& [label, count] : labels) {
        const aaf::AAFClassRow* row = aaf::AAFTypeTables::classByUL(label);
        if (row && isPackageClass(*row, packageRow)) counts[aaf::AAFTypeTables::rowOf(*row)] += count;
    }
    std::string text;
    for (const auto& [row, count] : counts) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " +
                std::string(aaf::AAFClassDisplayNames::displayName(aaf::AAFTypeTables::classes()[row].name));
        if (count != 1) text += "s";
    }
    return text;
}

}  // namespace

const PathBrowserTexts& AAFPathBrowser::texts() const {
    static const PathBrowserTexts texts{
        QStringLiteral("No AAF open"), QStringLiteral("Open or drop an AAF / MXF file (detected by content)."),
        QStringLiteral("Nothing selected"),
        QStringLiteral("Open Compositions to browse timelines, or Storage for the raw CFB tree.")};
    return texts;
}

PathSelectionDetails AAFPathBrowser::selectionDetails() const {
    PathSelectionDetails details{model_->aafExaminedPath(),
                                 model_->aafSelectionTitle(),
                                 model_->aafSelectionSubtitle(),
                                 model_->aafPropertyRows(),
                                 {},
                                 {}};
    // The hint to open a folder holds only where the folders are.
    const std::string& level = model_->aafBrowsePath();
    // A folder's row selected: it is there, it has no properties of its own.
    if (details.path != level &&
        (details.path == AAFBrowse::compositionsPath || details.path == AAFBrowse::storagePath))
        details.placeholderTitle = QStringLiteral("No properties");
    const auto& document = model_->aafDocument();
    // An MXF file keeps no composition: the hint names the packages it holds.
    if (level == AAFBrowse::rootPath && document && document->format() == aaf::AAFStoredFormat::klvMXF) {
        const std::string packages = packagesText(*document);
        details.placeholderDetail =
            packages.empty() ? QStringLiteral("Open Storage for the KLV header sets; the file holds no package.")
                             : "Open Storage for the KLV header sets: " + QString::fromStdString(packages) + ".";
    } else if (level == AAFBrowse::compositionsPath)
        details.placeholderDetail = QStringLiteral("Select a composition to see its properties.");
    else if (level != AAFBrowse::rootPath)
        details.placeholderDetail = QStringLiteral("Select a row to see its properties.");
    return details;
}

PropertyEditOutcome AAFPathBrowser::commitValue(const std::string& path, std::uint32_t tag, const std::string& text) {
    if (tag > std::numeric_limits<std::uint16_t>::max()) return PropertyEditOutcome::unchanged();
    return model_->aafSetProperty(path, static_cast<std::uint16_t>(tag), text);
}

}  // namespace tovrin
