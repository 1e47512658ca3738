/*
 * Turns the state of a DocumentModel into the short texts around its window, without changing the
 * model. The status line takes the first kind of document it finds, asking for XMEML, then AAF,
 * then a bin. Both titles start from titleName, so they differ only in how they mark unsaved
 * changes: one leaves the mark to Qt, the other writes it out.
 */
#include "Tovrin/model/DocumentSummary.hpp"

#include "Tovrin/model/DocumentModel.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "xmeml/FCPDocument.hpp"

namespace tovrin {

QString statusSummary(const DocumentModel& model) {
    const QString separator = QStringLiteral("  \u00B7  ");
    if (const auto& fcp = model.fcpDocument())
        return QStringLiteral("XMEML") + separator + QString::number(fcp->sequences().size()) + " seq";
    if (const auto& aaf = model.aafDocument()) {
        const QString kind = aaf->format() == aaf::AAFStoredFormat::klvMXF ? "MXF/KLV" : "AAF-SS";
        return kind + separator + QString::number(aaf->objects().size()) + " objs";
    }
    if (const auto& bin = model.document()) {
        const auto& header = bin->header();
        return QStringLiteral("root #") + QString::number(header.rootIndex) + separator +
               QString::number(header.numObjects) + " objs" + separator +
               (header.byteOrder == avb::AVBByteOrder::big ? "BE" : "LE");
    }
    return {};
}

namespace {

QString titleName(const DocumentModel& model) {
    if (!model.fileURL()) return QStringLiteral("Tovrin");
    return QString::fromStdString(model.fileURL()->stem().string());
}

}  // namespace

QString windowTitle(const DocumentModel& model) {
    // Qt reads a doubled mark as the text "[*]".
    QString name = titleName(model);
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // Added after the doubling so that this mark stays a placeholder: the name "cut[*]" becomes
    // "cut[*][*][*]".
    return name + QStringLiteral("[*]");
}

QString shownWindowTitle(const DocumentModel& model) {
    return titleName(model) + (model.hasUnsavedChanges() ? QStringLiteral("*") : QString());
}

}  // namespace tovrin
