// DocumentModel: the mob-graph sheet's actions, the background jobs behind
// it, and the jumps from it to the browser with the way back.
//
// Jobs read their document through a `std::shared_ptr<const …>` of their own,
// so opening another document neither frees nor changes what they read. A bin
// is decoded whole before each job, so the model's own reads decode nothing
// while a job reads; and while any job still reads the open document every
// change of it is refused. Closing the sheet, a newer job and another
// document cancel a job: its resolver asks a flag before each read and stops.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_set>

#include <QMetaType>
#include <QPointer>

#include "Tovrin/model/BinAccess.hpp"
#include "Tovrin/model/BrowserRows.hpp"
#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/DocumentModelBatch.hpp"
#include "Tovrin/model/MobGraphInspection.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/AVBBrowsePath.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin {

namespace {

using AVBGraph = avb::AVBMobGraph;
using AAFGraph = aaf::AAFMobGraph;

const QString mobGraphTitleText = QStringLiteral("Mob Graph");

// "12 segments", "1 segment".
QString segmentCount(std::size_t n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" segment") : QStringLiteral(" segments"));
}

// Track indices are positions in a list held in memory: they fit an int.
int trackIndexField(std::int64_t index) {
    if (index < 0) return 0;
    return index > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(index);
}

template <typename T>
const T* variantValue(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<T>()) return nullptr;
    return static_cast<const T*>(value.constData());
}

template <typename T>
QVariantList variantList(const std::vector<T>& values) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& value : values) list.push_back(QVariant::fromValue(value));
    return list;
}

template <typename T>
std::vector<T> valuesOf(const QVariantList& list) {
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& item : list)
        if (const T* value = variantValue<T>(item)) values.push_back(*value);
    return values;
}

// What a job's work hands to its finishing step: its value, or the
// description of what it threw.
template <typename T>
struct JobResult {
    std::optional<T> value;
    QString error;
};

using CancelTest = std::function<bool()>;

// A job's resolver, which stops at its next read once the job is cancelled.
std::unique_ptr<AVBGraph> avbGraph(const avb::Kelmar& bin, const CancelTest& cancelled) {
    auto graph = std::make_unique<AVBGraph>(bin);
    graph->setCancelTest(cancelled);
    return graph;
}

std::unique_ptr<AAFGraph> aafGraph(const aaf::Ostrel& document, const CancelTest& cancelled) {
    auto graph = std::make_unique<AAFGraph>(document);
    graph->setCancelTest(cancelled);
    return graph;
}

template <typename Resolve>
bool hasUnresolvedSegment(const Resolve& resolve) {
    for (const auto& segment : resolve.segments)
        if (!segment.mediaResolved) return true;
    return false;
}

}  // namespace

// One job's life as its work and the model see it: waiting for a thread,
// working, or done. A job cancelled before it began never reads.
struct DocumentModel::MobGraphJob {
    explicit MobGraphJob(const void* document) : document(document) {}

    const void* const document;
    std::atomic<bool> cancelled{false};

    // The work's side: false when the job was cancelled before it began.
    bool begin() {
        std::lock_guard lock(mutex_);
        if (cancelled) {
            phase_ = Phase::done;
            return false;
        }
        phase_ = Phase::working;
        return true;
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            phase_ = Phase::done;
        }
        ended_.notify_all();
    }
    // Whether the work reads the document now or may still begin to.
    bool mayRead() {
        std::lock_guard lock(mutex_);
        return phase_ == Phase::working || (phase_ == Phase::waiting && !cancelled);
    }
    // Waits up to `limit` for working to stop; true once it has (or never began).
    bool waitUntilStopped(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, limit, [this] { return phase_ != Phase::working; });
    }

private:
    enum class Phase { waiting, working, done };
    std::mutex mutex_;
    std::condition_variable ended_;
    Phase phase_ = Phase::waiting;
};

// The jobs: each start runs on the model's thread after the action's guards
// and field changes; the work runs on the runner's thread over its own
// resolver; the finishing step runs back on the model's thread.
class DocumentModel::MobGraphJobs {
public:
    // Starts `work` over `document` (kept alive by the job) and hands its
    // result to `apply` while the job's generation is current and the sheet
    // is shown; otherwise the result is dropped.
    // `work` is given the document and the cancel test its resolver asks.
    template <typename T, typename Document, typename Work, typename Apply>
    static void start(DocumentModel& model, std::shared_ptr<const Document> document, Work work, Apply apply) {
        auto result = std::make_shared<JobResult<T>>();
        auto job = std::make_shared<MobGraphJob>(document.get());
        model.mobGraphJobs_.push_back(job);
        const quint64 generation = model.mobGraphGeneration_;
        model.services_.jobRunner->start(
            [result, job, document = std::move(document), work = std::move(work)] {
                if (!job->begin()) return;
                const std::function<bool()> cancelled = [job] { return job->cancelled.load(); };
                try {
                    result->value.emplace(work(*document, cancelled));
                } catch (const std::exception& error) {
                    result->error = QString::fromUtf8(error.what());
                } catch (...) {
                    result->error = QStringLiteral("Unknown error");
                }
                job->end();
            },
            [self = QPointer<DocumentModel>(&model), result, job, generation, apply = std::move(apply)] {
                if (!self) return;
                DocumentModel& m = *self;
                // Whatever becomes of the result, changes may be allowed again.
                Batch batch(m);
                std::erase(m.mobGraphJobs_, job);
                if (generation != m.mobGraphGeneration_ || !m.showMobGraph_) return;
                m.assign(m.mobGraphBusy_, false, &DocumentModel::mobGraphBusyChanged);
                m.assign(m.mobGraphPhase_, QString(), &DocumentModel::mobGraphPhaseChanged);
                apply(m, *result);
            });
    }

    // As start, for a job whose failure shows `failureStatus` and its error;
    // a result goes to `use`.
    template <typename T, typename Document, typename Work, typename Use>
    static void start(DocumentModel& model, std::shared_ptr<const Document> document, QString failureStatus, Work work,
                      Use use) {
        start<T>(
            model, std::move(document), std::move(work),
            [failureStatus = std::move(failureStatus), use = std::move(use)](DocumentModel& m, JobResult<T>& result) {
                if (!result.value) {
                    fail(m, failureStatus, result.error);
                    return;
                }
                use(m, *result.value);
            });
    }

    // Moves the generation on and shows the job's phase and start text.
    static void begin(DocumentModel& m, const QString& phase, const QString& status) {
        m.supersedeMobGraphJobs();
        m.assign(m.mobGraphBusy_, true, &DocumentModel::mobGraphBusyChanged);
        m.assign(m.mobGraphPhase_, phase, &DocumentModel::mobGraphPhaseChanged);
        m.setStatus(status);
    }

    static void fail(DocumentModel& m, const QString& status, const QString& error) {
        m.setStatus(status);
        m.showToast(ToastKind::error, mobGraphTitleText, error, 5.0);
    }

    static void clearAVBOrigin(DocumentModel& m) {
        m.setMobGraphOrigin({}, std::nullopt, false);
        m.resetMobGraphTracks();
    }

    // Both openings: a clean sheet in its loading state.
    static void openLoading(DocumentModel& m) {
        m.resetMobGraphTracks();
        m.assign(m.mobGraphResolve_, QVariant(), &DocumentModel::mobGraphResolveChanged);
        m.assign(m.aafMobGraphResolve_, QVariant(), &DocumentModel::aafMobGraphResolveChanged);
    }

    // Decodes the bin whole, so that the model's reads write nothing while a
    // job reads it; false (with the failure's texts) when that fails.
    // Nothing leaves a chunk undecoded again, so one pass per bin suffices;
    // a changed undo step runs it again all the same, in case an edit added
    // objects.
    static bool decodeBin(DocumentModel& m, const QString& failureStatus) {
        const std::uint64_t serial = m.document_->undoStack().headSerial();
        if (m.mobGraphDecodedBin_.lock() == m.document_ && m.mobGraphDecodedSerial_ == serial) return true;
        try {
            m.document_->decodeAll();
            m.mobGraphDecodedBin_ = m.document_;
            m.mobGraphDecodedSerial_ = serial;
            return true;
        } catch (const std::exception& error) {
            fail(m, failureStatus, QString::fromUtf8(error.what()));
            return false;
        }
    }

    static std::shared_ptr<const avb::Kelmar> bin(const DocumentModel& m) { return m.document_; }
    static std::shared_ptr<const aaf::Ostrel> aaf(const DocumentModel& m) { return m.aafDocument_; }

    // ---- Listings

    static void finishAVBListing(DocumentModel& m, JobResult<MobGraphBuild>& result) {
        if (!result.value) {
            m.assign(m.showMobGraph_, false, &DocumentModel::showMobGraphChanged);
            clearAVBOrigin(m);
            fail(m, QStringLiteral("Mob Graph failed"), result.error);
            return;
        }
        if (const std::string* reason = result.value->asUnavailable()) {
            m.assign(m.showMobGraph_, false, &DocumentModel::showMobGraphChanged);
            clearAVBOrigin(m);
            m.setStatus(QStringLiteral("Mob Graph unavailable"));
            m.showToast(ToastKind::warning, mobGraphTitleText, QString::fromStdString(*reason), 6.0);
            return;
        }
        const MobGraphPayload& payload = *result.value->asResolved();
        const std::size_t n = payload.resolve.segments.size();
        m.assign(m.mobGraphResolve_, QVariant::fromValue(payload.resolve), &DocumentModel::mobGraphResolveChanged);
        m.assign(m.mobGraphTracks_, variantList(payload.tracks), &DocumentModel::mobGraphTracksChanged);
        m.assign(m.mobGraphTrackIndex_, trackIndexField(payload.selectedTrack),
                 &DocumentModel::mobGraphTrackIndexChanged);
        m.assign(m.mobGraphCompositionIndex_, payload.compositionIndex,
                 &DocumentModel::mobGraphCompositionIndexChanged);
        m.setStatus(QStringLiteral("Mob Graph \u00B7 ") + segmentCount(n));
        autoResolve(m, n);
    }

    static void finishAAFListing(DocumentModel& m, JobResult<AAFMobGraphBuild>& result) {
        if (!result.value) {
            m.assign(m.showMobGraph_, false, &DocumentModel::showMobGraphChanged);
            fail(m, QStringLiteral("Mob Graph failed"), result.error);
            return;
        }
        if (const std::string* reason = result.value->asUnavailable()) {
            m.assign(m.showMobGraph_, false, &DocumentModel::showMobGraphChanged);
            m.setStatus(QStringLiteral("Mob Graph unavailable"));
            m.showToast(ToastKind::warning, mobGraphTitleText, QString::fromStdString(*reason), 6.0);
            return;
        }
        const AAFMobGraphPayload& payload = *result.value->asResolved();
        const std::size_t n = payload.resolve.segments.size();
        m.assign(m.aafMobGraphResolve_, QVariant::fromValue(payload.resolve),
                 &DocumentModel::aafMobGraphResolveChanged);
        m.assign(m.aafMobGraphTracks_, variantList(payload.tracks), &DocumentModel::aafMobGraphTracksChanged);
        m.assign(m.mobGraphTrackIndex_, trackIndexField(payload.selectedTrack),
                 &DocumentModel::mobGraphTrackIndexChanged);
        m.assign(m.aafMobGraphCompositionPath_, payload.compositionPath,
                 &DocumentModel::aafMobGraphCompositionPathChanged);
        // A track or segment listed for its composition: the composition names the sheet.
        if (payload.compositionPath) {
            const std::string title = m.aafTitle(*payload.compositionPath);
            if (!title.empty())
                m.assign(m.mobGraphTitle_, QString::fromStdString(title), &DocumentModel::mobGraphTitleChanged);
        }
        m.setStatus(QStringLiteral("Mob Graph \u00B7 ") + segmentCount(n));
        autoResolve(m, n);
    }

    // A listing or track short enough is resolved whole at once.
    static constexpr std::size_t autoResolveLimit = 39;

    static void autoResolve(DocumentModel& m, std::size_t n) {
        if (n > autoResolveLimit) return;
        if (const auto* shown = m.mobGraphResolveValue()) {
            if (hasUnresolvedSegment(*shown)) m.resolveAllMobGraphSegments();
        } else if (const auto* shownAAF = m.aafMobGraphResolveValue()) {
            if (hasUnresolvedSegment(*shownAAF)) m.resolveAllAAFMobGraphSegments();
        }
    }

    // ---- Track, resolve-all and segment jobs

    static QString trackText(std::int64_t index) { return QStringLiteral("track ") + QString::number(index); }

    static void finishTrack(DocumentModel& m, std::int64_t index, std::size_t n) {
        m.setStatus(QStringLiteral("Mob Graph \u00B7 ") + trackText(index) + QStringLiteral(" \u00B7 ") +
                    QString::number(n) + QStringLiteral(" segs"));
        autoResolve(m, n);
    }

    static void finishResolveAll(DocumentModel& m, std::size_t n) {
        m.setStatus(QStringLiteral("Mob Graph \u00B7 ") + segmentCount(n) + QStringLiteral(" resolved"));
    }
};

// ---- Typed reads

const avb::AVBMobGraph::TrackResolve* DocumentModel::mobGraphResolveValue() const {
    return variantValue<AVBGraph::TrackResolve>(mobGraphResolve_);
}

const aaf::AAFMobGraph::TrackResolve* DocumentModel::aafMobGraphResolveValue() const {
    return variantValue<AAFGraph::TrackResolve>(aafMobGraphResolve_);
}

std::vector<avb::AVBMobGraph::TrackChoice> DocumentModel::mobGraphTrackChoices() const {
    return valuesOf<AVBGraph::TrackChoice>(mobGraphTracks_);
}

std::vector<aaf::AAFMobGraph::TrackChoice> DocumentModel::aafMobGraphTrackChoices() const {
    return valuesOf<AAFGraph::TrackChoice>(aafMobGraphTracks_);
}

namespace {

// The browse path whose level lists `target`, so that a jump shows the
// object as a row among its siblings rather than entering it: `base` cut
// after its deepest level that lists it (the level above the first lists
// the root); else `base` and the first level, breadth first below `near`
// and then below the root, that lists it. None when no level lists it.
// Each level is read once, so shared and circular references end.
std::optional<SelectionPath> listingPath(avb::Kelmar& bin, const avb::TreeSelection& target, const SelectionPath& base,
                                         const OptionalSelection& near) {
    const auto root = avb::TreeSelection::chunk(bin.header().rootIndex);
    const auto lists = [&](const avb::TreeSelection& level) {
        const auto children = childSelections(level, bin);
        return std::find(children.begin(), children.end(), target) != children.end();
    };
    for (std::size_t kept = base.size(); kept > 0; --kept)
        if (lists(base[kept - 1])) return SelectionPath(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(kept));
    if (target == root) return SelectionPath();

    std::unordered_set<avb::TreeSelection> seen;
    std::deque<avb::TreeSelection> queue;
    const auto below = [&](const avb::TreeSelection& start) -> std::optional<SelectionPath> {
        if (!(start.asChunk() || start.asTrack()) || !seen.insert(start).second) return std::nullopt;
        queue.assign(1, start);
        while (!queue.empty()) {
            const avb::TreeSelection level = std::move(queue.front());
            queue.pop_front();
            for (auto& child : childSelections(level, bin)) {
                if (child == target) {
                    SelectionPath path = base;
                    path.push_back(level);
                    return path;
                }
                if (seen.insert(child).second) queue.push_back(std::move(child));
            }
        }
        return std::nullopt;
    };
    if (near)
        if (auto path = below(*near)) return path;
    return below(root);
}

bool readsOpenDocument(const void* document, const void* bin, const void* aaf) {
    return document && (document == bin || document == aaf);
}

}  // namespace

bool DocumentModel::isMobGraphReadingDocument() const {
    return std::any_of(mobGraphJobs_.begin(), mobGraphJobs_.end(), [this](const auto& job) {
        return !job->cancelled && readsOpenDocument(job->document, document_.get(), aafDocument_.get()) &&
               job->mayRead();
    });
}

bool DocumentModel::refuseWhileMobGraphReads() {
    bool reading = isMobGraphReadingDocument();
    // A cancelled job stops at its next read; the change waits for that.
    for (const auto& job : mobGraphJobs_) {
        if (reading) break;
        if (job->cancelled && readsOpenDocument(job->document, document_.get(), aafDocument_.get()))
            reading = !job->waitUntilStopped(std::chrono::milliseconds(cancelledJobWaitMilliseconds));
    }
    if (!reading) return false;
    Batch batch(*this);
    setStatus(QString::fromUtf8(mobGraphReadingStatus));
    return true;
}

void DocumentModel::supersedeMobGraphJobs() {
    ++mobGraphGeneration_;  // unsigned: wraps
    for (const auto& job : mobGraphJobs_) job->cancelled = true;
}

// ---- Openings

void DocumentModel::openMobGraph() {
    if (aafDocument_) {
        openAAFMobGraph();
        return;
    }
    if (!document_) {
        showToast(ToastKind::warning, mobGraphTitleText, QStringLiteral("Open an AVB or AAF file first"), 6.0);
        return;
    }
    if (!selection_) {
        showToast(ToastKind::warning, mobGraphTitleText, QStringLiteral("Select a track or composition"), 6.0);
        return;
    }
    Batch batch(*this);
    if (!MobGraphJobs::decodeBin(*this, QStringLiteral("Mob Graph failed"))) {
        supersedeMobGraphJobs();
        MobGraphJobs::clearAVBOrigin(*this);
        return;
    }
    MobGraphJobs::begin(*this, QStringLiteral("Listing segments\u2026"),
                        QStringLiteral("Mob Graph: listing segments\u2026"));
    MobGraphJobs::openLoading(*this);
    assign(mobGraphTitle_, QString::fromStdString(treeSelectionTitle(*selection_, *document_)),
           &DocumentModel::mobGraphTitleChanged);
    captureMobGraphOrigin();
    assign(showMobGraph_, true, &DocumentModel::showMobGraphChanged);
    MobGraphJobs::start<MobGraphBuild>(
        *this, MobGraphJobs::bin(*this),
        [selection = *selection_](const avb::Kelmar& bin, const CancelTest& cancelled) {
            return inspectAVBMobGraph(bin, selection, cancelled);
        },
        &MobGraphJobs::finishAVBListing);
}

void DocumentModel::openAAFMobGraph() {
    if (!aafDocument_) return;
    const std::string path = aafSelectionPath_ ? *aafSelectionPath_ : aafBrowsePath_;
    if (path.empty()) {
        showToast(ToastKind::warning, mobGraphTitleText, QStringLiteral("Select a composition, Master, or Source"),
                  6.0);
        return;
    }
    Batch batch(*this);
    MobGraphJobs::begin(*this, QStringLiteral("Listing segments\u2026"),
                        QStringLiteral("Mob Graph: listing segments\u2026"));
    MobGraphJobs::openLoading(*this);
    // Titled by what is listed (a composition by its name), not by the level
    // that lists it.
    const std::string title = aafTitle(path);
    assign(mobGraphTitle_, title.empty() ? mobGraphTitleText : QString::fromStdString(title),
           &DocumentModel::mobGraphTitleChanged);
    setAafMobGraphOrigin(aafBrowsePath_, aafSelectionPath_, false);
    assign(showMobGraph_, true, &DocumentModel::showMobGraphChanged);
    MobGraphJobs::start<AAFMobGraphBuild>(
        *this, MobGraphJobs::aaf(*this),
        [path](const aaf::Ostrel& document, const CancelTest& cancelled) {
            return inspectAAFMobGraph(document, path, cancelled);
        },
        &MobGraphJobs::finishAAFListing);
}

// ---- Track choice

void DocumentModel::selectMobGraphTrack(std::int64_t index) {
    if (aafDocument_) {
        selectAAFMobGraphTrack(index);
        return;
    }
    if (!document_ || !mobGraphCompositionIndex_) return;
    const auto choices = mobGraphTrackChoices();
    if (std::none_of(choices.begin(), choices.end(), [&](const auto& c) { return c.index == index; })) return;
    const auto* shown = mobGraphResolveValue();
    // The listed track, or any while a job runs: the picker shows the listed one again.
    if ((mobGraphTrackIndex_ == index && shown && shown->trackIndex == index) || mobGraphBusy_) {
        publish(mobGraphTrackIndex_, mobGraphTrackIndex_, &DocumentModel::mobGraphTrackIndexChanged);
        return;
    }
    Batch batch(*this);
    if (!MobGraphJobs::decodeBin(*this, QStringLiteral("Mob Graph track resolve failed"))) return;
    MobGraphJobs::begin(
        *this, QStringLiteral("Listing ") + MobGraphJobs::trackText(index) + QStringLiteral("\u2026"),
        QStringLiteral("Mob Graph: listing ") + MobGraphJobs::trackText(index) + QStringLiteral("\u2026"));
    assign(mobGraphTrackIndex_, trackIndexField(index), &DocumentModel::mobGraphTrackIndexChanged);
    MobGraphJobs::start<AVBGraph::TrackResolve>(
        *this, MobGraphJobs::bin(*this), QStringLiteral("Mob Graph track resolve failed"),
        [composition = *mobGraphCompositionIndex_, index](const avb::Kelmar& bin, const CancelTest& cancelled) {
            return avbGraph(bin, cancelled)->resolveTrack(composition, index, false);
        },
        [index](DocumentModel& m, AVBGraph::TrackResolve& value) {
            const std::size_t n = value.segments.size();
            m.assign(m.mobGraphResolve_, QVariant::fromValue(std::move(value)), &DocumentModel::mobGraphResolveChanged);
            m.assign(m.mobGraphTitle_, QStringLiteral("Track ") + QString::number(index),
                     &DocumentModel::mobGraphTitleChanged);
            MobGraphJobs::finishTrack(m, index, n);
        });
}

void DocumentModel::selectAAFMobGraphTrack(std::int64_t index) {
    if (!aafDocument_ || !aafMobGraphCompositionPath_) return;
    const auto choices = aafMobGraphTrackChoices();
    if (std::none_of(choices.begin(), choices.end(), [&](const auto& c) { return c.index == index; })) return;
    const auto* shown = aafMobGraphResolveValue();
    if ((mobGraphTrackIndex_ == index && shown && shown->trackIndex == index) || mobGraphBusy_) {
        publish(mobGraphTrackIndex_, mobGraphTrackIndex_, &DocumentModel::mobGraphTrackIndexChanged);
        return;
    }
    Batch batch(*this);
    MobGraphJobs::begin(
        *this, QStringLiteral("Listing ") + MobGraphJobs::trackText(index) + QStringLiteral("\u2026"),
        QStringLiteral("Mob Graph: listing ") + MobGraphJobs::trackText(index) + QStringLiteral("\u2026"));
    assign(mobGraphTrackIndex_, trackIndexField(index), &DocumentModel::mobGraphTrackIndexChanged);
    MobGraphJobs::start<AAFGraph::TrackResolve>(
        *this, MobGraphJobs::aaf(*this), QStringLiteral("Mob Graph track resolve failed"),
        [composition = *aafMobGraphCompositionPath_, index](const aaf::Ostrel& document, const CancelTest& cancelled) {
            return aafGraph(document, cancelled)->resolveTrack(composition, index, false);
        },
        [index](DocumentModel& m, AAFGraph::TrackResolve& value) {
            const std::size_t n = value.segments.size();
            m.assign(m.aafMobGraphResolve_, QVariant::fromValue(std::move(value)),
                     &DocumentModel::aafMobGraphResolveChanged);
            MobGraphJobs::finishTrack(m, index, n);
        });
}

// ---- Digging one segment

void DocumentModel::resolveMobGraphSegment(const std::string& segmentID) {
    if (aafDocument_) {
        resolveAAFMobGraphSegment(segmentID);
        return;
    }
    const auto* shown = mobGraphResolveValue();
    if (!document_ || !shown) return;
    auto copy = std::make_shared<AVBGraph::TrackResolve>(*shown);
    const auto found = std::find_if(copy->segments.begin(), copy->segments.end(),
                                    [&](const AVBGraph::Segment& s) { return s.id() == segmentID; });
    if (found == copy->segments.end() || found->mediaResolved || mobGraphBusy_) return;
    const auto position = static_cast<std::size_t>(found - copy->segments.begin());
    Batch batch(*this);
    if (!MobGraphJobs::decodeBin(*this, QStringLiteral("Mob Graph segment resolve failed"))) return;
    MobGraphJobs::begin(*this,
                        QStringLiteral("Resolving #") + QString::number(found->atomIndex) + QLatin1Char(' ') +
                            QString::fromStdString(found->classId) + QStringLiteral("\u2026"),
                        QStringLiteral("Mob Graph: resolving segment\u2026"));
    MobGraphJobs::start<AVBGraph::Segment>(
        *this, MobGraphJobs::bin(*this), QStringLiteral("Mob Graph segment resolve failed"),
        [segment = *found, mediaKind = copy->mediaKindId](const avb::Kelmar& bin, const CancelTest& cancelled) {
            return avbGraph(bin, cancelled)->enrichSegment(segment, mediaKind);
        },
        [copy, position](DocumentModel& m, AVBGraph::Segment& value) {
            const QString status = QStringLiteral("Mob Graph \u00B7 #") + QString::number(value.atomIndex) +
                                   QLatin1Char(' ') + QString::fromStdString(value.classId);
            copy->segments[position] = std::move(value);
            m.assign(m.mobGraphResolve_, QVariant::fromValue(std::move(*copy)), &DocumentModel::mobGraphResolveChanged);
            m.setStatus(status);
        });
}

void DocumentModel::resolveAAFMobGraphSegment(const std::string& segmentID) {
    const auto* shown = aafMobGraphResolveValue();
    if (!aafDocument_ || !shown) return;
    auto copy = std::make_shared<AAFGraph::TrackResolve>(*shown);
    const auto found = std::find_if(copy->segments.begin(), copy->segments.end(),
                                    [&](const AAFGraph::Segment& s) { return s.id() == segmentID; });
    if (found == copy->segments.end() || found->mediaResolved || mobGraphBusy_) return;
    const auto position = static_cast<std::size_t>(found - copy->segments.begin());
    Batch batch(*this);
    MobGraphJobs::begin(
        *this, QStringLiteral("Resolving ") + QString::fromStdString(found->className) + QStringLiteral("\u2026"),
        QStringLiteral("Mob Graph: resolving segment\u2026"));
    MobGraphJobs::start<AAFGraph::Segment>(
        *this, MobGraphJobs::aaf(*this), QStringLiteral("Mob Graph segment resolve failed"),
        [segment = *found, editFps = copy->editFps](const aaf::Ostrel& document, const CancelTest& cancelled) {
            return aafGraph(document, cancelled)->enrichSegment(segment, editFps);
        },
        [copy, position](DocumentModel& m, AAFGraph::Segment& value) {
            const QString status = QStringLiteral("Mob Graph \u00B7 ") + QString::fromStdString(value.className);
            copy->segments[position] = std::move(value);
            m.assign(m.aafMobGraphResolve_, QVariant::fromValue(std::move(*copy)),
                     &DocumentModel::aafMobGraphResolveChanged);
            m.setStatus(status);
        });
}

// ---- Resolving every segment

void DocumentModel::resolveAllMobGraphSegments() {
    if (aafDocument_) {
        resolveAllAAFMobGraphSegments();
        return;
    }
    const auto* shown = mobGraphResolveValue();
    if (!document_ || !shown || mobGraphBusy_ || !hasUnresolvedSegment(*shown)) return;
    Batch batch(*this);
    if (!MobGraphJobs::decodeBin(*this, QStringLiteral("Mob Graph resolve-all failed"))) return;
    const std::int64_t track = shown->trackIndex.value_or(mobGraphTrackIndex_);
    auto work = [composition = mobGraphCompositionIndex_, track, component = shown->componentIndex,
                 mediaKind = shown->mediaKindId](const avb::Kelmar& bin, const CancelTest& cancelled) {
        const auto graph = avbGraph(bin, cancelled);
        return composition ? graph->resolveTrack(*composition, track, true)
                           : graph->resolveComponent(component, mediaKind, true);
    };
    MobGraphJobs::begin(*this, QStringLiteral("Resolving all segments\u2026"),
                        QStringLiteral("Mob Graph: resolving all segments\u2026"));
    MobGraphJobs::start<AVBGraph::TrackResolve>(
        *this, MobGraphJobs::bin(*this), QStringLiteral("Mob Graph resolve-all failed"), std::move(work),
        [](DocumentModel& m, AVBGraph::TrackResolve& value) {
            const std::size_t n = value.segments.size();
            m.assign(m.mobGraphResolve_, QVariant::fromValue(std::move(value)), &DocumentModel::mobGraphResolveChanged);
            MobGraphJobs::finishResolveAll(m, n);
        });
}

void DocumentModel::resolveAllAAFMobGraphSegments() {
    const auto* shown = aafMobGraphResolveValue();
    if (!aafDocument_ || !shown || mobGraphBusy_ || !hasUnresolvedSegment(*shown)) return;
    Batch batch(*this);
    const std::int64_t track = shown->trackIndex.value_or(mobGraphTrackIndex_);
    auto work = [composition = aafMobGraphCompositionPath_, track, segmentPath = shown->segmentPath,
                 label = shown->mediaKindLabel](const aaf::Ostrel& document, const CancelTest& cancelled) {
        const auto graph = aafGraph(document, cancelled);
        return composition ? graph->resolveTrack(*composition, track, true)
                           : graph->resolveSegmentPath(segmentPath, label, true);
    };
    MobGraphJobs::begin(*this, QStringLiteral("Resolving all segments\u2026"),
                        QStringLiteral("Mob Graph: resolving all segments\u2026"));
    MobGraphJobs::start<AAFGraph::TrackResolve>(
        *this, MobGraphJobs::aaf(*this), QStringLiteral("Mob Graph resolve-all failed"), std::move(work),
        [](DocumentModel& m, AAFGraph::TrackResolve& value) {
            const std::size_t n = value.segments.size();
            m.assign(m.aafMobGraphResolve_, QVariant::fromValue(std::move(value)),
                     &DocumentModel::aafMobGraphResolveChanged);
            MobGraphJobs::finishResolveAll(m, n);
        });
}

// ---- Closing

void DocumentModel::cancelMobGraph() {
    Batch batch(*this);
    // Only a job that was still running is cancelled; closing a finished
    // graph is no failure of anything.
    const bool stopping = mobGraphBusy_;
    closeMobGraph();
    MobGraphJobs::clearAVBOrigin(*this);
    setStatus(stopping ? QStringLiteral("Mob Graph cancelled") : QStringLiteral("Mob Graph closed"));
}

void DocumentModel::closeMobGraph() {
    Batch batch(*this);
    supersedeMobGraphJobs();
    assign(showMobGraph_, false, &DocumentModel::showMobGraphChanged);
    assign(mobGraphBusy_, false, &DocumentModel::mobGraphBusyChanged);
    assign(mobGraphPhase_, QString(), &DocumentModel::mobGraphPhaseChanged);
    assign(mobGraphResolve_, QVariant(), &DocumentModel::mobGraphResolveChanged);
    assign(aafMobGraphResolve_, QVariant(), &DocumentModel::aafMobGraphResolveChanged);
    resetMobGraphTracks();
}

void DocumentModel::mobGraphDismissed() {
    Batch batch(*this);
    supersedeMobGraphJobs();
    assign(mobGraphBusy_, false, &DocumentModel::mobGraphBusyChanged);
    assign(mobGraphPhase_, QString(), &DocumentModel::mobGraphPhaseChanged);
    assign(showMobGraph_, false, &DocumentModel::showMobGraphChanged);
}

// ---- Return origin and jumps

void DocumentModel::captureMobGraphOrigin() {
    SelectionPath path = browsePath_;
    if (document_ && selection_) {
        if (const auto* track = selection_->asTrack()) {
            const auto object = avb::TreeSelection::chunk(track->parent);
            if (std::find(path.begin(), path.end(), object) == path.end()) {
                if (path.empty()) path.push_back(avb::TreeSelection::chunk(document_->header().rootIndex));
                path.push_back(object);
            }
        }
    }
    setMobGraphOrigin(std::move(path), selection_, false);
}

void DocumentModel::selectMobGraphObject(std::uint32_t index, bool rememberOrigin) {
    if (index == 0 || !document_ || !BinAccess::object(*document_, index)) return;
    Batch batch(*this);
    const auto target = avb::TreeSelection::chunk(index);
    // From the origin when Back is to return there, else from where the browser stands.
    const SelectionPath& base = rememberOrigin ? mobGraphOriginPath_ : browsePath_;
    auto listing = listingPath(*document_, target, base, rememberOrigin ? mobGraphOriginSelection_ : selection_);
    // Listed nowhere: the object's own level, after the base.
    SelectionPath path = listing ? std::move(*listing) : avb::AVBBrowsePath::appending(base, target);
    if (rememberOrigin) {
        mobGraphAwaitingReturn_ = true;
    } else {
        setMobGraphOrigin({}, std::nullopt, false);
        resetMobGraphTracks();
    }
    assign(browseSlide_, path.size() < browsePath_.size() ? -1 : 1, &DocumentModel::browseSlideChanged);
    assign(browsePath_, std::move(path), &DocumentModel::browsePathChanged);
    assign(selection_, OptionalSelection(target), &DocumentModel::selectionChanged);
    QString status = QStringLiteral("Selected #") + QString::number(index);
    if (rememberOrigin) status += QStringLiteral(" \u2014 ") + services_.backShortcutText + " returns to origin";
    setStatus(status);
    bumpFocusToken();
}

void DocumentModel::selectAAFMobGraphPath(const std::string& path, bool rememberOrigin) {
    if (!aafDocument_ || path.empty()) return;
    Batch batch(*this);
    if (rememberOrigin) aafMobGraphAwaitingReturn_ = true;
    const auto slash = path.rfind('/');
    std::string level = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    // The level must list the object: else the one the browser itself goes
    // up to from it (a composition's is the Compositions folder).
    if (!AAFBrowse::level(aafScope(), level)->indexOf(path))
        if (auto parent = aafParentPath(path)) level = *parent;
    assign(aafBrowsePath_, level, &DocumentModel::aafBrowsePathChanged);
    assign(aafSelectionPath_, OptionalText(path), &DocumentModel::aafSelectionPathChanged);
    // Only the browser moved: the toolkit's listings stay valid.
    const qint64 before = treeRevision_;
    bumpTreeRevision();
    aafCache_->carry(aafDocument_.get(), before, treeRevision_);
    setStatus(rememberOrigin
                  ? QStringLiteral("Selected AAF path \u2014 ") + services_.backShortcutText + " returns to origin"
                  : QStringLiteral("Selected AAF path"));
    bumpFocusToken();
}

}  // namespace tovrin
