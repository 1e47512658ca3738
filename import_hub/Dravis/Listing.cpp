/*
 * Answers questions about a document by branching on its format and asking the toolkit or reader
 * that owns it, then returning the hub's own choice types. An id obtained from listCompositions is
 * what the other functions take back. Track listing reports progress in two ways: the AVB and AAF
 * helpers are given the reporting object, while xmeml, OTIO and EDL run inside listReported.
 * Failures of the AVB, AAF and xmeml toolkits become trackListFailed, but a cancel stays a cancel.
 */
#include "import_hub/Dravis/Listing.hpp"

#include "edl/EDLDravis.hpp"
#include "import_hub/Dravis/AvidTimelines.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "import_hub/DravisModelMapping.hpp"
#include "import_hub/otio/OTIODocument.hpp"
#include "platform/Unicode.hpp"
#include "xmeml/FCPDravis.hpp"
#include "xmeml/FCPError.hpp"

namespace tovrin::hub::Dravis {

using support::Reporting;

std::vector<CompositionChoice> listCompositions(const Document& document) {
    switch (document.format()) {
        case Format::avb:
            return support::avbCompositions(*document.avb());
        case Format::aaf:
            return support::aafCompositions(*document.aaf());
        case Format::fcpxml: {
            std::vector<CompositionChoice> choices;
            for (auto& choice : xmeml::FCPDravis::compositions(*document.fcp())) {
                choices.push_back({std::move(choice.id), std::move(choice.name)});
            }
            return choices;
        }
        case Format::otio:
            return OTIODocument::listCompositions(*document.otio());
        case Format::edl: {
            const auto& title = document.edl()->title;
            // A missing title and one that trims to nothing both end up as "EDL", so the choice
            // has a visible name.
            std::string name = title ? platform::trimWhitespace(*title) : std::string();
            if (name.empty()) name = "EDL";
            return {{edl::EDLDravis::compositionID(), std::move(name)}};
        }
    }
    return {};
}

namespace {

// The hub's own "Listing tracks" around a toolkit that reports nothing.
template <class List>
std::vector<TrackChoice> listReported(const Reporting& reporting, List&& list) {
    // Testing before the first report means a listing that is already cancelled reports nothing.
    // The second test discards the choices if a cancel came while list() ran, and an error from
    // list() leaves the stage at 0/1.
    reporting.testCancel();
    reporting.report("Listing tracks", 0, 1);
    std::vector<TrackChoice> choices = list();
    reporting.testCancel();
    reporting.report("Listing tracks", 1, 1);
    return choices;
}

}  // namespace

std::vector<TrackChoice> listTracks(const Document& document, std::string_view compositionID,
                                    const std::shared_ptr<ProgressReporter>& reporter) {
    switch (document.format()) {
        case Format::avb: {
            // The id is checked before anything is reported, and its error is raised outside the
            // try below, so it reaches the caller as compositionNotFound.
            const std::uint32_t composition = support::requireAVBCompositionID(compositionID);
            const Reporting reporting(reporter);
            return support::mapToolkitCancel([&] {
                try {
                    return support::avbTracks(*document.avb(), composition, reporting);
                } catch (const avb::AVBError& error) {
                    // Rethrown as it is so that mapToolkitCancel, which encloses this try, can
                    // turn it into Error::cancelled(). Wrapping it here would show the user's own
                    // cancel as a failed listing.
                    if (error.errorCase() == avb::AVBError::Case::cancelled) throw;
                    throw Error::trackListFailed(error.what());
                }
            });
        }
        case Format::aaf: {
            const Reporting reporting(reporter);
            return support::mapToolkitCancel([&] {
                try {
                    return support::aafTracks(*document.aaf(), compositionID, reporting);
                } catch (const aaf::AAFError& error) {
                    // As for AVB, a cancel has to leave this handler unchanged for the enclosing
                    // mapToolkitCancel to convert it.
                    if (error.errorCase() == aaf::AAFError::Case::cancelled) throw;
                    throw Error::trackListFailed(error.what());
                }
            });
        }
        case Format::fcpxml: {
            const Reporting reporting(reporter);
            return listReported(reporting, [&] {
                std::vector<TrackChoice> choices;
                // The choices are copied field by field into the hub's type inside the try, so an
                // FCPError at any point of the listing becomes trackListFailed and no partial list
                // is returned.
                try {
                    for (auto& choice : xmeml::FCPDravis::trackList(*document.fcp(), compositionID)) {
                        choices.push_back(
                            {choice.index, std::move(choice.name), std::move(choice.kind), choice.segmentCount});
                    }
                } catch (const xmeml::FCPError& error) {
                    throw Error::trackListFailed(error.what());
                }
                return choices;
            });
        }
        case Format::otio: {
            const Reporting reporting(reporter);
            return listReported(reporting, [&] { return OTIODocument::listTracks(*document.otio(), compositionID); });
        }
        case Format::edl: {
            // An empty id passes this check as well as "edl", so the timeline below is built with
            // the fixed compositionID() and not with the caller's text.
            support::requireEDLCompositionID(compositionID);
            const Reporting reporting(reporter);
            return listReported(reporting, [&] {
                const edl::EDLDocument& edlDocument = *document.edl();
                // The mapped track, gaps included, is what a load gives.
                const DravisModel::Timeline timeline = DravisModel::initFromEDL(edl::EDLDravis::timeline(
                    edlDocument, support::edlFrameRate(edlDocument), edl::EDLDravis::compositionID()));
                // An EDL offers exactly one track. Its count is that of the mapped segments, so
                // three clips and one gap count as 4, and clampedCount brings the 64-bit size into
                // the range of the choice's field.
                return std::vector<TrackChoice>{
                    {timeline.track.index, timeline.track.name, timeline.track.kind,
                     support::clampedCount(static_cast<std::int64_t>(timeline.track.segments.size()))}};
            });
        }
    }
    return {};
}

// Both names give the same answer, since this one only forwards.
SubCapInfo getSubCapInfo(const Document& document, std::string_view compositionID) {
    return countSubCaps(document, compositionID);
}

SubCapInfo countSubCaps(const Document& document, std::string_view compositionID) {
    switch (document.format()) {
        case Format::avb: {
            const auto composition = support::readAVBCompositionID(compositionID);
            // An id that does not read as a number counts as 0 here, whereas listTracks throws for
            // the same id.
            if (!composition) return {0};
            try {
                return {support::avbSubCapCount(*document.avb(), *composition)};
            } catch (const avb::AVBError&) {
                return {0};
            }
        }
        case Format::aaf:
            return {support::aafSubCapCount(*document.aaf(), compositionID)};
        case Format::fcpxml:
        case Format::otio:
        case Format::edl:
            return {0};
    }
    return {0};
}

std::optional<OTIOClassification> classifyOTIO(const Document& document) {
    // The null test on otio() doubles as the test of the document's kind.
    if (const OTIODocument* otio = document.otio()) return OTIODocument::classify(*otio);
    return std::nullopt;
}

std::vector<OTIOMarkerSourceChoice> otioMarkerSources(const Document& document, std::string_view compositionID,
                                                      int selectedTrackIndex) {
    const OTIODocument* otio = document.otio();
    if (!otio) throw Error::trackListFailed("otioMarkerSources requires an OTIO document");
    return OTIODocument::listMarkerSources(*otio, compositionID, selectedTrackIndex);
}

}  // namespace tovrin::hub::Dravis
