/*
 * Keeps a cached list of segment facts and a selected segment id in step with the result the host
 * supplies, and derives the sheet's tables, dig panel and texts from them. `setInputs` comes
 * first: it compares the new kind with the previous one, refreshes the facts and tells the page
 * what to redraw. User actions go out through the host's callbacks, and their results come back
 * through a later `setInputs`. The dig panel's getters go through `digState`, which looks the
 * selected id up in the facts. The static helpers at the end build the texts and cells that the
 * kinds share.
 */
#include "Tovrin/model/MobGraphSheetViewModel.hpp"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

namespace tovrin {

using ViewModel = MobGraphSheetViewModel;
using Table = MobGraphScrollTableViewModel;

namespace {

// The format has to match the type of `value`. `snprintf` returns the length the full text would
// have, so the result is capped at the 63 characters the buffer can hold besides the terminator; a
// negative return gives an empty string.
std::string formatted(const char* format, auto value) {
    char buffer[64];
    const int written = std::snprintf(buffer, sizeof buffer, format, value);
    return written < 0 ? std::string() : std::string(buffer, std::min<std::size_t>(sizeof buffer - 1, written));
}

}  // namespace

// Decides between a full table reset and a list of changed segments. The selection is kept while
// the track stays the same, even when the tables are reset; an id that no longer exists then reads
// as no selection.
ViewModel::Change ViewModel::setInputs(Inputs next) {
    Change change;
    const bool first = !hasInputs_;
    // Holds the old kind alive past the assignment to `inputs_`, since the segment comparison
    // below still reads it.
    const std::shared_ptr<const Kind> previous = inputs_.kind;
    const bool sameTrack = !first && previous && next.kind && next.kind->sameTrack(*previous);
    inputs_ = std::move(next);
    hasInputs_ = true;
    const Kind* kind = inputs_.kind.get();

    // `facts_` still describes the previous kind here, so its size is the old segment count. A
    // different count leaves `tablesReset` at its default of true.
    if (sameTrack && kind->segmentCount() == facts_.size()) {
        // A dig or "Resolve all": only the segments that differ are looked at
        // again, so an update costs one comparison per segment.
        std::vector<std::pair<std::size_t, SegmentFacts>> changed;
        // The new facts are collected first and stored only if every id matches. A changed id ends
        // the loop with `facts_` untouched and leads to the full rebuild. With ids unchanged,
        // `firstOfID_` stays valid and needs no update.
        bool sameIDs = true;
        for (std::size_t i = 0; i < facts_.size() && sameIDs; ++i) {
            if (kind->sameSegment(*previous, i)) continue;
            SegmentFacts facts = kind->segmentFacts(i);
            sameIDs = facts.id == facts_[i].id;
            changed.emplace_back(i, std::move(facts));
        }
        if (sameIDs) {
            change.tablesReset = false;
            for (auto& [segment, facts] : changed) {
                facts_[segment] = std::move(facts);
                change.changedSegments.push_back(segment);
            }
        }
    }
    // Has to run before the selection below, because `selectFirstSegment` reads the rebuilt facts.
    if (change.tablesReset) rebuildFacts();
    if (!sameTrack) {
        const auto before = selectedSegmentID_;
        selectFirstSegment();
        change.selectionChanged = first || before != selectedSegmentID_;
        // Cleared even if the new track's first segment has the same id, so that segment can be
        // asked for again.
        dugSelected_.reset();
        if (change.selectionChanged) revealMessage_.reset();
    }
    return change;
}

// Does nothing without a selection that names a segment, while busy, when the segment is resolved,
// or when it was already asked for.
void ViewModel::digSelectedSegment() {
    const auto segment = selectedSegment();
    if (!segment || inputs_.isBusy || facts_[*segment].resolved || dugSelected_ == selectedSegmentID_) return;
    // Recorded before the call, so a callback that leads back here does not ask a second time.
    dugSelected_ = selectedSegmentID_;
    // The callback is copied before it is called: the host may call `setInputs` from inside it,
    // which would replace the stored function while it runs.
    if (const auto enrich = inputs_.onEnrichSegment) enrich(*selectedSegmentID_);
}

// Refills the facts and the id lookup together. A null kind leaves both empty, so a non-empty
// `facts_` implies that there is a kind.
void ViewModel::rebuildFacts() {
    facts_.clear();
    firstOfID_.clear();
    const Kind* kind = inputs_.kind.get();
    if (!kind) return;
    const std::size_t count = kind->segmentCount();
    facts_.reserve(count);
    firstOfID_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        facts_.push_back(kind->segmentFacts(i));
        // `try_emplace` keeps the earlier entry for a repeated id: ids a, b, a give a at 0 and b
        // at 1.
        firstOfID_.try_emplace(facts_.back().id, i);
    }
}

void ViewModel::selectFirstSegment() {
    selectedSegmentID_.reset();
    for (const auto& facts : facts_) {
        if (facts.clip) {
            selectedSegmentID_ = facts.id;
            return;
        }
    }
    if (!facts_.empty()) selectedSegmentID_ = facts_.front().id;
}

// Unlike `digSelectedSegment`, this does not look at `isBusy` or `dugSelected_`, so picking an
// unresolved segment again asks again. An id that names no segment is still stored, but nothing is
// dug for it.
void ViewModel::selectSegment(const std::string& id) {
    if (selectedSegmentID_ != id) revealMessage_.reset();
    selectedSegmentID_ = id;
    if (const auto observer = selectionObserver_) observer();
    const auto segment = segmentOf(id);
    if (!segment || facts_[*segment].resolved) return;
    if (const auto enrich = inputs_.onEnrichSegment) enrich(id);
}

std::optional<std::size_t> ViewModel::segmentOf(std::string_view id) const {
    const auto found = firstOfID_.find(std::string(id));
    if (found == firstOfID_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::size_t> ViewModel::selectedSegment() const {
    if (!selectedSegmentID_) return std::nullopt;
    return segmentOf(*selectedSegmentID_);
}

// Turns the bound track index into a list position. With entries of index 3 and 7, a bound value
// of 7 gives position 1.
std::optional<std::size_t> ViewModel::pickerPosition() const {
    const std::int64_t value = inputs_.selectedTrackIndex.value();
    for (std::size_t i = 0; i < inputs_.tracks.size(); ++i)
        if (inputs_.tracks[i].index == value) return i;
    return std::nullopt;
}

// The reverse of `pickerPosition`: position 1 of entries 3 and 7 writes 7. A position past the end
// is ignored. The displayed track changes once the host supplies new inputs.
void ViewModel::chooseTrack(std::size_t position) const {
    if (position < inputs_.tracks.size()) inputs_.selectedTrackIndex.write(inputs_.tracks[position].index);
}

// Gaps count too: one unresolved segment of either sort is enough. An empty track gives false.
bool ViewModel::resolveAllEnabled() const {
    if (inputs_.isBusy) return false;
    for (const auto& facts : facts_)
        if (!facts.resolved) return true;
    return false;
}

void ViewModel::resolveAll() const {
    if (!resolveAllEnabled()) return;
    if (const auto action = inputs_.onResolveAll) action();
}

void ViewModel::close() const {
    if (const auto action = inputs_.onClose) action();
}

// A summary set by the host wins even when it is an empty string, because the test is for presence
// and not for content.
std::string ViewModel::summaryText() const {
    if (inputs_.summary) return *inputs_.summary;
    return kind() ? kind()->summaryText() : std::string();
}

std::optional<ViewModel::TimingLine> ViewModel::timingLine() const {
    return kind() ? kind()->timingLine() : std::nullopt;
}

std::vector<std::string> ViewModel::mobGraphCountsLine() const {
    std::int64_t clips = 0, gaps = 0;
    // The conditional yields a reference to one of the two counters, which is then incremented.
    // Segments that are not clips count as gaps.
    for (const auto& facts : facts_) ++(facts.clip ? clips : gaps);
    return mobGraphCountsLine(clips, gaps);
}

std::vector<std::string> ViewModel::mobGraphCountsLine(std::int64_t clips, std::int64_t gaps) {
    return {"clips " + formatted("%" PRId64, clips), "gaps " + formatted("%" PRId64, gaps), std::string(countsHint)};
}

// The order has to match the cells pushed by `segmentCells`, which are matched to columns by
// position.
const std::vector<Table::Column>& ViewModel::segmentColumns() {
    using A = Table::Alignment;
    static const std::vector<Table::Column> columns = {
        {"st", "st", 48, A::trailing, false},     {"kind", "kind", 44, A::leading, false},
        {"atom", "atom", 100, A::leading, false}, {"len", "len", 48, A::trailing, false},
        {"name", "name", 220, A::leading, false}, {"status", "status", 52, A::leading, false},
        {"path", "path", 360, A::leading, false},
    };
    return columns;
}

std::vector<Table::Column> ViewModel::descriptorColumns(double objectWidth, bool objectFlexible) {
    using A = Table::Alignment;
    return {{"idx", "#", objectWidth, A::leading, objectFlexible},
            {"class", "class", 160, A::leading, false},
            {"role", "role", 100, A::leading, false},
            {"detail", "detail", 200, A::leading, true}};
}

std::vector<Table::Column> ViewModel::peerColumns(double objectWidth) {
    using A = Table::Alignment;
    return {{"rank", "rank", 48, A::trailing, false},
            {"idx", "#", objectWidth, A::leading, false},
            {"class", "class", 120, A::leading, false},
            {"name", "name", 160, A::leading, true}};
}

std::vector<Table::Column> ViewModel::hopColumns(double objectWidth) {
    using A = Table::Alignment;
    return {{"step", "step", 44, A::trailing, false},
            {"label", "label", 120, A::leading, false},
            {"from", "from", objectWidth, A::leading, false},
            {"to", "to", objectWidth, A::leading, false},
            {"detail", "detail", 200, A::leading, true}};
}

// Needs a kind and an index in range; it is meant for the indices in `Change::changedSegments`.
Table::Row ViewModel::segmentRow(std::size_t segment) const {
    return kind()->segmentRow(segment, selectedSegmentID_);
}

std::vector<Table::Row> ViewModel::segmentRows() const {
    std::vector<Table::Row> rows;
    if (!kind()) return rows;
    rows.reserve(facts_.size());
    for (std::size_t i = 0; i < facts_.size(); ++i) rows.push_back(kind()->segmentRow(i, selectedSegmentID_));
    return rows;
}

// The actions capture `this`, so the table must not outlive the view-model. Selecting changes
// state, which is why this builder is not const while the others are. Without a kind the columns
// remain and the rows are empty.
Table::Inputs ViewModel::segmentsTable() {
    Table::Inputs table;
    table.columns = segmentColumns();
    table.rows = segmentRows();
    table.selectedID = selectedSegmentID_;
    table.onJump = [this](const std::string& target) { openLink(target); };
    table.onSelect = [this](const std::string& id) { selectSegment(id); };
    table.claimKeyboardFocusOnAppear = true;
    return table;
}

// Tests the same rows that `descriptorsTable` shows, so the section and its content agree.
bool ViewModel::showsDescriptors() const {
    return kind() && !kind()->descriptorRows().empty();
}

bool ViewModel::showsPeers() const {
    return kind() && !kind()->peerRows().empty();
}

Table::Inputs ViewModel::descriptorsTable() const {
    Table::Inputs table;
    if (!kind()) return table;
    table.columns = kind()->descriptorColumns();
    table.rows = kind()->descriptorRows();
    table.onJump = [this](const std::string& target) { openLink(target); };
    table.maxVisibleRows = 5;
    table.wrapCells = true;
    return table;
}

Table::Inputs ViewModel::peersTable() const {
    Table::Inputs table;
    if (!kind()) return table;
    table.columns = kind()->peerColumns();
    table.rows = kind()->peerRows();
    table.onJump = [this](const std::string& target) { openLink(target); };
    table.maxVisibleRows = 5;
    return table;
}

Table::Inputs ViewModel::hopsTable() const {
    Table::Inputs table;
    if (!kind()) return table;
    table.columns = kind()->hopColumns();
    // The resolved state guarantees a selected segment and a kind, so both can be dereferenced. In
    // the other states the table keeps its columns and has no rows.
    if (digState() == DigState::resolved) table.rows = kind()->hopRows(*selectedSegment());
    table.onJump = [this](const std::string& target) { openLink(target); };
    return table;
}

void ViewModel::openLink(const std::string& target) const {
    if (kind()) kind()->openLink(target);
}

// A selected id that no longer names a segment reads as `noSelection`. An unresolved segment reads
// as `resolving` whether or not a dig is running.
ViewModel::DigState ViewModel::digState() const {
    const auto segment = selectedSegment();
    if (!segment) return DigState::noSelection;
    return facts_[*segment].resolved ? DigState::resolved : DigState::resolving;
}

std::string ViewModel::digTitle() const {
    return kind() ? kind()->digTitle(selectedSegment()) : std::string("Dig");
}

std::vector<ViewModel::DigNode> ViewModel::digChain() const {
    if (digState() != DigState::resolved) return {};
    return kind()->digChain(*selectedSegment());
}

std::optional<ViewModel::StatusChip> ViewModel::statusChip() const {
    if (digState() != DigState::resolved) return std::nullopt;
    const std::size_t segment = *selectedSegment();
    return statusChip(facts_[segment].status, kind()->notes(segment));
}

// The chip shows the status in capitals and the notes as tool tip. For `warn` with notes a and b
// this gives "WARN" and "a · b"; without notes the tool tip is "warn".
ViewModel::StatusChip ViewModel::statusChip(Status status, const std::vector<std::string>& notes) {
    std::string upper(rawValue(status));
    // `toupper` is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {upper, status, notes.empty() ? std::string(rawValue(status)) : joined(notes, " \u00B7 ")};
}

std::optional<ViewModel::Detail> ViewModel::detail() const {
    if (digState() != DigState::resolved) return std::nullopt;
    return kind()->detail(*selectedSegment());
}

std::string ViewModel::busyText() const {
    return inputs_.busyPhase.empty() ? std::string(defaultBusyPhase) : inputs_.busyPhase;
}

// Return, Enter and Escape all close the sheet, also while busy, and are reported as handled.
bool ViewModel::pressKey(Key key) const {
    if (key == Key::other) return false;
    close();
    return true;
}

// A relative path is rejected before the disk is looked at, so it is not resolved against the
// working directory. The `error_code` overload turns a failed lookup into the same message instead
// of an exception.
std::optional<std::string> ViewModel::revealProblem(std::string_view mediaPath) {
    const std::filesystem::path path(mediaPath);
    std::error_code error;
    // "C:\…" and "\\server\…" are relative here, like any path of another computer.
    if (path.is_absolute() && std::filesystem::exists(path, error) && !error) return std::nullopt;
    return "Media not found on this computer: " + std::string(mediaPath);
}

void ViewModel::reveal(const std::string& mediaPath) {
    // Assigning the result also clears the message of an earlier failed reveal when this one
    // succeeds.
    revealMessage_ = revealProblem(mediaPath);
    if (revealMessage_) return;
    if (const auto show = revealer_) show(mediaPath);
}

// The views point at string literals, so they stay valid. The last return covers a value outside
// the enumeration.
std::string_view ViewModel::rawValue(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::warn:
            return "warn";
        case Status::fail:
            return "fail";
    }
    return "ok";
}

// Pads to at least two digits: 7 gives "07", while 123 stays "123".
std::string ViewModel::stepText(std::int64_t step) {
    return formatted("%02" PRId64, step);
}

// An unresolved segment gets no accent whatever its status says, in line with `segmentCells`,
// which hides the status until then.
std::optional<Table::Accent> ViewModel::accentOf(bool resolved, Status status) {
    if (!resolved) return std::nullopt;
    if (status == Status::warn) return Table::Accent::warn;
    if (status == Status::fail) return Table::Accent::fail;
    return std::nullopt;
}

// Zero counts are left out: parts {"A"}, kind "video", 12 segments, 1 fail and 0 warn give "A ·
// video · 12 segs · 1 fail".
std::string ViewModel::summaryText(std::vector<std::string> parts, const std::string& mediaKindLabel,
                                   std::size_t segments, std::size_t fail, std::size_t warn) {
    parts.push_back(mediaKindLabel);
    parts.push_back(std::to_string(segments) + " segs");
    if (fail > 0) parts.push_back(std::to_string(fail) + " fail");
    if (warn > 0) parts.push_back(std::to_string(warn) + " warn");
    return joined(parts, " \u00B7 ");
}

std::vector<Table::Cell> ViewModel::segmentCells(bool clip, Table::Cell atom, std::int32_t timelineStart,
                                                 std::int32_t lengthFrames, const std::string& name, bool resolved,
                                                 Status status, const std::optional<std::string>& mediaPath) {
    std::vector<Table::Cell> cells;
    cells.reserve(7);
    cells.push_back(Table::Cell::plain(std::to_string(timelineStart)));
    cells.push_back(Table::Cell::plain(clip ? "clip" : "gap"));
    cells.push_back(std::move(atom));
    cells.push_back(Table::Cell::plain(std::to_string(lengthFrames)));
    cells.push_back(Table::Cell::plain(orMissing(name)));
    cells.push_back(Table::Cell::plain(resolved ? std::string(rawValue(status)) : std::string(unresolvedStatus)));
    // An empty path shows as empty text: only an absent one is missing.
    cells.push_back(Table::Cell::plain(resolved && mediaPath ? *mediaPath : std::string(missingText)));
    return cells;
}

// A start of 100 and a length of 25 read "100 + 25f", and a rate of 29.97 reads "29.970". Unknown
// rate and duration leave their pairs out, whereas an absent path still shows a dash.
ViewModel::Detail ViewModel::detail(std::int32_t timelineStart, std::int32_t lengthFrames,
                                    std::int32_t sourceStartFrames, std::optional<double> sourceFps,
                                    std::optional<std::int32_t> mediaDurationFrames,
                                    const std::optional<std::string>& mediaPath,
                                    const std::vector<std::string>& notes) {
    Detail detail;
    detail.firstLine.push_back(
        {"Timeline", std::to_string(timelineStart) + " + " + std::to_string(lengthFrames) + "f"});
    detail.firstLine.push_back({"Source in", std::to_string(sourceStartFrames)});
    if (sourceFps) detail.firstLine.push_back({"sourceFps", formatted("%.3f", *sourceFps)});
    if (mediaDurationFrames) detail.firstLine.push_back({"Master len", std::to_string(*mediaDurationFrames) + "f"});
    detail.path = {"Path", mediaPath ? *mediaPath : std::string(missingText)};
    if (!notes.empty()) detail.notes = DetailPair{"Notes", joined(notes, " \u00B7 ")};
    // An empty path is shown as it is but offers no reveal.
    if (mediaPath && !mediaPath->empty()) detail.revealPath = *mediaPath;
    return detail;
}

// The node has no target, so it does not jump; the file name serves as both detail and help.
std::optional<ViewModel::DigNode> ViewModel::fileNode(const std::optional<std::string>& mediaPath) {
    if (!mediaPath || mediaPath->empty()) return std::nullopt;
    const std::string name = lastPathComponent(*mediaPath);
    return DigNode{"FILE", std::nullopt, name, name};
}

// "/a/b/" gives "b", and "clip.mov" comes back whole. The root "/" is kept as it is, since cutting
// after its slash would leave nothing. Backslashes are not separators here, so a Windows path is
// returned entire.
std::string ViewModel::lastPathComponent(std::string_view path) {
    // As the platform's URL does: trailing separators do not count.
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// The separator goes between texts only: an empty list gives an empty string and a single text
// comes back unchanged.
std::string ViewModel::joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) text += separator;
        text += texts[i];
    }
    return text;
}

}  // namespace tovrin
