/*
 * Exports one composition by handing it to the exporter for the document's kind. The AVB and AAF
 * helpers receive the reporting object, while xmeml is first flattened to a timeline and then
 * exported without it. The toolkit work runs inside mapToolkitCancel, between the hub's own first
 * and last progress reports.
 */
#include "import_hub/Dravis/ExportOTIO.hpp"

#include "import_hub/Dravis/AvidTimelines.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPOTIOExport.hpp"

namespace tovrin::hub::Dravis {

DravisModel::OTIOResult exportOTIO(const Document& document, std::string_view compositionID, const Options& options,
                                   const std::shared_ptr<ProgressReporter>& reporter) {
    const support::Reporting reporting(reporter);
    reporting.report("Loading timeline", 0, 2);
    reporting.testCancel();

    DravisModel::OTIOResult result = support::mapToolkitCancel([&]() -> DravisModel::OTIOResult {
        switch (document.format()) {
            case Format::avb: {
                const std::uint32_t composition = support::requireAVBCompositionID(compositionID);
                return support::avbExport(*document.avb(), composition, options, reporting);
            }
            case Format::aaf:
                return support::aafExport(*document.aaf(), compositionID, options, reporting);
            case Format::fcpxml: {
                const xmeml::FCPDravis::Options fcpOptions{options.selectedTrackIndex, options.includeSequenceMarkers,
                                                           options.includeClipMarkers};
                return xmeml::FCPOTIOExport::exportTimeline(
                    xmeml::FCPDravis::timeline(*document.fcp(), compositionID, fcpOptions));
            }
            // These kinds leave the switch for the throw below, after "Loading timeline" has
            // already been reported.
            case Format::otio:
            case Format::edl:
                break;
        }
        throw Error::unsupportedFile();
    });

    // A cancel that arrives during the xmeml export is noticed here; the finished result is then
    // dropped and the last stage is not reported.
    reporting.testCancel();
    reporting.report("Writing OTIO", 2, 2);
    return result;
}

}  // namespace tovrin::hub::Dravis
