// DocumentModel: the export sheet's state and every export of a composition,
// through the sheet or directly from a bin.
#include <algorithm>
#include <charconv>
#include <exception>
#include <system_error>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/ExportTexts.hpp"
#include "Tovrin/model/FCPBrowse.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFAvidMarkerExport.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "import_hub/Dravis/ExportOTIO.hpp"
#include "import_hub/Dravis/Listing.hpp"
#include "platform/FileIO.hpp"
#include "platform/Unicode.hpp"
#include "xmeml/FCPDocument.hpp"

namespace tovrin {

namespace fs = std::filesystem;
namespace Dravis = hub::Dravis;

// Fills the toolkit with the real OTIO exporter. performDravisExport calls whichever function
// services_.exports holds, so another can be put in its place; the marker exports and the Avid
// OTIO export call their exporters directly.
ExportToolkit ExportToolkit::toolkits() {
    ExportToolkit toolkit;
    toolkit.exportOTIO = [](const Dravis::Document& document, std::string_view compositionID,
                            const Dravis::Options& options) {
        return Dravis::exportOTIO(document, compositionID, options);
    };
    return toolkit;
}

namespace {

const QString dot = QStringLiteral(" \u00B7 ");

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Takes the bytes of what() as UTF-8, so a message with non-ASCII file names stays readable if it
// was written in that encoding.
QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A view without a copy: the string must outlive the span. The marker exports keep their rendered
// text in a local until saveExport has returned.
std::span<const std::uint8_t> bytesOf(const std::string& value) {
    return {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()};
}

// A decimal UInt32 and nothing else, as a bin's composition id reads.
std::optional<std::uint32_t> objectNumber(const std::string& id) {
    // "42" gives 42. The empty string, "42a" (characters left over), "-1" (no sign is accepted for
    // an unsigned type) and "4294967296" (one above the largest value) give nullopt. Leading zeros
    // pass, so "007" gives 7.
    std::uint32_t value = 0;
    const char* end = id.data() + id.size();
    auto [ptr, error] = std::from_chars(id.data(), end, value);
    if (id.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

// ---- What is open and selected

std::optional<Dravis::Document> DocumentModel::currentDravisDocument() const {
    // The first open document in the order bin, AAF, xmeml is the one exported. The sheet methods
    // call this anew each time instead of keeping a document of their own, so they follow whatever
    // is open at that moment.
    if (document_) return Dravis::Document(document_);
    if (aafDocument_) return Dravis::Document(aafDocument_);
    // The hub only reads an xmeml document; it takes it mutable for the
    // variant's sake alone.
    if (fcpDocument_) return Dravis::Document(std::const_pointer_cast<xmeml::FCPDocument>(fcpDocument_));
    return std::nullopt;
}

// With nothing open the answer is avb, a mere default: canExportDravisOTIO tells whether there is
// anything to export.
Dravis::Format DocumentModel::dravisExportFormat() const {
    const auto document = currentDravisDocument();
    return document ? document->format() : Dravis::Format::avb;
}

Dravis::Capabilities DocumentModel::dravisExportCapabilities() const {
    if (const auto document = currentDravisDocument()) return Dravis::getCapabilities(*document);
    // With nothing open only the track picker is reported as supported; the other fields keep the
    // defaults of Capabilities.
    Dravis::Capabilities none;
    none.supportsTrackPicker = true;
    return none;
}

// The selected row wins over the level being browsed. The result may be empty, which
// pickCompositionID treats like no preselection.
std::string DocumentModel::aafCurrentPath() const {
    return aafSelectionPath_ ? *aafSelectionPath_ : aafBrowsePath_;
}

// Gives a number only while a bin is open and the selected object is a CMPO. Callers rely on this:
// once they hold a number they dereference document_ without a further check.
std::optional<std::uint32_t> DocumentModel::selectedCompositionIndex() const {
    if (!document_ || !selection_) return std::nullopt;
    const auto* chunk = selection_->asChunk();
    if (!chunk) return std::nullopt;
    try {
        if (document_->chunk(chunk->index).classId.text() == "CMPO") return chunk->index;
    } catch (const std::exception&) {
        // An object that cannot be read is no composition.
    }
    return std::nullopt;
}

bool DocumentModel::isCompositionSelected() const {
    return selectedCompositionIndex().has_value();
}

bool DocumentModel::canExportDravisOTIO() const {
    return document_ || aafDocument_ || fcpDocument_;
}

// A bin needs a selected composition because its markers are exported directly, without the sheet.
// For an AAF the sheet offers the choice, so an open document is enough; an xmeml document alone
// never qualifies.
bool DocumentModel::canExportMarkers() const {
    return isCompositionSelected() || aafDocument_;
}

// ---- The export sheet

void DocumentModel::prepareDravisExport(ExportKind kind, const OptionalText& preselectedCompositionID) {
    Batch batch(*this);
    const auto document = currentDravisDocument();
    if (!document) {
        showToast(ToastKind::warning, QStringLiteral("Export"),
                  QStringLiteral("Open an AVB, AAF, or FCP XML file first"), 6.0);
        return;
    }
    // Both marker kinds need an AAF here; a bin's markers take the direct way through
    // exportAVBMarkers.
    if (kind != ExportKind::otioDravis && document->format() != Dravis::Format::aaf) {
        showToast(ToastKind::warning, QStringLiteral("Export"),
                  QStringLiteral("Avid marker export is available for AAF only"), 6.0);
        return;
    }
    auto compositions = Dravis::listCompositions(*document);
    // Passed as a copy because the local list is still needed below. An empty list is published
    // too, so choices from an earlier document do not linger even though the sheet stays as it
    // was.
    assign(dravisCompositions_, compositions, &DocumentModel::dravisCompositionsChanged);
    if (compositions.empty()) {
        showToast(ToastKind::warning, QStringLiteral("Export"), QStringLiteral("No compositions / sequences found"),
                  6.0);
        return;
    }
    assign(dravisExportKind_, kind, &DocumentModel::dravisExportKindChanged);
    // Must be set before refreshDravisTracks, which lists the tracks of the composition named by
    // this field.
    assign(dravisCompositionID_, pickCompositionID(preselectedCompositionID, compositions),
           &DocumentModel::dravisCompositionIDChanged);
    // Every opening starts from these: choices of an earlier sheet are not kept.
    assign(dravisIncludeSubCapAsMarkers_, false, &DocumentModel::dravisIncludeSubCapAsMarkersChanged);
    assign(dravisIncludeEventMarkers_, true, &DocumentModel::dravisIncludeEventMarkersChanged);
    assign(dravisIncludeSequenceMarkers_, true, &DocumentModel::dravisIncludeSequenceMarkersChanged);
    assign(dravisIncludeClipMarkers_, true, &DocumentModel::dravisIncludeClipMarkersChanged);
    refreshDravisTracks();
    assign(showDravisExport_, true, &DocumentModel::showDravisExportChanged);
}

// Tries an exact match, then the deepest composition containing the path, then the first in the
// list. With "/A" and "/A/B" listed, "/A/B/C" lies in both and picks "/A/B", of length 4 against
// 2; "/A/BC" picks "/A", since a "C" and not a "/" follows "/A/B" there.
std::string DocumentModel::pickCompositionID(const OptionalText& preselected, const CompositionChoices& compositions) {
    if (compositions.empty()) return {};
    const std::string& first = compositions.front().id;
    if (!preselected || preselected->empty()) return first;
    for (const auto& composition : compositions) {
        if (composition.id == *preselected) return composition.id;
    }
    // The preselected path lies inside the composition whose id followed by
    // "/" begins it; the deepest such composition wins.
    const std::string* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& composition : compositions) {
        const std::string& id = composition.id;
        // The size test comes first: it makes sure that a character exists at id.size() before
        // that position is read.
        if (preselected->size() <= id.size() || preselected->compare(0, id.size(), id) != 0 ||
            (*preselected)[id.size()] != '/')
            continue;
        const std::size_t length = platform::graphemeCount(id);
        // Strictly greater, so the earlier entry stays when two ids are equally long. The pointer
        // leads into the caller's list and is copied into the result on return.
        if (!best || length > bestLength) {
            best = &id;
            bestLength = length;
        }
    }
    return best ? *best : first;
}

// Lists the tracks of dravisCompositionID_ and chooses one of them anew, so a track picked for
// another composition is not carried over. Without a document, or when the listing throws, the
// tracks and the SubCap information are emptied so that the sheet does not show those of an
// earlier composition.
void DocumentModel::refreshDravisTracks() {
    Batch batch(*this);
    const auto document = currentDravisDocument();
    if (!document) {
        assign(dravisTracks_, TrackChoices(), &DocumentModel::dravisTracksChanged);
        assign(dravisSubCapInfo_, Dravis::SubCapInfo(), &DocumentModel::dravisSubCapInfoChanged);
        return;
    }
    TrackChoices tracks;
    try {
        tracks = Dravis::listTracks(*document, dravisCompositionID_);
    } catch (const std::exception& error) {
        assign(dravisTracks_, TrackChoices(), &DocumentModel::dravisTracksChanged);
        assign(dravisSubCapInfo_, Dravis::SubCapInfo(), &DocumentModel::dravisSubCapInfoChanged);
        showToast(ToastKind::error, QStringLiteral("Tracks"), describe(error), 5.0);
        return;
    }
    // The stored value is the track's own index, not its position in the list: with an audio track
    // of index 1 followed by a video track of index 3, the result is 3. Without a video track the
    // first one is taken, and without tracks 0.
    int index = 0;
    if (!tracks.empty()) {
        const auto video =
            std::find_if(tracks.begin(), tracks.end(), [](const Dravis::TrackChoice& t) { return t.kind == "Video"; });
        index = video != tracks.end() ? video->index : tracks.front().index;
    }
    // The list is moved away here, so the index had to be worked out before.
    assign(dravisTracks_, std::move(tracks), &DocumentModel::dravisTracksChanged);
    assign(dravisTrackIndex_, index, &DocumentModel::dravisTrackIndexChanged);
    assign(dravisSubCapInfo_, Dravis::getSubCapInfo(*document, dravisCompositionID_),
           &DocumentModel::dravisSubCapInfoChanged);
}

// The id goes first because refreshDravisTracks reads it from the field.
void DocumentModel::chooseDravisComposition(const std::string& compositionID) {
    Batch batch(*this);
    assign(dravisCompositionID_, compositionID, &DocumentModel::dravisCompositionIDChanged);
    refreshDravisTracks();
}

// Runs the kind that prepareDravisExport stored when the sheet was opened. There is no default
// case, which lets the compiler warn when a new kind is not handled here.
void DocumentModel::performPreparedExport() {
    switch (dravisExportKind_) {
        case ExportKind::otioDravis:
            performDravisExport();
            return;
        case ExportKind::markersTXT:
            exportAAFMarkers(false);
            return;
        case ExportKind::markersXML:
            exportAAFMarkers(true);
            return;
    }
}

// ---- Saving

std::function<void(const QString&)> DocumentModel::exportFailure(QString statusPrefix, QString title) {
    return [this, statusPrefix = std::move(statusPrefix), title = std::move(title)](const QString& description) {
        setStatus(statusPrefix + description);
        showToast(ToastKind::error, title, description, 5.0);
    };
}

// Nullopt means either that no target was chosen, which stays silent, or that writing failed,
// which has already gone through fail. Callers therefore just return. The path given back is the
// chosen one, whose file name may differ from the proposed name.
std::optional<fs::path> DocumentModel::saveExport(std::span<const std::uint8_t> bytes, const std::string& proposedName,
                                                  const QString& extension,
                                                  const std::function<void(const QString&)>& fail) {
    auto chosen = chooseSaveTarget(text(proposedName), extension);
    if (!chosen) return std::nullopt;
    try {
        platform::writeFileAtomically(*chosen, bytes);
    } catch (const std::exception& error) {
        fail(describe(error));
        return std::nullopt;
    }
    return chosen;
}

// A marker list without markers is no file worth writing: it is reported
// instead, before any panel.
bool DocumentModel::reportNoMarkers(const otio::AvidMarkerFiles::Context& context, const std::string& fallbackName) {
    // The test runs on the finished context, before saveExport. The fallback name is used only
    // when the context carries no composition name.
    if (!context.markers.empty()) return false;
    const QString text =
        QStringLiteral("No markers in ") +
        QString::fromStdString(context.compositionName.empty() ? fallbackName : context.compositionName);
    setStatus(text);
    showToast(ToastKind::warning, QStringLiteral("Export Markers"), text, 6.0);
    return true;
}

// ---- Through the sheet

void DocumentModel::performDravisExport() {
    Batch batch(*this);
    const auto document = currentDravisDocument();
    // The sheet closes before the work, so a failure is reported without it.
    assign(showDravisExport_, false, &DocumentModel::showDravisExportChanged);
    if (!document) return;

    const auto fail = exportFailure(QStringLiteral("OTIO export failed: "), QStringLiteral("OTIO Error"));
    // The arguments are positional and mostly booleans, so their order must follow the
    // constructor's; a swapped pair would still compile.
    const Dravis::Options options(dravisTrackIndex_, dravisIncludeSubCapAsMarkers_, dravisIncludeEventMarkers_,
                                  dravisIncludeSequenceMarkers_, dravisIncludeClipMarkers_,
                                  /*openAsProject=*/false, /*collapseAllMarkersOntoTargetTrack=*/true,
                                  /*includeSelectedTrackMarkers=*/true, /*includeSelectedTrackClipMarkers=*/true,
                                  /*includeOtherTrackMarkers=*/false);
    hub::DravisModel::OTIOResult result;
    try {
        result = services_.exports.exportOTIO(*document, dravisCompositionID_, options);
    } catch (const std::exception& error) {
        fail(describe(error));
        return;
    }
    const std::string name =
        ExportTexts::proposedFileName(exportBaseName(*document, dravisCompositionID_), fileURL_, "timeline", ".otio");
    const auto written = saveExport(result.json, name, QStringLiteral("otio"), fail);
    if (!written) return;
    setStatus(QStringLiteral("Exported OTIO ") + text(written->filename().string()));
    QString message = QStringLiteral("Dravis") + dot + text(ExportTexts::trackLabel(dravisTracks_, dravisTrackIndex_)) +
                      dot + QString::number(result.markerCount) + QStringLiteral(" markers") + dot +
                      text(ExportTexts::fpsFigure(result.fps)) + QStringLiteral(" fps");
    // Mentioned only when the option was on and the chosen composition had at least one SubCap, as
    // counted when its tracks were listed.
    if (dravisIncludeSubCapAsMarkers_ && dravisSubCapInfo_.count >= 1)
        message += dot + QStringLiteral("SubCap included");
    if (result.startTimecode) message += dot + QStringLiteral("TC ") + text(*result.startTimecode);
    showToast(ToastKind::success, QStringLiteral("OTIO saved"), message, 5.0);
}

// Only for AAF; the sheet closes even when none is open. Context and text are both made inside one
// try, so a failure in either is reported alike and nothing is written.
void DocumentModel::exportAAFMarkers(bool asXML) {
    Batch batch(*this);
    assign(showDravisExport_, false, &DocumentModel::showDravisExportChanged);
    if (!aafDocument_) return;

    const auto fail = exportFailure(QStringLiteral("Marker export failed: "), QStringLiteral("Markers Error"));
    aaf::AAFAvidMarkerExport::Context context;
    std::string rendered;
    try {
        // The track the user chose, as it is: the sheet already preferred a
        // picture track when it listed them.
        context = aaf::AAFAvidMarkerExport::makeContext(*aafDocument_, dravisCompositionID_, dravisTrackIndex_,
                                                        /*preferVideo=*/false);
        rendered = asXML ? aaf::AAFAvidMarkerExport::renderStreamItemsXML(context, services_.clock.now,
                                                                          services_.clock.zone, services_.clock.random)
                         : aaf::AAFAvidMarkerExport::renderAvidText(context);
    } catch (const std::exception& error) {
        fail(describe(error));
        return;
    }
    // The name comes from the list that prepareDravisExport stored. It serves as the proposed file
    // name and as the fallback in the report of missing markers.
    const std::string base = exportBaseName(Dravis::Document(aafDocument_), dravisCompositionID_);
    if (reportNoMarkers(context, base)) return;
    const std::string name =
        ExportTexts::proposedFileName(base, fileURL_, "timeline", asXML ? "_markers.xml" : "_markers.txt");
    const auto written =
        saveExport(bytesOf(rendered), name, asXML ? QStringLiteral("xml") : QStringLiteral("txt"), fail);
    if (!written) return;
    setStatus(QStringLiteral("Exported markers ") + text(written->filename().string()));
    showToast(
        ToastKind::success, QStringLiteral("Markers saved"),
        QString::number(context.markers.size()) + QStringLiteral(" markers") + dot + text(context.compositionName),
        5.0);
}

// ---- The menus' dispatch

void DocumentModel::exportDravisOTIO() {
    if (isCompositionSelected())
        exportDravisForAVBSelection();
    else if (fcpDocument_)
        exportDravisForFCPSelection();
    else if (aafDocument_)
        prepareDravisExport(ExportKind::otioDravis, aafCurrentPath());
    else
        prepareDravisExport(ExportKind::otioDravis, std::nullopt);
}

// Only a selected CMPO skips the sheet. Any other case goes to prepareDravisExport, which also
// does the refusing when no AAF is open.
void DocumentModel::exportMarkers(bool asXML) {
    if (isCompositionSelected())
        exportAVBMarkers(asXML);
    else
        prepareDravisExport(asXML ? ExportKind::markersXML : ExportKind::markersTXT, aafCurrentPath());
}

void DocumentModel::exportDravisForAVBSelection() {
    if (const auto n = selectedCompositionIndex()) {
        // Composition ids of a bin are decimal object numbers, so object 42 becomes "42" and meets
        // the exact match in pickCompositionID; objectNumber turns it back into a number when the
        // file is named.
        prepareDravisExport(ExportKind::otioDravis, std::to_string(*n));
        return;
    }
    showToast(ToastKind::warning, QStringLiteral("Export OTIO"), QStringLiteral("Select a CMPO"), 6.0);
}

void DocumentModel::exportDravisForFCPSelection() {
    // The path's first piece, decoded, is the sequence id: an id holding "%"
    // or "/" is escaped there.
    prepareDravisExport(ExportKind::otioDravis,
                        FCPBrowse::sequenceID(fcpSelectionPath_ ? *fcpSelectionPath_ : fcpBrowsePath_));
}

// ---- Directly from a bin

void DocumentModel::exportAvidOTIO() {
    Batch batch(*this);
    const auto n = selectedCompositionIndex();
    if (!n) {
        showToast(ToastKind::warning, QStringLiteral("Export OTIO (Avid)"), QStringLiteral("Select a CMPO"), 6.0);
        return;
    }
    const auto fail = exportFailure(QStringLiteral("Avid OTIO export failed: "), QStringLiteral("OTIO (Avid) Error"));
    avb::AVBOTIOExport::Result result;
    try {
        result = avb::AVBOTIOAvidExport::export_(*document_, *n, services_.clock.random);
    } catch (const std::exception& error) {
        fail(describe(error));
        return;
    }
    const std::string name =
        ExportTexts::proposedFileName(avbCompositionName(*document_, *n), fileURL_, "Composition", ".otio");
    const auto written = saveExport(result.json, name, QStringLiteral("otio"), fail);
    if (!written) return;
    setStatus(QStringLiteral("Exported Avid OTIO ") + text(written->filename().string()));
    showToast(ToastKind::success, QStringLiteral("OTIO (Avid) saved"),
              QStringLiteral("Avid") + dot + QString::number(result.trackCount) + QStringLiteral(" tracks") + dot +
                  QString::number(result.segmentCount) + QStringLiteral(" segs") + dot +
                  QString::number(result.markerCount) + QStringLiteral(" markers") + dot +
                  text(ExportTexts::fpsFigure(result.fps)) + QStringLiteral(" fps"),
              5.0);
}

// The bin's counterpart of exportAAFMarkers: the same steps, but the composition comes from the
// selection and no track is chosen. The clock and the random source come from services_, so the
// caller who supplies them controls the values that enter the file.
void DocumentModel::exportAVBMarkers(bool asXML) {
    Batch batch(*this);
    const auto n = selectedCompositionIndex();
    if (!n) {
        showToast(ToastKind::warning, QStringLiteral("Export Markers"), QStringLiteral("Select a CMPO"), 6.0);
        return;
    }
    const auto fail = exportFailure(QStringLiteral("Marker export failed: "), QStringLiteral("Markers Error"));
    avb::AVBAvidMarkerExport::Context context;
    std::string rendered;
    try {
        context = avb::AVBAvidMarkerExport::makeContext(*document_, *n, services_.clock.random);
        rendered = asXML ? avb::AVBAvidMarkerExport::renderStreamItemsXML(context, services_.clock.now,
                                                                          services_.clock.zone, services_.clock.random)
                         : avb::AVBAvidMarkerExport::renderAvidText(context);
    } catch (const std::exception& error) {
        fail(describe(error));
        return;
    }
    if (reportNoMarkers(context, avbCompositionName(*document_, *n))) return;
    const std::string name = ExportTexts::proposedFileName(avbCompositionName(*document_, *n), fileURL_, "Composition",
                                                           asXML ? "_markers.xml" : "_markers.txt");
    const auto written =
        saveExport(bytesOf(rendered), name, asXML ? QStringLiteral("xml") : QStringLiteral("txt"), fail);
    if (!written) return;
    setStatus(QStringLiteral("Exported markers ") + text(written->filename().string()));
    showToast(ToastKind::success, asXML ? QStringLiteral("StreamItems saved") : QStringLiteral("Avid TXT saved"),
              QString::number(context.markers.size()) + QStringLiteral(" markers") + dot +
                  QString::number(context.fps) + QStringLiteral(" fps"),
              5.0);
}

// ---- Default names

std::string DocumentModel::exportBaseName(const Dravis::Document& document, const std::string& compositionID) const {
    if (avb::Kelmar* bin = document.avb()) {
        if (const auto n = objectNumber(compositionID)) return avbCompositionName(*bin, *n);
        std::string stem = ExportTexts::fileStem(fileURL_);
        return stem.empty() ? "timeline" : stem;
    }
    for (const auto& composition : dravisCompositions_) {
        if (composition.id != compositionID || composition.name.empty()) continue;
        std::string name = composition.name;
        // A slash would split the file name into folders: "Reel/2" becomes "Reel-2".
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }
    std::string stem = ExportTexts::fileStem(fileURL_);
    return stem.empty() ? "timeline" : stem;
}

std::string DocumentModel::avbCompositionName(avb::Kelmar& bin, std::uint32_t index) const {
    return ExportTexts::avbCompositionName(bin, index, fileURL_);
}

}  // namespace tovrin
