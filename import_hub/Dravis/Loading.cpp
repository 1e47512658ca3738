/*
 * Loads a track as the shared timeline, or an OTIO document as a project. loadTimeline and
 * loadResult first ask for the OTIO document: if there is none they go through
 * loadToolkitTimeline, otherwise through loadOTIO. The toolkit path resolves the id, flattens the
 * track and maps it, with cancel tests between the steps. The two OTIO loads share loadOTIO and
 * differ only in the callable they pass for a project.
 */
#include "import_hub/Dravis/Loading.hpp"

#include "edl/EDLDravis.hpp"
#include "import_hub/Dravis/AvidTimelines.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "import_hub/DravisModelMapping.hpp"
#include "import_hub/otio/OTIODocument.hpp"
#include "xmeml/FCPDravis.hpp"

namespace tovrin::hub::Dravis {

using support::Reporting;

DravisModel::Timeline loadToolkitTimeline(const Document& document, std::string_view compositionID,
                                          const Options& options, const std::shared_ptr<ProgressReporter>& reporter) {
    // Refused before the first report, so a caller with an OTIO document sees no progress stage at
    // all.
    if (document.format() == Format::otio) throw Error::unsupportedFile();
    const Reporting reporting(reporter);
    reporting.report("Resolving composition", 0, 4);
    reporting.testCancel();

    return support::mapToolkitCancel([&] {
        // The hub's last steps, after a toolkit that ran to its end.
        const auto finish = [&](auto&& map) {
            // A cancel that came while the toolkit was flattening is caught here, before the 4/4
            // report and the mapping. The xmeml and EDL mapping runs only after both.
            reporting.testCancel();
            reporting.report("Mapping timeline", 4, 4);
            return map();
        };
        switch (document.format()) {
            case Format::avb: {
                // Read after the first report and cancel test: a load already cancelled throws
                // cancelled even if its id is bad, and a bad id stops the stages at 0/4.
                const std::uint32_t composition = support::requireAVBCompositionID(compositionID);
                reporting.report("Flattening track", 1, 4);
                DravisModel::Timeline timeline = support::avbTimeline(*document.avb(), composition, options, reporting);
                // The AVB helper already returns the shared model, so there is nothing left to
                // map. Both lambdas return by value, so the timeline is moved out and no reference
                // to this local escapes.
                return finish([&] { return std::move(timeline); });
            }
            case Format::aaf: {
                reporting.report("Flattening track", 1, 4);
                DravisModel::Timeline timeline =
                    support::aafTimeline(*document.aaf(), compositionID, options, reporting);
                return finish([&] { return std::move(timeline); });
            }
            case Format::fcpxml: {
                reporting.report("Flattening track", 1, 4);
                const xmeml::FCPDravis::Options fcpOptions{options.selectedTrackIndex, options.includeSequenceMarkers,
                                                           options.includeClipMarkers};
                const auto twin = xmeml::FCPDravis::timeline(*document.fcp(), compositionID, fcpOptions);
                return finish([&] { return DravisModel::initFromFCP(twin); });
            }
            case Format::edl: {
                support::requireEDLCompositionID(compositionID);
                reporting.report("Flattening track", 1, 4);
                const edl::EDLDocument& edlDocument = *document.edl();
                // None of the options is passed on here, so the selected track index and the
                // marker switches have no effect on an EDL.
                const auto twin = edl::EDLDravis::timeline(edlDocument, support::edlFrameRate(edlDocument),
                                                           edl::EDLDravis::compositionID());
                return finish([&] { return DravisModel::initFromEDL(twin); });
            }
            case Format::otio:
                break;
        }
        throw Error::unsupportedFile();
    });
}

namespace {

// The OTIO reader's side of both loads: the timeline, or, with
// `openAsProject`, the classification for a payload.
template <class Project>
LoadResult loadOTIO(const OTIODocument& document, std::string_view compositionID, const Options& options,
                    const Reporting& reporting, Project&& project) {
    reporting.testCancel();
    reporting.report("Loading OTIO", 0, 1);
    // No timeline is built in this branch and compositionID is not used. The project callable runs
    // after the 1/1 report and must return a LoadResult or throw.
    if (options.openAsProject) {
        OTIOClassification classification = OTIODocument::classify(document);
        reporting.testCancel();
        reporting.report("Loading OTIO", 1, 1);
        return project(std::move(classification));
    }
    DravisModel::Timeline timeline = OTIODocument::buildTimeline(document, compositionID, options);
    reporting.testCancel();
    reporting.report("Loading OTIO", 1, 1);
    return LoadResult::timeline(std::move(timeline));
}

}  // namespace

DravisModel::Timeline loadTimeline(const Document& document, std::string_view compositionID, const Options& options,
                                   const std::shared_ptr<ProgressReporter>& reporter) {
    const OTIODocument* otio = document.otio();
    if (!otio) return loadToolkitTimeline(document, compositionID, options, reporter);
    const Reporting reporting(reporter);
    // The return type is spelled out because a body that only throws would deduce void, which
    // loadOTIO cannot return as a LoadResult. Since the project case always throws, the result
    // below holds a timeline and timelineValue() is not null.
    LoadResult result = loadOTIO(*otio, compositionID, options, reporting, [](OTIOClassification) -> LoadResult {
        throw Error::otioProjectLoadRequiresPayload();
    });
    return std::move(*result.timelineValue());
}

LoadResult loadResult(const Document& document, std::string_view compositionID, const Options& options,
                      const std::shared_ptr<ProgressReporter>& reporter) {
    const OTIODocument* otio = document.otio();
    if (!otio) return LoadResult::timeline(loadToolkitTimeline(document, compositionID, options, reporter));
    const Reporting reporting(reporter);
    return loadOTIO(*otio, compositionID, options, reporting, [&](OTIOClassification classification) {
        // The payload carries the document's raw data and file URL beside the classification, so
        // it describes the whole document and not the requested composition.
        return LoadResult::project(OTIOProjectPayload{std::move(classification), otio->rawData(), otio->fileURL()});
    });
}

}  // namespace tovrin::hub::Dravis
