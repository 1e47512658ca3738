#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include "Tovrin/model/AAFBrowse.hpp"
#include "Tovrin/model/BrowsePlaces.hpp"
#include "Tovrin/model/ExportKind.hpp"
#include "Tovrin/model/PathBrowser.hpp"
#include "Tovrin/model/PropertyEditOutcome.hpp"
#include "Tovrin/model/PropertyEditTarget.hpp"
#include "Tovrin/model/Services.hpp"
#include "Tovrin/model/ToastItem.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "avb/AVBValue.hpp"
#include "avb/TreeSelection.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "import_hub/Dravis/CompositionChoice.hpp"
#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/Format.hpp"
#include "import_hub/Dravis/SubCapInfo.hpp"
#include "import_hub/Dravis/TrackChoice.hpp"

namespace tovrin::otio::AvidMarkerFiles {
struct Context;
}

namespace tovrin {

using BinDocument = std::shared_ptr<avb::Kelmar>;
using AAFDocument = std::shared_ptr<aaf::Ostrel>;
using FCPDocumentRef = std::shared_ptr<const xmeml::FCPDocument>;
using SelectionPath = std::vector<avb::TreeSelection>;
using OptionalSelection = std::optional<avb::TreeSelection>;
using OptionalPath = std::optional<std::filesystem::path>;
using OptionalText = std::optional<std::string>;
using OptionalIndex = std::optional<std::uint32_t>;
using ToastList = std::vector<ToastItem>;
using CompositionChoices = std::vector<hub::Dravis::CompositionChoice>;
using TrackChoices = std::vector<hub::Dravis::TrackChoice>;

// The application's one state object: the open document (a bin, an AAF or MXF
// document, or an xmeml document), the browse state of each kind, the
// mob-graph and export-sheet fields, the status line and the banners; and
// every user action on them. Everything runs on the thread that made it.
//
// Each published field has a NOTIFY signal emitted on every assignment; each
// action, and each public setter, then emits one `changed()` after all of its
// assignments, which is what views refresh on. `browserFocusTokenChanged`
// asks the tree panes to slide the new level in and focus their list.
//
// The mob-graph resolves and track lists hold the mob-graph toolkits' values
// as QVariant: the model only stores, compares and clears them.
class DocumentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tovrin::BinDocument document READ document NOTIFY documentChanged)
    Q_PROPERTY(tovrin::AAFDocument aafDocument READ aafDocument NOTIFY aafDocumentChanged)
    Q_PROPERTY(tovrin::FCPDocumentRef fcpDocument READ fcpDocument NOTIFY fcpDocumentChanged)
    Q_PROPERTY(tovrin::OptionalPath fileURL READ fileURL NOTIFY fileURLChanged)
    Q_PROPERTY(tovrin::OptionalSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(tovrin::SelectionPath browsePath READ browsePath NOTIFY browsePathChanged)
    Q_PROPERTY(int browseSlide READ browseSlide NOTIFY browseSlideChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(qint64 treeRevision READ treeRevision NOTIFY treeRevisionChanged)
    Q_PROPERTY(quint64 browserFocusToken READ browserFocusToken NOTIFY browserFocusTokenChanged)
    Q_PROPERTY(tovrin::ToastList toasts READ toasts NOTIFY toastsChanged)
    Q_PROPERTY(bool showAbout READ showAbout WRITE setShowAbout NOTIFY showAboutChanged)
    Q_PROPERTY(bool showDravisExport READ showDravisExport WRITE setShowDravisExport NOTIFY showDravisExportChanged)
    Q_PROPERTY(bool showMobGraph READ showMobGraph WRITE setShowMobGraph NOTIFY showMobGraphChanged)
    Q_PROPERTY(QString mobGraphTitle READ mobGraphTitle WRITE setMobGraphTitle NOTIFY mobGraphTitleChanged)
    Q_PROPERTY(QVariant mobGraphResolve READ mobGraphResolve WRITE setMobGraphResolve NOTIFY mobGraphResolveChanged)
    Q_PROPERTY(QVariant aafMobGraphResolve READ aafMobGraphResolve WRITE setAafMobGraphResolve NOTIFY
                   aafMobGraphResolveChanged)
    Q_PROPERTY(bool mobGraphBusy READ mobGraphBusy WRITE setMobGraphBusy NOTIFY mobGraphBusyChanged)
    Q_PROPERTY(QString mobGraphPhase READ mobGraphPhase WRITE setMobGraphPhase NOTIFY mobGraphPhaseChanged)
    Q_PROPERTY(QVariantList mobGraphTracks READ mobGraphTracks WRITE setMobGraphTracks NOTIFY mobGraphTracksChanged)
    Q_PROPERTY(QVariantList aafMobGraphTracks READ aafMobGraphTracks WRITE setAafMobGraphTracks NOTIFY
                   aafMobGraphTracksChanged)
    Q_PROPERTY(
        int mobGraphTrackIndex READ mobGraphTrackIndex WRITE setMobGraphTrackIndex NOTIFY mobGraphTrackIndexChanged)
    Q_PROPERTY(tovrin::OptionalIndex mobGraphCompositionIndex READ mobGraphCompositionIndex WRITE
                   setMobGraphCompositionIndex NOTIFY mobGraphCompositionIndexChanged)
    Q_PROPERTY(tovrin::OptionalText aafMobGraphCompositionPath READ aafMobGraphCompositionPath WRITE
                   setAafMobGraphCompositionPath NOTIFY aafMobGraphCompositionPathChanged)
    Q_PROPERTY(tovrin::ExportKind dravisExportKind READ dravisExportKind WRITE setDravisExportKind NOTIFY
                   dravisExportKindChanged)
    Q_PROPERTY(tovrin::CompositionChoices dravisCompositions READ dravisCompositions WRITE setDravisCompositions NOTIFY
                   dravisCompositionsChanged)
    Q_PROPERTY(tovrin::TrackChoices dravisTracks READ dravisTracks WRITE setDravisTracks NOTIFY dravisTracksChanged)
    Q_PROPERTY(std::string dravisCompositionID READ dravisCompositionID WRITE setDravisCompositionID NOTIFY
                   dravisCompositionIDChanged)
    Q_PROPERTY(int dravisTrackIndex READ dravisTrackIndex WRITE setDravisTrackIndex NOTIFY dravisTrackIndexChanged)
    Q_PROPERTY(bool dravisIncludeSubCapAsMarkers READ dravisIncludeSubCapAsMarkers WRITE setDravisIncludeSubCapAsMarkers
                   NOTIFY dravisIncludeSubCapAsMarkersChanged)
    Q_PROPERTY(bool dravisIncludeEventMarkers READ dravisIncludeEventMarkers WRITE setDravisIncludeEventMarkers NOTIFY
                   dravisIncludeEventMarkersChanged)
    Q_PROPERTY(bool dravisIncludeSequenceMarkers READ dravisIncludeSequenceMarkers WRITE setDravisIncludeSequenceMarkers
                   NOTIFY dravisIncludeSequenceMarkersChanged)
    Q_PROPERTY(bool dravisIncludeClipMarkers READ dravisIncludeClipMarkers WRITE setDravisIncludeClipMarkers NOTIFY
                   dravisIncludeClipMarkersChanged)
    Q_PROPERTY(tovrin::hub::Dravis::SubCapInfo dravisSubCapInfo READ dravisSubCapInfo WRITE setDravisSubCapInfo NOTIFY
                   dravisSubCapInfoChanged)
    Q_PROPERTY(std::string aafBrowsePath READ aafBrowsePath NOTIFY aafBrowsePathChanged)
    Q_PROPERTY(tovrin::OptionalText aafSelectionPath READ aafSelectionPath WRITE setAafSelectionPath NOTIFY
                   aafSelectionPathChanged)
    Q_PROPERTY(std::string fcpBrowsePath READ fcpBrowsePath NOTIFY fcpBrowsePathChanged)
    Q_PROPERTY(tovrin::OptionalText fcpSelectionPath READ fcpSelectionPath WRITE setFcpSelectionPath NOTIFY
                   fcpSelectionPathChanged)

public:
    static constexpr const char* initialStatus = "Open an AVB, AAF, MXF or FCP 7 XML file";

    explicit DocumentModel(Services services, QObject* parent = nullptr);
    ~DocumentModel() override;

    // Published fields, in declaration order.
    const BinDocument& document() const { return document_; }
    const AAFDocument& aafDocument() const { return aafDocument_; }
    const FCPDocumentRef& fcpDocument() const { return fcpDocument_; }
    const OptionalPath& fileURL() const { return fileURL_; }
    const OptionalSelection& selection() const { return selection_; }
    const SelectionPath& browsePath() const { return browsePath_; }
    int browseSlide() const { return browseSlide_; }
    const QString& statusMessage() const { return statusMessage_; }
    qint64 treeRevision() const { return treeRevision_; }
    quint64 browserFocusToken() const { return browserFocusToken_; }
    const ToastList& toasts() const { return toasts_; }
    bool showAbout() const { return showAbout_; }
    bool showDravisExport() const { return showDravisExport_; }
    bool showMobGraph() const { return showMobGraph_; }
    const QString& mobGraphTitle() const { return mobGraphTitle_; }
    const QVariant& mobGraphResolve() const { return mobGraphResolve_; }
    const QVariant& aafMobGraphResolve() const { return aafMobGraphResolve_; }
    bool mobGraphBusy() const { return mobGraphBusy_; }
    const QString& mobGraphPhase() const { return mobGraphPhase_; }
    const QVariantList& mobGraphTracks() const { return mobGraphTracks_; }
    const QVariantList& aafMobGraphTracks() const { return aafMobGraphTracks_; }
    int mobGraphTrackIndex() const { return mobGraphTrackIndex_; }
    const OptionalIndex& mobGraphCompositionIndex() const { return mobGraphCompositionIndex_; }
    const OptionalText& aafMobGraphCompositionPath() const { return aafMobGraphCompositionPath_; }
    // Plain fields: they publish nothing.
    const SelectionPath& mobGraphOriginPath() const { return mobGraphOriginPath_; }
    const OptionalSelection& mobGraphOriginSelection() const { return mobGraphOriginSelection_; }
    const std::string& aafMobGraphOriginBrowsePath() const { return aafMobGraphOriginBrowsePath_; }
    const OptionalText& aafMobGraphOriginSelectionPath() const { return aafMobGraphOriginSelectionPath_; }
    bool mobGraphAwaitingReturn() const { return mobGraphAwaitingReturn_; }
    bool aafMobGraphAwaitingReturn() const { return aafMobGraphAwaitingReturn_; }
    quint64 mobGraphGeneration() const { return mobGraphGeneration_; }
    // Published again.
    ExportKind dravisExportKind() const { return dravisExportKind_; }
    const CompositionChoices& dravisCompositions() const { return dravisCompositions_; }
    const TrackChoices& dravisTracks() const { return dravisTracks_; }
    const std::string& dravisCompositionID() const { return dravisCompositionID_; }
    int dravisTrackIndex() const { return dravisTrackIndex_; }
    bool dravisIncludeSubCapAsMarkers() const { return dravisIncludeSubCapAsMarkers_; }
    bool dravisIncludeEventMarkers() const { return dravisIncludeEventMarkers_; }
    bool dravisIncludeSequenceMarkers() const { return dravisIncludeSequenceMarkers_; }
    bool dravisIncludeClipMarkers() const { return dravisIncludeClipMarkers_; }
    const hub::Dravis::SubCapInfo& dravisSubCapInfo() const { return dravisSubCapInfo_; }
    const std::string& aafBrowsePath() const { return aafBrowsePath_; }
    const OptionalText& aafSelectionPath() const { return aafSelectionPath_; }
    const std::string& fcpBrowsePath() const { return fcpBrowsePath_; }
    const OptionalText& fcpSelectionPath() const { return fcpSelectionPath_; }

    // Fields the views and sheets bind to.
    void setSelection(const OptionalSelection& value);
    void setShowAbout(bool value);
    void setShowDravisExport(bool value);
    void setShowMobGraph(bool value);
    void setMobGraphTitle(const QString& value);
    void setMobGraphResolve(const QVariant& value);
    void setAafMobGraphResolve(const QVariant& value);
    void setMobGraphBusy(bool value);
    void setMobGraphPhase(const QString& value);
    void setMobGraphTracks(const QVariantList& value);
    void setAafMobGraphTracks(const QVariantList& value);
    void setMobGraphTrackIndex(int value);
    void setMobGraphCompositionIndex(const OptionalIndex& value);
    void setAafMobGraphCompositionPath(const OptionalText& value);
    void setDravisExportKind(ExportKind value);
    void setDravisCompositions(const CompositionChoices& value);
    void setDravisTracks(const TrackChoices& value);
    void setDravisCompositionID(const std::string& value);
    void setDravisTrackIndex(int value);
    void setDravisIncludeSubCapAsMarkers(bool value);
    void setDravisIncludeEventMarkers(bool value);
    void setDravisIncludeSequenceMarkers(bool value);
    void setDravisIncludeClipMarkers(bool value);
    void setDravisSubCapInfo(const hub::Dravis::SubCapInfo& value);
    // The mob-graph origin, kept by the jumps out of the mob-graph sheet.
    void setMobGraphOrigin(SelectionPath path, OptionalSelection selection, bool awaitingReturn);
    void setAafMobGraphOrigin(std::string browsePath, OptionalText selectionPath, bool awaitingReturn);

    // Open by content: bin, then AAF or MXF, then xmeml; the name plays no part.
    void openFile(const std::filesystem::path& path);
    void openWithPanel();
    // The local files among dropped URLs, opened in order; false when none was one.
    bool handleDrop(const QList<QUrl>& urls);
    // Only local files named by an absolute path.
    static std::vector<std::filesystem::path> droppableFiles(const QList<QUrl>& urls);
    void newBin();
    bool selectionHasChildren(const avb::TreeSelection& selection);

    // ---- Exports (DocumentModelExports.cpp) ----
    // Every export makes all of its bytes first, then asks for a file, then
    // writes it atomically (no backup), then reports; a cancelled panel ends
    // it without a status text or banner. All run on the model's thread.

    // The open document as the import hub sees it: the bin, else the AAF or
    // MXF document, else the xmeml document; none with nothing open.
    std::optional<hub::Dravis::Document> currentDravisDocument() const;
    // `avb` with nothing open.
    hub::Dravis::Format dravisExportFormat() const;
    // With nothing open every flag is off but `supportsTrackPicker`.
    hub::Dravis::Capabilities dravisExportCapabilities() const;
    // The AAF selection's path, else the AAF level shown.
    std::string aafCurrentPath() const;
    // A bin is open and its selected object is a composition (class CMPO).
    bool isCompositionSelected() const;
    // The File > Export submenu's enabling: "OTIO (Dravis)…" with any document
    // open; the marker items with a composition selected in a bin or an AAF
    // or MXF document open.
    bool canExportDravisOTIO() const;
    bool canExportMarkers() const;

    // The export sheet: fills every sheet field and shows it.
    void prepareDravisExport(ExportKind kind, const OptionalText& preselectedCompositionID);
    // The preselected composition, else the one whose path holds it (the
    // longest id, counted in grapheme clusters), else the first.
    // `compositions` must not be empty.
    static std::string pickCompositionID(const OptionalText& preselected, const CompositionChoices& compositions);
    // Reloads the chosen composition's tracks, picks the first "Video" one
    // and recounts its SubCap captions.
    void refreshDravisTracks();
    // The sheet's composition picker: assigns `dravisCompositionID`, then
    // reloads the tracks.
    void chooseDravisComposition(const std::string& compositionID);
    // The sheet's Export button: the companion OTIO project, or the AAF
    // composition's markers as Avid text (false) or StreamItems XML (true).
    void performDravisExport();
    void exportAAFMarkers(bool asXML);
    // What the sheet's Export button calls for the prepared `dravisExportKind`.
    void performPreparedExport();

    // "OTIO (Dravis)…" and the marker items of File > Export and of the
    // panes' export menus, dispatched by what is open and selected.
    void exportDravisOTIO();
    void exportMarkers(bool asXML);
    void exportDravisForAVBSelection();
    void exportDravisForFCPSelection();

    // A bin's selected composition, directly: Avid-flavoured OTIO, and its
    // markers as Avid text (false) or StreamItems XML (true).
    void exportAvidOTIO();
    void exportAVBMarkers(bool asXML);

    // Default file names, before the safe-making and the suffix.
    std::string exportBaseName(const hub::Dravis::Document& document, const std::string& compositionID) const;
    std::string avbCompositionName(avb::Kelmar& bin, std::uint32_t index) const;
    // ---- end of exports ----

    // Banners.
    void showToast(ToastKind kind, const QString& title, const std::optional<QString>& message, double seconds);
    void dismissToast(const QUuid& id);

    // AVB browsing.
    std::vector<avb::TreeSelection> levelSelections(const OptionalSelection& level);
    OptionalSelection firstChildSelection(const avb::TreeSelection& selection);
    void goUp();
    void goToBreadcrumb(int count);
    void browseInto(const avb::TreeSelection& selection);
    bool canOpenSelection();
    // The level the AVB browser lists: the path's last element, none at the root.
    OptionalSelection currentLevel() const;

    // Xmeml browsing: every answer is worked out from the document and the
    // two paths when asked for; the actions change only the paths.
    using FCPBrowserRow = PathBrowserRow;
    std::vector<FCPBrowserRow> fcpRows() const;
    std::vector<PathCrumb> fcpBreadcrumbs() const;
    bool fcpCanOpenSelection() const;
    void fcpOpenPath(const std::string& path);
    void fcpGoUp();
    void fcpGoToBreadcrumb(int index);
    void setFcpSelectionPath(const OptionalText& path);
    // The path the properties pane examines: the selection, else the level shown.
    const std::string& fcpExaminedPath() const;
    std::string fcpSelectionTitle() const;
    std::string fcpSelectionSubtitle() const;
    std::vector<std::pair<std::string, std::string>> fcpPropertyRows() const;
    bool isFCPSequenceSelected() const;

    // AAF and MXF browsing: worked out from the document and the two paths
    // when asked for; the toolkit's composition listings are kept until the
    // document's contents change (moving between levels keeps them).
    using AAFBrowserRow = PathBrowserRow;
    std::shared_ptr<const PathLevel> aafLevel() const;
    std::vector<AAFBrowserRow> aafRows() const;
    std::vector<PathCrumb> aafBreadcrumbs() const;
    bool aafCanOpenSelection() const;
    void aafOpenPath(const std::string& path);
    void aafGoUp();
    void aafGoToBreadcrumb(int index);
    void setAafSelectionPath(const OptionalText& path);
    // Sets a property from typed text, read as its declared type, as one
    // undoable step; a text that reads as the value stored records and says
    // nothing, and one that does not fit is refused with the reason.
    PropertyEditOutcome aafSetProperty(const std::string& path, std::uint16_t pid, const std::string& text);
    // The path the properties pane examines: the selection, else the level shown.
    const std::string& aafExaminedPath() const;
    std::string aafSelectionTitle() const;
    std::string aafSelectionSubtitle() const;
    bool isAAFCompositionSelected() const;
    std::optional<std::vector<PathPropertyRow>> aafPropertyRows() const;
    std::string aafTitle(const std::string& path) const;
    OptionalText aafParentPath(const std::string& path) const;
    const AAFBrowse::CompositionCache::Counters& aafCacheCounters() const { return aafCache_->counters(); }

    // The open-counter: each open whose signature matched, and each New Bin.
    quint64 openCounter() const { return openCounter_; }
    // Runs the views' delayed steps (the viewer's "Copied").
    const std::shared_ptr<Scheduler>& scheduler() const { return services_.scheduler; }

    // Saving, undo and redo of a bin or an AAF/MXF document. Save and Save As
    // answer whether the file now holds the document. Each write first moves
    // the file at the target aside under a dated backup name beside it. Save
    // writes only unsaved changes (or a file gone from disk meanwhile); a
    // document never written goes to Save As. Save As always writes.
    bool canSave() const;
    bool canSaveAs() const;
    bool save();
    bool saveAs();
    // What Save and Save As run first: the window commits the text of a
    // field being edited, so that the file holds what the screen shows.
    void setCommitEditing(std::function<void()> commit) { commitEditing_ = std::move(commit); }
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    // Whether the open bin or AAF/MXF document has changes no save holds.
    bool hasUnsavedChanges() const;
    // Asks whether to save unsaved changes before the document is replaced
    // or the program ends; answers whether the action may go on (always,
    // without unsaved changes).
    bool confirmDiscardingChanges();
    // The name the question and the Save As panel give a document.
    QString documentFileName() const;

    // Bin edits: each is one undo step.
    bool canDelete();
    // Removes the selected object and every object it leaves unreachable.
    void deleteSelection();
    void deleteProperty(const PropertyEditTarget& target, const std::string& key, const std::string& classId);
    // Sets the value as given, a key the bin does not store included (for
    // scripts and tests; the user's edits come through the two below).
    void setObjectProperty(std::uint32_t index, const std::string& key, const avb::AVBValue& value);
    void setTrackProperty(std::uint32_t parent, std::int64_t trackIndex, const std::string& key,
                          const avb::AVBValue& value);
    // Typed text committed to a property (an object's, or a track row's key):
    // parsed by the kind of `current` and the range of the field that stores
    // it, then set as `commitPropertyValue` sets a value. Text that does not
    // parse is reported as "Edit failed: " and what the property needs. A
    // value equal to the stored one (the same text, or another way of
    // writing it) records, marks and says nothing; so does a picker's choice
    // of the value already held.
    PropertyEditOutcome commitPropertyText(const PropertyEditTarget& target, const std::string& key,
                                           const std::string& text, const std::optional<avb::AVBValue>& current,
                                           bool hexMode);
    // A picker's or a field's value: set only when the saved bin would hold
    // it as the pane then shows it (Kelmar::editProperty), with the keys
    // that store the same field; otherwise refused as "Edit failed: " and
    // the reason, with nothing recorded.
    PropertyEditOutcome commitPropertyValue(const PropertyEditTarget& target, const std::string& key,
                                            const avb::AVBValue& value);
    // Jumps a property row starts: to object `index` (nothing for 0 or a
    // missing one), into a list level, into the references of a property
    // (one reference jumps to it), and to the other objects sharing the
    // MobID of `properties`.
    void openObject(std::uint32_t index);
    void browseIntoList(const avb::TreeSelection& selection);
    void openPropertyRefs(const avb::TreeSelection& owner, const std::string& key);
    void showMobIDMatches(const avb::AVBPropertyMap& properties, std::optional<std::uint32_t> excluding);

    // The selected object's number when it is a First Bin (BINF).
    OptionalIndex selectedBINFIndex();
    void convertBINFToABIN();

    // ==== Mob graph: the sheet's actions, its background jobs and the jumps out of it.
    // Every start, cancel, close and dismissal moves `mobGraphGeneration` on;
    // a job's result is applied only while its generation is current and the
    // sheet is shown.
    //
    // Space in the bin or AAF browser: opens the sheet, in its loading state,
    // for the current selection (the AAF document's when one is open).
    void openMobGraph();
    void openAAFMobGraph();
    // The sheet's track picker writes through these; the shown index changes
    // only when the model sets `mobGraphTrackIndex`.
    void selectMobGraphTrack(std::int64_t index);
    void selectAAFMobGraphTrack(std::int64_t index);
    // The dig: resolves one listed segment, named by its `Segment::id()`.
    void resolveMobGraphSegment(const std::string& segmentID);
    void resolveAAFMobGraphSegment(const std::string& segmentID);
    // "Resolve all".
    void resolveAllMobGraphSegments();
    void resolveAllAAFMobGraphSegments();
    // "Done", "Cancel", Escape and the window's close button.
    void cancelMobGraph();
    // The first step of a jump out of the sheet.
    void closeMobGraph();
    // The window's dismissal handler, run whenever the sheet goes away.
    void mobGraphDismissed();
    // The jumps out of the sheet (after `closeMobGraph`, rememberOrigin true):
    // to a bin object, or to an AAF object path.
    void selectMobGraphObject(std::uint32_t index, bool rememberOrigin);
    void selectAAFMobGraphPath(const std::string& path, bool rememberOrigin);
    // Typed reads of the mob-graph fields held as QVariant: null or empty
    // when unset.
    const avb::AVBMobGraph::TrackResolve* mobGraphResolveValue() const;
    const aaf::AAFMobGraph::TrackResolve* aafMobGraphResolveValue() const;
    std::vector<avb::AVBMobGraph::TrackChoice> mobGraphTrackChoices() const;
    std::vector<aaf::AAFMobGraph::TrackChoice> aafMobGraphTrackChoices() const;
    // Whether a job that nobody has cancelled still reads the open document;
    // every change of it is refused until the work returns. A cancelled job
    // stops at its next read: a change waits for that, not for the job.
    bool isMobGraphReadingDocument() const;
    static constexpr const char* mobGraphReadingStatus =
        "Mob Graph is still reading the document; try again when it finishes";
    // How long a change waits for a cancelled job to notice.
    static constexpr int cancelledJobWaitMilliseconds = 2000;
    // ==== End of the mob-graph block.

signals:
    void changed();

    void documentChanged();
    void aafDocumentChanged();
    void fcpDocumentChanged();
    void fileURLChanged();
    void selectionChanged();
    void browsePathChanged();
    void browseSlideChanged();
    void statusMessageChanged();
    void treeRevisionChanged();
    void browserFocusTokenChanged();
    void toastsChanged();
    void showAboutChanged();
    void showDravisExportChanged();
    void showMobGraphChanged();
    void mobGraphTitleChanged();
    void mobGraphResolveChanged();
    void aafMobGraphResolveChanged();
    void mobGraphBusyChanged();
    void mobGraphPhaseChanged();
    void mobGraphTracksChanged();
    void aafMobGraphTracksChanged();
    void mobGraphTrackIndexChanged();
    void mobGraphCompositionIndexChanged();
    void aafMobGraphCompositionPathChanged();
    void dravisExportKindChanged();
    void dravisCompositionsChanged();
    void dravisTracksChanged();
    void dravisCompositionIDChanged();
    void dravisTrackIndexChanged();
    void dravisIncludeSubCapAsMarkersChanged();
    void dravisIncludeEventMarkersChanged();
    void dravisIncludeSequenceMarkersChanged();
    void dravisIncludeClipMarkersChanged();
    void dravisSubCapInfoChanged();
    void aafBrowsePathChanged();
    void aafSelectionPathChanged();
    void fcpBrowsePathChanged();
    void fcpSelectionPathChanged();

private:
    class Batch;
    friend class Batch;

    template <typename T>
    void assign(T& field, T value, void (DocumentModel::*notify)());
    // One assignment as an action of its own: one `changed()` after it.
    template <typename T>
    void publish(T& field, T value, void (DocumentModel::*notify)());
    void setStatus(const QString& text);
    void bumpTreeRevision();
    void bumpFocusToken();
    void browseFCP(int slide, const std::string& path, const OptionalText& cameFrom);
    void browseAAF(int slide, const std::string& path, const OptionalText& selection);
    // The row the AAF root level selects: that of `cameFrom` when the root
    // lists it, else the first.
    OptionalText aafRootRow(const OptionalText& cameFrom) const;
    AAFBrowse::Scope aafScope() const;
    OptionalSelection rootSelection() const;

    void openAVB(const std::filesystem::path& path);
    // `kind` names the format the signature found ("AAF" or "MXF").
    void openAAF(const std::filesystem::path& path, const QString& kind);
    void openFCP(const std::filesystem::path& path);
    void finishAAFOpen(AAFDocument document, const std::filesystem::path& path, quint64 openedAs);
    void failAAFOpen(const QString& description);
    void reportOpenFailure(const QString& description);
    void reportUnknownClasses();
    // What every successful open and New Bin does to the mob-graph and export-sheet fields.
    void cancelSheetsForNewDocument();
    void resetMobGraphTracks();

    // ---- Exports (DocumentModelExports.cpp) ----
    // Asks for a target proposing `proposedName`, adds a missing `extension`
    // and writes `bytes` atomically: the file written, or none when the panel
    // was cancelled or the write failed (reported through `fail`).
    std::optional<std::filesystem::path> saveExport(std::span<const std::uint8_t> bytes,
                                                    const std::string& proposedName, const QString& extension,
                                                    const std::function<void(const QString&)>& fail);
    // Reports a failed export: the status line, then an error banner.
    std::function<void(const QString&)> exportFailure(QString statusPrefix, QString title);
    std::optional<std::uint32_t> selectedCompositionIndex() const;
    // Reports a composition without markers ("No markers in NAME", the
    // context's name, else `fallbackName`) and answers true; false when it
    // has markers.
    bool reportNoMarkers(const otio::AvidMarkerFiles::Context& context, const std::string& fallbackName);
    // ---- end of exports ----

    // The Save As and export panels: they start in the folder last saved
    // to, else the document's; a name without the extension gets it.
    std::optional<std::filesystem::path> chooseSaveTarget(const QString& proposedName, const QString& extension);
    std::filesystem::path lastSaveFolder_;
    std::function<void()> commitEditing_;
    // Undo and redo keep the browser's place: the place of a step that
    // renumbered objects (by its undo serial), and the step's own renumbering
    // applied to wherever the browser stands.
    std::unordered_map<std::uint64_t, BrowsePlaces::RenumberingStep> renumberingSteps_;
    void recordRenumbering(std::vector<std::uint32_t> removed, BrowsePlaces::Place before);
    // The row of `selection` in the level the bin browser shows.
    std::optional<std::size_t> rowInLevel(const OptionalSelection& selection);
    // Where the bin browser stands after a deletion that removed `removed`
    // (numbered as before it) while it stood at `before`, the deleted object
    // on row `deletedRow`; records the step's renumbering for undo.
    void keepPlaceAfterDeletion(std::vector<std::uint32_t> removed, BrowsePlaces::Place before,
                                std::optional<std::size_t> deletedRow);
    void keepPlaceAfterUndoRedo(std::uint64_t step, bool undo);
    bool selectionExists(const avb::TreeSelection& selection) const;
    void keepAAFPlaceAfterUndoRedo();
    enum class SaveAction { save, saveAs };
    bool writeDocument(const std::filesystem::path& target, SaveAction action);
    void performUndoRedo(bool undo);
    void reportEditFailure(const QString& prefix, const std::exception& error);
    // The one way a bin property edit is stored, whoever made the value: as
    // given, or checked against what the bin stores.
    enum class Edit { asGiven, checked };
    PropertyEditOutcome storeProperty(const PropertyEditTarget& target, const std::string& key,
                                      const avb::AVBValue& value, Edit edit);

    // ==== Mob graph (private): the jobs, their finishing steps and the origin.
    class MobGraphJobs;
    friend class MobGraphJobs;
    void captureMobGraphOrigin();
    // Sets the refusal status and answers true while a job reads the open document.
    bool refuseWhileMobGraphReads();
    // The jobs whose work has not been handed back yet, oldest first.
    struct MobGraphJob;
    std::vector<std::shared_ptr<MobGraphJob>> mobGraphJobs_;
    // Moves the generation on and tells every running job to stop.
    void supersedeMobGraphJobs();
    // The bin last decoded whole before a job, and its undo step then.
    std::weak_ptr<const avb::Kelmar> mobGraphDecodedBin_;
    std::uint64_t mobGraphDecodedSerial_ = 0;
    // ==== End of the mob-graph block.

    Services services_;
    std::unique_ptr<AAFBrowse::CompositionCache> aafCache_;
    int batchDepth_ = 0;
    quint64 openCounter_ = 0;
    // The open-counter of the open that made the document shown now: an AAF
    // load finishing after a later open was shown is dropped.
    quint64 shownOpen_ = 0;
    // While a drop opens its files: the first question's answer, for the rest.
    bool dropping_ = false;
    std::optional<bool> dropAnswer_;

    BinDocument document_;
    AAFDocument aafDocument_;
    FCPDocumentRef fcpDocument_;
    OptionalPath fileURL_;
    OptionalSelection selection_;
    SelectionPath browsePath_;
    int browseSlide_ = 1;
    QString statusMessage_ = QString::fromUtf8(initialStatus);
    qint64 treeRevision_ = 0;
    quint64 browserFocusToken_ = 0;
    ToastList toasts_;
    bool showAbout_ = false;
    bool showDravisExport_ = false;
    bool showMobGraph_ = false;
    QString mobGraphTitle_ = QStringLiteral("Mob Graph");
    QVariant mobGraphResolve_;
    QVariant aafMobGraphResolve_;
    bool mobGraphBusy_ = false;
    QString mobGraphPhase_;
    QVariantList mobGraphTracks_;
    QVariantList aafMobGraphTracks_;
    int mobGraphTrackIndex_ = 0;
    OptionalIndex mobGraphCompositionIndex_;
    OptionalText aafMobGraphCompositionPath_;
    SelectionPath mobGraphOriginPath_;
    OptionalSelection mobGraphOriginSelection_;
    std::string aafMobGraphOriginBrowsePath_ = "/";
    OptionalText aafMobGraphOriginSelectionPath_;
    bool mobGraphAwaitingReturn_ = false;
    bool aafMobGraphAwaitingReturn_ = false;
    quint64 mobGraphGeneration_ = 0;
    ExportKind dravisExportKind_ = ExportKind::otioDravis;
    CompositionChoices dravisCompositions_;
    TrackChoices dravisTracks_;
    std::string dravisCompositionID_;
    int dravisTrackIndex_ = 0;
    bool dravisIncludeSubCapAsMarkers_ = false;
    bool dravisIncludeEventMarkers_ = true;
    bool dravisIncludeSequenceMarkers_ = true;
    bool dravisIncludeClipMarkers_ = true;
    hub::Dravis::SubCapInfo dravisSubCapInfo_;
    std::string aafBrowsePath_ = "/";
    OptionalText aafSelectionPath_;
    std::string fcpBrowsePath_ = "/";
    OptionalText fcpSelectionPath_;
};

}  // namespace tovrin
