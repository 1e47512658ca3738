/*
 * Holds the open document, which is a bin, an AAF/MXF file or an xmeml file, together with the
 * browser's place in it, the banners and the state of the sheets. `openFile` picks a format by
 * signature; the open functions load first and, on success, replace the old document and reset the
 * state of all three formats. Browsing functions then change level, selection, slide direction and
 * focus token together. Views learn of all this through the signals named in `assign` and
 * `publish`, and `treeRevision_` tells them and the AAF cache that what they derived from the tree
 * is out of date.
 */
#include "Tovrin/model/DocumentModel.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include <QPointer>

#include "Tovrin/model/BinAccess.hpp"
#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/FCPBrowse.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/AAFPropertyNames.hpp"
#include "aaf/AAFTypedValues.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/Kelmar.hpp"
#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"
#include "xmeml/FCPDocument.hpp"
#include "xmeml/Prellow.hpp"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

QString fileNameOf(const fs::path& path) {
    return QString::fromStdString(path.filename().string());
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Adds an "s" for any count but one: "0 sequences", "1 sequence", "3 sequences".
QString plural(std::size_t count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word) + (count == 1 ? "" : "s");
}

const QString emDash = QStringLiteral(" \u2014 ");

// The name a refusal gives: the last component, also of a folder's path
// written with a trailing separator.
QString shownName(const fs::path& path) {
    // "/a/b/" has no file name of its own, so the name comes from its parent path "/a/b" and is
    // "b". For "/" both are empty, and the whole path is shown instead.
    const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
    return QString::fromStdString(name.empty() ? path.string() : name.string());
}

// Why a path is no file to open, told before any signature is read; none
// for a regular file whose first byte reads. Only regular files (a link to
// one included) are read: opening a FIFO or a device to read its signature
// could block or consume its data.
std::optional<QString> refusalBeforeReading(const fs::path& path) {
    const QString name = shownName(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // The type is tested before the error code because a missing path can set both, and it should
    // read as missing, not as unreadable.
    if (status.type() == fs::file_type::not_found) return QStringLiteral("No such file: ") + name;
    if (error) return QStringLiteral("Cannot read ") + name + ": " + QString::fromStdString(error.message());
    if (status.type() == fs::file_type::directory) return name + QStringLiteral(" is a folder");
    if (status.type() != fs::file_type::regular) return name + QStringLiteral(" is not a regular file");
    try {
        // One byte is enough to tell an empty file from one with content, and the same read shows
        // whether the file can be read at all.
        if (platform::readFilePrefix(path, 1).empty()) return name + QStringLiteral(" is empty");
    } catch (const platform::PlatformError& failure) {
        // A failure without a system error number has no system text to show, so the exception's
        // own words are used.
        const QString reason = failure.systemError() != 0
                                   ? QString::fromStdString(std::generic_category().message(failure.systemError()))
                                   : QString::fromUtf8(failure.what());
        return QStringLiteral("Cannot read ") + name + ": " + reason;
    }
    return std::nullopt;
}

// An xmeml root always has a row selected, as a bin's has: the row of the
// level the browser comes from when the root lists it, else the first. An
// empty root examines itself.
OptionalText rootRowSelection(const PathLevel& root, const OptionalText& cameFrom) {
    if (cameFrom && root.indexOf(*cameFrom)) return cameFrom;
    if (root.size() == 0) return std::string("/");
    return root.row(0).path;
}

}  // namespace

DocumentLoaders DocumentLoaders::toolkits() {
    DocumentLoaders loaders;
    loaders.isAVBFile = [](const fs::path& path) { return avb::Kelmar::isAVBFile(path); };
    loaders.loadAVB = [](const fs::path& path) { return BinDocument(avb::Kelmar::load(path)); };
    // The time, the zone and the random source come from the caller's clock, so the model's
    // services decide them and not this function.
    loaders.newBin = [](const ModelClock& clock) {
        return BinDocument(avb::Kelmar::newBin(avb::AVBByteOrder::little, clock.now, clock.zone, clock.random));
    };
    loaders.isAAFFile = [](const fs::path& path) { return aaf::Ostrel::isAAFFile(path); };
    loaders.isMXFFile = [](const fs::path& path) { return aaf::AAFKLV::isMXFFile(path); };
    loaders.loadAAF = [](const fs::path& path) { return AAFDocument(aaf::Ostrel::openURL(path)); };
    loaders.isXMEMLFile = [](const fs::path& path) { return xmeml::Prellow::isXMEMLFile(path); };
    loaders.loadXMEML = [](const fs::path& path) { return FCPDocumentRef(xmeml::Prellow::loadFile(path)); };
    return loaders;
}

// The cache is built from the member `services_`, because the parameter has been moved from by
// then. `services_` must therefore be initialised before `aafCache_`.
DocumentModel::DocumentModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      aafCache_(std::make_unique<AAFBrowse::CompositionCache>(services_.aafBrowse)) {}

DocumentModel::~DocumentModel() = default;

void DocumentModel::setStatus(const QString& text) {
    assign(statusMessage_, text, &DocumentModel::statusMessageChanged);
}

// Call this after any change to the tree or the open document. `BrowserLevelModel` has the
// revision in its key, so its rows are rebuilt even when document and level compare equal, and the
// AAF cache is synced against the same number.
void DocumentModel::bumpTreeRevision() {
    assign(treeRevision_, treeRevision_ + 1, &DocumentModel::treeRevisionChanged);
}

// The number itself means nothing. Counting up makes each request a new value, so asking for the
// focus twice in a row is still seen as a change.
void DocumentModel::bumpFocusToken() {
    assign(browserFocusToken_, browserFocusToken_ + 1, &DocumentModel::browserFocusTokenChanged);
}

// Setters the views and sheets bind to: one assignment, one `changed()`.

void DocumentModel::setSelection(const OptionalSelection& value) {
    publish(selection_, value, &DocumentModel::selectionChanged);
}
void DocumentModel::setShowAbout(bool value) {
    publish(showAbout_, value, &DocumentModel::showAboutChanged);
}
void DocumentModel::setShowDravisExport(bool value) {
    publish(showDravisExport_, value, &DocumentModel::showDravisExportChanged);
}
void DocumentModel::setShowMobGraph(bool value) {
    publish(showMobGraph_, value, &DocumentModel::showMobGraphChanged);
}
void DocumentModel::setMobGraphTitle(const QString& value) {
    publish(mobGraphTitle_, value, &DocumentModel::mobGraphTitleChanged);
}
void DocumentModel::setMobGraphResolve(const QVariant& value) {
    publish(mobGraphResolve_, value, &DocumentModel::mobGraphResolveChanged);
}
void DocumentModel::setAafMobGraphResolve(const QVariant& value) {
    publish(aafMobGraphResolve_, value, &DocumentModel::aafMobGraphResolveChanged);
}
void DocumentModel::setMobGraphBusy(bool value) {
    publish(mobGraphBusy_, value, &DocumentModel::mobGraphBusyChanged);
}
void DocumentModel::setMobGraphPhase(const QString& value) {
    publish(mobGraphPhase_, value, &DocumentModel::mobGraphPhaseChanged);
}
void DocumentModel::setMobGraphTracks(const QVariantList& value) {
    publish(mobGraphTracks_, value, &DocumentModel::mobGraphTracksChanged);
}
void DocumentModel::setAafMobGraphTracks(const QVariantList& value) {
    publish(aafMobGraphTracks_, value, &DocumentModel::aafMobGraphTracksChanged);
}
void DocumentModel::setMobGraphTrackIndex(int value) {
    publish(mobGraphTrackIndex_, value, &DocumentModel::mobGraphTrackIndexChanged);
}
void DocumentModel::setMobGraphCompositionIndex(const OptionalIndex& value) {
    publish(mobGraphCompositionIndex_, value, &DocumentModel::mobGraphCompositionIndexChanged);
}
void DocumentModel::setAafMobGraphCompositionPath(const OptionalText& value) {
    publish(aafMobGraphCompositionPath_, value, &DocumentModel::aafMobGraphCompositionPathChanged);
}
void DocumentModel::setDravisExportKind(ExportKind value) {
    publish(dravisExportKind_, value, &DocumentModel::dravisExportKindChanged);
}
void DocumentModel::setDravisCompositions(const CompositionChoices& value) {
    publish(dravisCompositions_, value, &DocumentModel::dravisCompositionsChanged);
}
void DocumentModel::setDravisTracks(const TrackChoices& value) {
    publish(dravisTracks_, value, &DocumentModel::dravisTracksChanged);
}
void DocumentModel::setDravisCompositionID(const std::string& value) {
    publish(dravisCompositionID_, value, &DocumentModel::dravisCompositionIDChanged);
}
void DocumentModel::setDravisTrackIndex(int value) {
    publish(dravisTrackIndex_, value, &DocumentModel::dravisTrackIndexChanged);
}
void DocumentModel::setDravisIncludeSubCapAsMarkers(bool value) {
    publish(dravisIncludeSubCapAsMarkers_, value, &DocumentModel::dravisIncludeSubCapAsMarkersChanged);
}
void DocumentModel::setDravisIncludeEventMarkers(bool value) {
    publish(dravisIncludeEventMarkers_, value, &DocumentModel::dravisIncludeEventMarkersChanged);
}
void DocumentModel::setDravisIncludeSequenceMarkers(bool value) {
    publish(dravisIncludeSequenceMarkers_, value, &DocumentModel::dravisIncludeSequenceMarkersChanged);
}
void DocumentModel::setDravisIncludeClipMarkers(bool value) {
    publish(dravisIncludeClipMarkers_, value, &DocumentModel::dravisIncludeClipMarkersChanged);
}
void DocumentModel::setDravisSubCapInfo(const hub::Dravis::SubCapInfo& value) {
    publish(dravisSubCapInfo_, value, &DocumentModel::dravisSubCapInfoChanged);
}

// Keeps the place the mob-graph sheet was opened from. With `awaitingReturn` set, `goToBreadcrumb`
// restores the selection when the browser gets back to this path. These are plain assignments, so
// no signal goes out.
void DocumentModel::setMobGraphOrigin(SelectionPath path, OptionalSelection selection, bool awaitingReturn) {
    mobGraphOriginPath_ = std::move(path);
    mobGraphOriginSelection_ = std::move(selection);
    mobGraphAwaitingReturn_ = awaitingReturn;
}

// The AAF counterpart keeps paths as text. Here the awaited return is made by `aafGoUp`, which
// goes straight to the origin in one step.
void DocumentModel::setAafMobGraphOrigin(std::string browsePath, OptionalText selectionPath, bool awaitingReturn) {
    aafMobGraphOriginBrowsePath_ = std::move(browsePath);
    aafMobGraphOriginSelectionPath_ = std::move(selectionPath);
    aafMobGraphAwaitingReturn_ = awaitingReturn;
}

// ---- Open by content

void DocumentModel::openFile(const fs::path& path) {
    Batch batch(*this);
    // A refusal keeps the document open, and its line on the status bar
    // outlasts the banner.
    if (const auto refusal = refusalBeforeReading(path)) {
        reportOpenFailure(*refusal);
        return;
    }
    // The unsaved-changes question comes once the file is known to open.
    if (services_.loaders.isAVBFile(path)) {
        if (!confirmDiscardingChanges()) return;
        ++openCounter_;
        openAVB(path);
    } else if (const bool aaf = services_.loaders.isAAFFile(path); aaf || services_.loaders.isMXFFile(path)) {
        if (!confirmDiscardingChanges()) return;
        // The number is taken only once the user has agreed, and before the load starts, because
        // `openAAF` remembers it to recognise a result that comes too late.
        ++openCounter_;
        openAAF(path, aaf ? QStringLiteral("AAF") : QStringLiteral("MXF"));
    } else if (services_.loaders.isXMEMLFile(path)) {
        if (!confirmDiscardingChanges()) return;
        ++openCounter_;
        openFCP(path);
    } else {
        const QString reason = QStringLiteral("No AVB / AAF / MXF / FCP XML signature: ") + fileNameOf(path);
        setStatus(QStringLiteral("Open failed: ") + reason);
        showToast(ToastKind::warning, QStringLiteral("Unsupported file"), reason, 6.0);
    }
}

void DocumentModel::openWithPanel() {
    if (!services_.fileDialogs) return;
    if (auto chosen = services_.fileDialogs->chooseFileToOpen()) openFile(*chosen);
}

std::vector<fs::path> DocumentModel::droppableFiles(const QList<QUrl>& urls) {
    std::vector<fs::path> files;
    for (const auto& url : urls) {
        if (!url.isValid() || !url.isLocalFile()) continue;
        const QString local = url.toLocalFile();
        // Only absolute local paths pass; web addresses and anything without a leading slash are
        // left out without a message.
        if (local.isEmpty() || !local.startsWith(QLatin1Char('/'))) continue;
        files.emplace_back(local.toStdString());
    }
    return files;
}

bool DocumentModel::handleDrop(const QList<QUrl>& urls) {
    auto files = droppableFiles(urls);
    // False says that the drop held no usable file. Once there is one the answer is true, even if
    // the files then fail to open.
    if (files.empty()) return false;
    Batch batch(*this);
    dropping_ = true;
    dropAnswer_.reset();
    for (const auto& file : files) {
        openFile(file);
        // `dropAnswer_` is optional, and only a stored false stops the loop. While no question has
        // been answered it is empty, which does not compare equal to false, so the next file is
        // tried.
        if (dropAnswer_ == false) break;  // the question was cancelled, or its save failed
    }
    dropping_ = false;
    // The answer belongs to this drop alone and must not carry over to the next one.
    dropAnswer_.reset();
    return true;
}

void DocumentModel::reportOpenFailure(const QString& description) {
    setStatus(QStringLiteral("Open failed: ") + description);
    showToast(ToastKind::error, QStringLiteral("Error"), QStringLiteral("Could not open: ") + description, 5.0);
}

// Clears the tracks and compositions of both formats, whichever document is open, so that no index
// or path outlives the list it was chosen from.
void DocumentModel::resetMobGraphTracks() {
    assign(mobGraphTracks_, QVariantList(), &DocumentModel::mobGraphTracksChanged);
    assign(aafMobGraphTracks_, QVariantList(), &DocumentModel::aafMobGraphTracksChanged);
    assign(mobGraphTrackIndex_, 0, &DocumentModel::mobGraphTrackIndexChanged);
    assign(mobGraphCompositionIndex_, OptionalIndex(), &DocumentModel::mobGraphCompositionIndexChanged);
    assign(aafMobGraphCompositionPath_, OptionalText(), &DocumentModel::aafMobGraphCompositionPathChanged);
}

// A job started for the old document must not fill the sheet, nor its jumps
// land in the new one; the export sheet's choices and the places kept for
// undo belong to the old one too.
void DocumentModel::cancelSheetsForNewDocument() {
    // The steps hold object numbers of the old bin. Applied to another document they would point
    // at unrelated objects.
    renumberingSteps_.clear();
    closeMobGraph();
    assign(showDravisExport_, false, &DocumentModel::showDravisExportChanged);
    // With no origin and no awaited return, moving up in the new document follows its own path and
    // cannot jump to a place from the old one.
    setMobGraphOrigin({}, std::nullopt, false);
    setAafMobGraphOrigin("/", std::nullopt, false);
}

void DocumentModel::openAVB(const fs::path& path) {
    BinDocument bin;
    try {
        // The bin is loaded into a local first. If that throws, the function returns before any
        // member has changed, and the old document stays open with its selection.
        bin = services_.loaders.loadAVB(path);
    } catch (const std::exception& error) {
        reportOpenFailure(describe(error));
        return;
    }
    // `shownOpen_` follows the counter only after a successful load. An AAF still loading under a
    // smaller number is then discarded when it arrives.
    shownOpen_ = openCounter_;
    cancelSheetsForNewDocument();
    // One document is open at a time, so the other two formats are emptied and their paths put
    // back to the root. A format added later needs the same reset in each open function.
    assign(aafDocument_, AAFDocument(), &DocumentModel::aafDocumentChanged);
    assign(fcpDocument_, FCPDocumentRef(), &DocumentModel::fcpDocumentChanged);
    assign(fcpBrowsePath_, std::string("/"), &DocumentModel::fcpBrowsePathChanged);
    assign(fcpSelectionPath_, OptionalText(), &DocumentModel::fcpSelectionPathChanged);
    assign(aafBrowsePath_, std::string("/"), &DocumentModel::aafBrowsePathChanged);
    assign(aafSelectionPath_, OptionalText(), &DocumentModel::aafSelectionPathChanged);
    assign(document_, bin, &DocumentModel::documentChanged);
    assign(fileURL_, OptionalPath(path), &DocumentModel::fileURLChanged);
    assign(browsePath_, SelectionPath(), &DocumentModel::browsePathChanged);
    assign(browseSlide_, 1, &DocumentModel::browseSlideChanged);
    // The selection must come after `document_` is assigned, since `rootSelection` reads the root
    // number from the header of the bin now open.
    assign(selection_, rootSelection(), &DocumentModel::selectionChanged);

    const QString summary = fileNameOf(path) + emDash + QString::number(bin->header().numObjects) + " objects";
    setStatus(QStringLiteral("Loaded ") + summary);
    // A new bin may be allocated at the address of the old one. Without a new revision, the row
    // model could then take its key as unchanged and keep the old rows.
    bumpTreeRevision();
    showToast(ToastKind::success, QStringLiteral("Bin opened"), summary, 3.2);
    // Comes after the success banner, so that a warning about unknown classes stands below it in
    // the list.
    reportUnknownClasses();
}

void DocumentModel::reportUnknownClasses() {
    const auto& supported = avb::AVBCodecs::supportedClassIds();
    std::map<std::string, std::size_t> unknown;  // sorted by code
    for (const auto& object : document_->chunks()) {
        std::string code = BinAccess::classCode(object);
        // Counts the objects per unknown class. Three "XXXX" objects and one "YYYY" give 2 types,
        // listed as "XXXX×3, YYYY×1".
        if (!supported.contains(code)) ++unknown[code];
    }
    if (unknown.empty()) return;
    QString list;
    for (const auto& [code, count] : unknown) {
        if (!list.isEmpty()) list += QStringLiteral(", ");
        list += QString::fromStdString(code) + QStringLiteral("\u00D7") + QString::number(count);
    }
    showToast(ToastKind::warning, QStringLiteral("Unknown ATOMs"),
              QStringLiteral("Bin has ") + QString::number(unknown.size()) + " type(s) without a codec (" + list +
                  "). Needs investigation.",
              8.0);
}

void DocumentModel::openAAF(const fs::path& path, const QString& kind) {
    setStatus(QStringLiteral("Opening ") + fileNameOf(path) + QStringLiteral("\u2026"));
    showToast(ToastKind::info, QStringLiteral("Opening ") + kind, fileNameOf(path), 2.5);
    // `showToast` puts the new banner last, so the last item is the one just shown. Its id is kept
    // because other banners may come or go before the load ends.
    const QUuid banner = toasts_.back().id;

    struct Outcome {
        AAFDocument document;
        QString error;
    };
    // The outcome is shared by the two callbacks below: the job fills it and the completion reads
    // it. Shared ownership keeps it alive until both are done.
    auto outcome = std::make_shared<Outcome>();
    auto load = services_.loaders.loadAAF;
    // The number this open was started with. If it is 3 and a bin opened as 4 is shown in the
    // meantime, `shownOpen_` is 4 and this result is dropped. If open 4 failed, `shownOpen_` is
    // still below 3 and the result is shown.
    const quint64 openedAs = openCounter_;
    services_.jobRunner->start(
        [outcome, load, path] {
            try {
                // The job works on its own copies of the loader and the path and never touches the
                // model. An exception becomes a text in the outcome, so that the completion can
                // report it.
                outcome->document = load(path);
            } catch (const std::exception& error) {
                outcome->error = describe(error);
            }
        },
        [self = QPointer<DocumentModel>(this), outcome, path, openedAs, banner] {
            // The model may have been destroyed while the file was loading. The `QPointer` is null
            // then, and there is nothing left to update.
            if (!self) return;
            Batch batch(*self);
            // The banner says the file is being opened: no longer.
            self->dismissToast(banner);
            // A document opened later is shown already: this one comes too
            // late. An open that failed meanwhile showed nothing, so it does
            // not stand in the way.
            if (self->shownOpen_ > openedAs) return;
            if (outcome->document)
                self->finishAAFOpen(std::move(outcome->document), path, openedAs);
            else
                self->failAAFOpen(outcome->error);
        });
}

void DocumentModel::finishAAFOpen(AAFDocument opened, const fs::path& path, quint64 openedAs) {
    Batch batch(*this);
    // Takes the number of the open that finished, not the counter, which may have moved on. While
    // opens 4 and 5 are still loading, a finished 3 leaves room for 4 to replace it.
    shownOpen_ = openedAs;
    cancelSheetsForNewDocument();
    assign(document_, BinDocument(), &DocumentModel::documentChanged);
    assign(selection_, OptionalSelection(), &DocumentModel::selectionChanged);
    assign(browsePath_, SelectionPath(), &DocumentModel::browsePathChanged);
    assign(fcpDocument_, FCPDocumentRef(), &DocumentModel::fcpDocumentChanged);
    assign(fcpBrowsePath_, std::string("/"), &DocumentModel::fcpBrowsePathChanged);
    assign(fcpSelectionPath_, OptionalText(), &DocumentModel::fcpSelectionPathChanged);
    // `opened` is moved from here, so the format and the object count below have to be read from
    // `aafDocument_`.
    assign(aafDocument_, std::move(opened), &DocumentModel::aafDocumentChanged);
    assign(fileURL_, OptionalPath(path), &DocumentModel::fileURLChanged);
    assign(aafBrowsePath_, std::string("/"), &DocumentModel::aafBrowsePathChanged);
    // Without a level to come from, `aafRootRow` answers the compositions folder, so a fresh
    // document starts with that row selected.
    assign(aafSelectionPath_, aafRootRow(std::nullopt), &DocumentModel::aafSelectionPathChanged);

    const QString kind = aafDocument_->format() == aaf::AAFStoredFormat::klvMXF ? "MXF" : "AAF";
    const QString count = QString::number(aafDocument_->objects().size());
    setStatus(QStringLiteral("Loaded ") + fileNameOf(path) + emDash + count + " " + kind + " objects");
    bumpTreeRevision();
    showToast(ToastKind::success, kind + " opened", fileNameOf(path) + emDash + count + " objects", 3.2);
}

// Nothing is reset, so the document that was open before the attempt stays as it was.
void DocumentModel::failAAFOpen(const QString& description) {
    Batch batch(*this);
    reportOpenFailure(description);
}

void DocumentModel::openFCP(const fs::path& path) {
    FCPDocumentRef opened;
    try {
        // Loaded into a local before any member changes, so that a file that fails to parse leaves
        // the open document alone.
        opened = services_.loaders.loadXMEML(path);
    } catch (const std::exception& error) {
        reportOpenFailure(describe(error));
        return;
    }
    shownOpen_ = openCounter_;
    cancelSheetsForNewDocument();
    assign(document_, BinDocument(), &DocumentModel::documentChanged);
    assign(selection_, OptionalSelection(), &DocumentModel::selectionChanged);
    assign(browsePath_, SelectionPath(), &DocumentModel::browsePathChanged);
    assign(aafDocument_, AAFDocument(), &DocumentModel::aafDocumentChanged);
    assign(aafBrowsePath_, std::string("/"), &DocumentModel::aafBrowsePathChanged);
    assign(aafSelectionPath_, OptionalText(), &DocumentModel::aafSelectionPathChanged);
    assign(fcpDocument_, std::move(opened), &DocumentModel::fcpDocumentChanged);
    assign(fileURL_, OptionalPath(path), &DocumentModel::fileURLChanged);
    assign(fcpBrowsePath_, std::string("/"), &DocumentModel::fcpBrowsePathChanged);
    // The root level is listed from `fcpDocument_`, which must therefore be assigned already. The
    // first row of the root gets selected, or "/" when there is none.
    assign(fcpSelectionPath_, rootRowSelection(*FCPBrowse::level(fcpDocument_, "/"), std::nullopt),
           &DocumentModel::fcpSelectionPathChanged);

    const QString summary = fileNameOf(path) + emDash + plural(fcpDocument_->sequences().size(), "sequence");
    setStatus(QStringLiteral("Loaded ") + summary);
    bumpTreeRevision();
    showToast(ToastKind::success, QStringLiteral("FCP XML opened"), summary, 3.2);
}

void DocumentModel::newBin() {
    // The question comes before anything else; cancelling it changes neither the counter nor the
    // document.
    if (!confirmDiscardingChanges()) return;
    Batch batch(*this);
    ++openCounter_;
    BinDocument bin;
    try {
        bin = services_.loaders.newBin(services_.clock);
    } catch (const std::exception& error) {
        setStatus(QStringLiteral("New bin failed: ") + describe(error));
        showToast(ToastKind::error, QStringLiteral("Error"), describe(error), 5.0);
        return;
    }
    shownOpen_ = openCounter_;
    cancelSheetsForNewDocument();
    assign(aafDocument_, AAFDocument(), &DocumentModel::aafDocumentChanged);
    assign(aafBrowsePath_, std::string("/"), &DocumentModel::aafBrowsePathChanged);
    assign(aafSelectionPath_, OptionalText(), &DocumentModel::aafSelectionPathChanged);
    assign(fcpDocument_, FCPDocumentRef(), &DocumentModel::fcpDocumentChanged);
    assign(fcpBrowsePath_, std::string("/"), &DocumentModel::fcpBrowsePathChanged);
    assign(fcpSelectionPath_, OptionalText(), &DocumentModel::fcpSelectionPathChanged);
    assign(document_, bin, &DocumentModel::documentChanged);
    // A new bin has no file behind it yet, so the path of the document open before must not stay
    // attached to it.
    assign(fileURL_, OptionalPath(), &DocumentModel::fileURLChanged);
    assign(selection_, rootSelection(), &DocumentModel::selectionChanged);
    assign(browsePath_, SelectionPath(), &DocumentModel::browsePathChanged);
    assign(browseSlide_, 1, &DocumentModel::browseSlideChanged);
    setStatus(QStringLiteral("New empty bin"));
    bumpTreeRevision();
    bumpFocusToken();
    showToast(ToastKind::success, QStringLiteral("New Bin"),
              QStringLiteral("Empty ABIN \u00B7 Save As\u2026 to write the file"), 3.2);
}

bool DocumentModel::selectionHasChildren(const avb::TreeSelection& selection) {
    if (!document_) return false;
    return hasChildSelections(selection, *document_);
}

// ---- Banners

void DocumentModel::showToast(ToastKind kind, const QString& title, const std::optional<QString>& message,
                              double seconds) {
    Batch batch(*this);
    ToastItem item{QUuid::createUuid(), kind, title, message, seconds};
    // The list is changed as a copy and then assigned, so `assign` gets the old and the new value
    // side by side.
    ToastList list = toasts_;
    list.push_back(item);
    // At most four banners are kept, and the oldest go first. A fifth pushes out the first, whose
    // timer then finds nothing to dismiss.
    if (list.size() > 4) list.erase(list.begin(), list.end() - 4);
    assign(toasts_, std::move(list), &DocumentModel::toastsChanged);
    // Without a scheduler a banner stays until it is dismissed or pushed out by newer ones. With
    // one, the callback may run after the model is gone, hence the guarded pointer.
    if (services_.scheduler) {
        QPointer<DocumentModel> self(this);
        services_.scheduler->schedule(seconds, [self, id = item.id] {
            if (self) self->dismissToast(id);
        });
    }
}

void DocumentModel::dismissToast(const QUuid& id) {
    auto found = std::find_if(toasts_.begin(), toasts_.end(), [&](const ToastItem& t) { return t.id == id; });
    // A banner may already have been dismissed by another caller or pushed out by the limit. Its
    // timer then ends here, without a signal.
    if (found == toasts_.end()) return;
    Batch batch(*this);
    ToastList list = toasts_;
    std::erase_if(list, [&](const ToastItem& t) { return t.id == id; });
    assign(toasts_, std::move(list), &DocumentModel::toastsChanged);
}

// ---- AVB browsing

OptionalSelection DocumentModel::rootSelection() const {
    if (!document_) return std::nullopt;
    return avb::TreeSelection::chunk(document_->header().rootIndex);
}

// An empty path stands for the level above the root object; otherwise the level is the last
// selection that was opened.
OptionalSelection DocumentModel::currentLevel() const {
    if (browsePath_.empty()) return std::nullopt;
    return browsePath_.back();
}

std::vector<avb::TreeSelection> DocumentModel::levelSelections(const OptionalSelection& level) {
    if (!document_) return {};
    // At the top level the bin's root object is the single row. `rootSelection` has a value here
    // because the document was checked in the line before.
    if (!level) return {*rootSelection()};
    return childSelections(*level, *document_);
}

OptionalSelection DocumentModel::firstChildSelection(const avb::TreeSelection& selection) {
    auto entries = levelSelections(selection);
    if (entries.empty()) return std::nullopt;
    return entries.front();
}

void DocumentModel::goUp() {
    if (browsePath_.empty()) return;
    goToBreadcrumb(static_cast<int>(browsePath_.size()) - 1);
}

// `count` is the number of levels to keep. A negative one counts as 0, and one at or past the
// present depth does nothing, so this function only ever moves up.
void DocumentModel::goToBreadcrumb(int count) {
    const auto n = browsePath_.size();
    const std::size_t k = count < 0 ? 0 : std::min(static_cast<std::size_t>(count), n);
    if (k == n) return;
    Batch batch(*this);
    // The first level cut off is the row to return to. With levels A, B, C and a count of 1, the
    // path becomes {A} and B is remembered. It is copied before the path is replaced.
    const avb::TreeSelection remembered = browsePath_[k];
    SelectionPath path(browsePath_.begin(), browsePath_.begin() + static_cast<std::ptrdiff_t>(k));
    assign(browseSlide_, -1, &DocumentModel::browseSlideChanged);
    assign(browsePath_, std::move(path), &DocumentModel::browsePathChanged);
    // Must follow the assignment of `browsePath_`, since `currentLevel` reads it: the entries are
    // those of the level arrived at.
    auto entries = levelSelections(currentLevel());
    auto restored = avb::AVBBrowsePath::restoredSelection(remembered, browsePath_, entries, rootSelection());
    // Back after a jump out of the mob-graph sheet: at the origin, return to
    // its selection; above it, forget it.
    if (mobGraphAwaitingReturn_) {
        // The whole path is compared, not just its depth. At the origin, its saved selection
        // replaces the restored one if there is one. In a level that is neither the origin nor
        // above its depth, the model goes on waiting.
        if (browsePath_ == mobGraphOriginPath_) {
            if (mobGraphOriginSelection_) restored = mobGraphOriginSelection_;
            setMobGraphOrigin({}, std::nullopt, false);
            resetMobGraphTracks();
            setStatus(QStringLiteral("Back to Mob Graph origin"));
        } else if (browsePath_.size() < mobGraphOriginPath_.size()) {
            setMobGraphOrigin({}, std::nullopt, false);
            resetMobGraphTracks();
        }
    }
    assign(selection_, std::move(restored), &DocumentModel::selectionChanged);
    bumpFocusToken();
}

void DocumentModel::browseInto(const avb::TreeSelection& selection) {
    Batch batch(*this);
    // Opening the level the browser already stands in adds no second copy of it to the path; only
    // the selection and the focus are set again.
    if (browsePath_.empty() || !(browsePath_.back() == selection)) {
        assign(browseSlide_, 1, &DocumentModel::browseSlideChanged);
        SelectionPath path = browsePath_;
        path.push_back(selection);
        assign(browsePath_, std::move(path), &DocumentModel::browsePathChanged);
    }
    auto first = firstChildSelection(selection);
    // A selection without children becomes its own selection, so an empty level still has
    // something to examine.
    assign(selection_, first ? first : OptionalSelection(selection), &DocumentModel::selectionChanged);
    bumpFocusToken();
}

bool DocumentModel::canOpenSelection() {
    if (!selection_ || !document_) return false;
    // In an empty level the selection is the level itself. Opening it again would lead nowhere, so
    // it is refused.
    if (!browsePath_.empty() && browsePath_.back() == *selection_) return false;
    return selectionHasChildren(*selection_);
}

// ---- Xmeml browsing

std::vector<DocumentModel::FCPBrowserRow> DocumentModel::fcpRows() const {
    return FCPBrowse::rows(fcpDocument_, fcpBrowsePath_);
}

std::vector<PathCrumb> DocumentModel::fcpBreadcrumbs() const {
    return FCPBrowse::breadcrumbs(fcpDocument_.get(), fileURL_, fcpBrowsePath_);
}

bool DocumentModel::fcpCanOpenSelection() const {
    return FCPBrowse::canOpenSelection(fcpDocument_, fcpBrowsePath_, fcpSelectionPath_);
}

// Every change of level ends alike: the level and its selection together,
// then the tree's revision and the request to slide and focus. A level
// examines itself, but the root selects a row, the one of `cameFrom` when
// it lists it.
void DocumentModel::browseFCP(int slide, const std::string& path, const OptionalText& cameFrom) {
    Batch batch(*this);
    assign(browseSlide_, slide, &DocumentModel::browseSlideChanged);
    assign(fcpBrowsePath_, path, &DocumentModel::fcpBrowsePathChanged);
    assign(fcpSelectionPath_,
           path == "/" ? rootRowSelection(*FCPBrowse::level(fcpDocument_, path), cameFrom) : OptionalText(path),
           &DocumentModel::fcpSelectionPathChanged);
    bumpTreeRevision();
    bumpFocusToken();
}

void DocumentModel::fcpOpenPath(const std::string& path) {
    browseFCP(1, path, std::nullopt);
}

void DocumentModel::fcpGoUp() {
    // The root has no parent. Stopping here avoids a needless new revision and focus request.
    if (fcpBrowsePath_ == "/") return;
    auto parts = FCPBrowse::components(fcpBrowsePath_);
    if (!parts.empty()) parts.pop_back();
    // The level left is not selected: the parent examines itself.
    browseFCP(-1, FCPBrowse::pathOf(parts), fcpBrowsePath_);
}

void DocumentModel::fcpGoToBreadcrumb(int index) {
    const auto crumbs = fcpBreadcrumbs();
    // The index may come from a view whose crumbs are out of date, so one outside the present list
    // is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= crumbs.size()) return;
    const auto i = static_cast<std::size_t>(index);
    if (crumbs[i].path == fcpBrowsePath_) return;
    // The crumb after the one chosen leads back to where the browser was.
    browseFCP(i + 1 < crumbs.size() ? -1 : 1, crumbs[i].path,
              i + 1 < crumbs.size() ? OptionalText(crumbs[i + 1].path) : std::nullopt);
}

void DocumentModel::setFcpSelectionPath(const OptionalText& path) {
    publish(fcpSelectionPath_, path, &DocumentModel::fcpSelectionPathChanged);
}

// With no row selected, the level itself is examined. The reference points into a member and must
// not be kept across a change of level or selection.
const std::string& DocumentModel::fcpExaminedPath() const {
    return fcpSelectionPath_ ? *fcpSelectionPath_ : fcpBrowsePath_;
}

std::string DocumentModel::fcpSelectionTitle() const {
    return FCPBrowse::selectionTitle(fcpDocument_.get(), fcpExaminedPath());
}

std::string DocumentModel::fcpSelectionSubtitle() const {
    return FCPBrowse::selectionSubtitle(fcpDocument_.get(), fcpExaminedPath());
}

std::vector<std::pair<std::string, std::string>> DocumentModel::fcpPropertyRows() const {
    return FCPBrowse::propertyRows(fcpDocument_.get(), fcpExaminedPath());
}

bool DocumentModel::isFCPSequenceSelected() const {
    return FCPBrowse::isSequencePath(fcpDocument_.get(), fcpExaminedPath());
}

// ---- AAF and MXF browsing

AAFBrowse::Scope DocumentModel::aafScope() const {
    // Syncing comes before each use, so that the cache is compared with the present document and
    // revision before a listing is taken from it.
    aafCache_->sync(aafDocument_.get(), treeRevision_);
    // The scope carries bare pointers to the cache and to `fileURL_`, so it must not outlive the
    // model. It is made anew for each call.
    return {aafDocument_, aafCache_.get(), &fileURL_};
}

std::shared_ptr<const PathLevel> DocumentModel::aafLevel() const {
    return AAFBrowse::level(aafScope(), aafBrowsePath_);
}

std::vector<DocumentModel::AAFBrowserRow> DocumentModel::aafRows() const {
    // Holding the level in a local keeps the listing alive while its rows are copied out.
    const auto level = aafLevel();
    std::vector<AAFBrowserRow> rows;
    rows.reserve(level->size());
    for (std::size_t i = 0; i < level->size(); ++i) rows.push_back(level->row(i));
    return rows;
}

std::vector<PathCrumb> DocumentModel::aafBreadcrumbs() const {
    return AAFBrowse::breadcrumbs(aafScope(), aafBrowsePath_);
}

bool DocumentModel::aafCanOpenSelection() const {
    return AAFBrowse::canOpenSelection(aafScope(), aafBrowsePath_, aafSelectionPath_);
}

OptionalText DocumentModel::aafRootRow(const OptionalText& cameFrom) const {
    // The root always lists its two folders, and nothing else: no listing
    // of the document's compositions is needed to choose between them.
    if (cameFrom == AAFBrowse::storagePath) return std::string(AAFBrowse::storagePath);
    return std::string(AAFBrowse::compositionsPath);
}

// Every change of level ends alike; the toolkit's listings stay valid, since
// only the browser moved.
void DocumentModel::browseAAF(int slide, const std::string& path, const OptionalText& selection) {
    Batch batch(*this);
    assign(browseSlide_, slide, &DocumentModel::browseSlideChanged);
    assign(aafBrowsePath_, path, &DocumentModel::aafBrowsePathChanged);
    assign(aafSelectionPath_, selection, &DocumentModel::aafSelectionPathChanged);
    // The revision has to move for the views, but the tree itself has not changed. `carry` is
    // given the old and the new number so that the listings survive the bump. It must run before
    // the next `aafScope` call, whose sync already compares with the new number.
    const qint64 before = treeRevision_;
    bumpTreeRevision();
    aafCache_->carry(aafDocument_.get(), before, treeRevision_);
    bumpFocusToken();
}

void DocumentModel::aafOpenPath(const std::string& path) {
    // A markers path is never opened as a level; the browser stays where it is.
    if (AAFBrowse::isMarkersPath(path)) return;
    browseAAF(1, path, path);
}

void DocumentModel::aafGoUp() {
    // One Back after a jump out of the mob-graph sheet returns where it was opened.
    if (aafMobGraphAwaitingReturn_) {
        // Cleared before the move, so that just one Back takes the shortcut. The next one goes to
        // the parent as usual.
        aafMobGraphAwaitingReturn_ = false;
        // An origin at the root with no selection, or with the root itself selected, names no row.
        // The compositions folder is selected instead, since the root is to have a row selected.
        const bool rowless = aafMobGraphOriginBrowsePath_ == AAFBrowse::rootPath &&
                             (!aafMobGraphOriginSelectionPath_ || aafMobGraphOriginSelectionPath_ == "/");
        browseAAF(-1, aafMobGraphOriginBrowsePath_,
                  rowless ? aafRootRow(std::nullopt) : aafMobGraphOriginSelectionPath_);
        return;
    }
    auto parent = aafParentPath(aafBrowsePath_);
    // Without a parent path there is nowhere to go, and level, revision and focus stay as they
    // are.
    if (!parent) return;
    // The level left is not selected: the parent examines itself. The root
    // selects the row of the level left, when it lists it.
    browseAAF(-1, *parent, *parent == AAFBrowse::rootPath ? aafRootRow(aafBrowsePath_) : parent);
}

void DocumentModel::aafGoToBreadcrumb(int index) {
    const auto crumbs = aafBreadcrumbs();
    if (index < 0 || static_cast<std::size_t>(index) >= crumbs.size()) return;
    const auto i = static_cast<std::size_t>(index);
    const auto& crumb = crumbs[i];
    if (crumb.path == aafBrowsePath_) return;
    // At the root, the crumb after the one chosen leads back to where the browser was.
    const bool root = crumb.path == AAFBrowse::rootPath && i + 1 < crumbs.size();
    // A crumb with others after it lies above the present level and slides back; the last one
    // slides forward. Except at the root, the level chosen is also its own selection.
    browseAAF(i + 1 < crumbs.size() ? -1 : 1, crumb.path, root ? aafRootRow(crumbs[i + 1].path) : crumb.path);
}

void DocumentModel::setAafSelectionPath(const OptionalText& path) {
    publish(aafSelectionPath_, path, &DocumentModel::aafSelectionPathChanged);
}

// The text is read into an edited property, compared with the one held, and only then stored. A
// refusal carries its reason to the caller, and the revision moves only when something was stored.
PropertyEditOutcome DocumentModel::aafSetProperty(const std::string& path, std::uint16_t pid, const std::string& text) {
    if (!aafDocument_) return PropertyEditOutcome::unchanged();
    // The status line is handed back as the reason, so it has to be read right after the refusal,
    // before another message replaces it.
    if (refuseWhileMobGraphReads()) return PropertyEditOutcome::refused(statusMessage_);
    const aaf::AAFObject* object = aafDocument_->findObject(path);
    const aaf::AAFProperty* current = object ? object->properties.find(pid) : nullptr;
    // A path that names no object and a property the object does not have end alike: nothing to
    // edit, and no message.
    if (!current) return PropertyEditOutcome::unchanged();
    Batch batch(*this);
    auto fail = [this](const QString& reason) {
        setStatus(QStringLiteral("Edit failed: ") + reason);
        showToast(ToastKind::error, QStringLiteral("Edit failed"), reason, 5.0);
        return PropertyEditOutcome::refused(reason);
    };
    // The toolkit reads the text as the property's declared type, or refuses
    // with the reason.
    std::optional<aaf::AAFProperty> edited;
    try {
        edited = aaf::AAFTypedValues::editedProperty(*aafDocument_, *object, *current, text);
    } catch (const std::exception& error) {
        return fail(describe(error));
    }
    // Another way of writing the value held ("30" for 30/1) is no edit.
    const std::string* storedText = current->value.asUTF16String();
    const std::string* editedText = edited->value.asUTF16String();
    // Equal bytes mean no edit. Texts are compared as decoded strings too, so values whose stored
    // bytes differ but whose text is the same also count as unchanged.
    if (edited->data == current->data || (storedText && editedText && *storedText == *editedText))
        return PropertyEditOutcome::unchanged();
    try {
        // `edited` is moved from here and must not be read afterwards. If the store throws, the
        // function returns before the revision is bumped.
        services_.aafBrowse.setProperty(*aafDocument_, path, std::move(*edited));
    } catch (const std::exception& error) {
        return fail(describe(error));
    }
    // Here the tree did change, so, unlike in `browseAAF`, the listings are not carried over to
    // the new revision.
    bumpTreeRevision();
    return PropertyEditOutcome::set();
}

// With no row selected, the title, subtitle and property rows below describe the level itself. The
// reference is good only until the selection or the level changes.
const std::string& DocumentModel::aafExaminedPath() const {
    return aafSelectionPath_ ? *aafSelectionPath_ : aafBrowsePath_;
}

std::string DocumentModel::aafSelectionTitle() const {
    return AAFBrowse::selectionTitle(aafScope(), aafExaminedPath());
}

std::string DocumentModel::aafSelectionSubtitle() const {
    return AAFBrowse::selectionSubtitle(aafScope(), aafExaminedPath());
}

bool DocumentModel::isAAFCompositionSelected() const {
    return AAFBrowse::isCompositionSelected(aafScope(), aafExaminedPath());
}

// The rows are those of the examined path, so they change with the selection as well as with the
// level.
std::optional<std::vector<PathPropertyRow>> DocumentModel::aafPropertyRows() const {
    return AAFBrowse::propertyRows(aafScope(), aafExaminedPath());
}

std::string DocumentModel::aafTitle(const std::string& path) const {
    return AAFBrowse::title(aafScope(), path);
}

OptionalText DocumentModel::aafParentPath(const std::string& path) const {
    return AAFBrowse::parentPath(aafScope(), path);
}

}  // namespace tovrin
