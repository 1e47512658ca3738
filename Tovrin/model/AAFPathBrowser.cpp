#include "Tovrin/model/AAFPathBrowser.hpp"

#include <limits>

#include "Tovrin/model/AAFBrowse.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "aaf/Ostrel.hpp"

namespace tovrin {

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
    if (level == AAFBrowse::rootPath && document && document->format() == aaf::AAFStoredFormat::klvMXF)
        details.placeholderDetail =
            QStringLiteral("Open Compositions to browse timelines, or Storage for the raw KLV header sets.");
    else if (level == AAFBrowse::compositionsPath)
        details.placeholderDetail = QStringLiteral("Select a composition to see its properties.");
    else if (level != AAFBrowse::rootPath)
        details.placeholderDetail = QStringLiteral("Select a row to see its properties.");
    return details;
}

void AAFPathBrowser::commitValue(const std::string& path, std::uint32_t tag, const std::string& text) {
    if (tag > std::numeric_limits<std::uint16_t>::max()) return;
    const auto pid = static_cast<std::uint16_t>(tag);
    if (const auto& document = model_->aafDocument()) {
        const aaf::AAFObject* object = document->findObject(path);
        const aaf::AAFProperty* property = object ? object->properties.find(pid) : nullptr;
        if (property && document->format() == aaf::AAFStoredFormat::klvMXF) {
            if (aaf::AAFTypedValues::propertyText(*document, *object, *property).editText == text) return;
        } else {
            const std::string* stored = property ? property->value.asUTF16String() : nullptr;
            if (stored && *stored == text) return;
        }
    }
    model_->aafSetProperty(path, pid, text);
}

}  // namespace tovrin
