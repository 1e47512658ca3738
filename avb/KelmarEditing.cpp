// Property edits as recorded patches, transactions, undo and redo.
#include <algorithm>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"

namespace tovrin::avb {

namespace {

bool sameValue(const std::optional<AVBValue>& a, const std::optional<AVBValue>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

AVBError classIdNotAProperty() {
    return AVBError::invalidPropertyValue(std::string(AVBPropertyPatch::classIdKey) +
                                          " is not a property; the class code changes only on its own");
}

// Classes whose payloads one codec reads and writes alike, so a decoded map
// of one is a faithful map of the other.
bool storedAlike(std::string_view a, std::string_view b) {
    auto isBin = [](std::string_view code) { return code == "ABIN" || code == "BINF"; };
    return a == b || (isBin(a) && isBin(b));
}

AVBPropertyPatch reversed(const AVBPropertyPatch& patch) {
    return AVBPropertyPatch{patch.index, patch.key, patch.newValue, patch.oldValue};
}

// The steps of a transaction in the order they were made: its own log when
// that matches its contents, otherwise every patch before every removal.
std::vector<AVBTransaction::StepKind> stepsOf(const AVBTransaction& transaction) {
    std::size_t patches = 0, removals = 0;
    for (auto kind : transaction.order) (kind == AVBTransaction::StepKind::patch ? patches : removals)++;
    if (patches == transaction.patches.size() && removals == transaction.removedChunks.size()) return transaction.order;
    std::vector<AVBTransaction::StepKind> steps(transaction.patches.size(), AVBTransaction::StepKind::patch);
    steps.insert(steps.end(), transaction.removedChunks.size(), AVBTransaction::StepKind::removal);
    return steps;
}

}  // namespace

bool Kelmar::isUnreadable(const AVBChunk& chunk) {
    return chunk.decodeFailed || !AVBCodecs::hasCodec(chunk.classId);
}

AVBChunk& Kelmar::editableChunk(std::uint32_t index) {
    chunk(index);
    AVBChunk& stored = *storedChunk(index);
    if (isUnreadable(stored))
        throw AVBError::invalidPropertyValue("Cannot edit #" + std::to_string(index) + " (" + stored.classId +
                                             "): its contents could not be read");
    return stored;
}

void Kelmar::beginTransaction(std::string name) {
    undoStack_.begin(std::move(name));
}

void Kelmar::commitTransaction() {
    undoStack_.commitInPlace();
}

void Kelmar::rollbackTransaction() {
    revert(undoStack_.cancel());
}

void Kelmar::setProperty(std::uint32_t index, std::string_view key, std::optional<AVBValue> value) {
    const AVBChunk& chunk = editableChunk(index);
    if (key == AVBPropertyPatch::classIdKey) throw classIdNotAProperty();
    std::optional<AVBValue> old;
    if (const AVBValue* found = chunk.properties.find(key)) old = *found;
    if (sameValue(old, value)) return;
    AVBPropertyPatch patch{index, std::string(key), std::move(old), std::move(value)};
    undoStack_.recordOrCommit(patch);
    apply(patch);
}

void Kelmar::setClassId(std::uint32_t index, std::string_view classId) {
    const AVBChunk& chunk = editableChunk(index);
    if (chunk.classId == classId) return;
    if (!storedAlike(chunk.classId, classId))
        throw AVBError::invalidPropertyValue("Cannot change #" + std::to_string(index) + " from " + chunk.classId +
                                             " to " + std::string(classId) +
                                             ": the two classes are stored differently");
    AVBPropertyPatch patch{index, std::string(AVBPropertyPatch::classIdKey),
                           AVBValue::string(chunk.classId.text(), AVBStringForm::macRoman),
                           AVBValue::string(std::string(classId), AVBStringForm::macRoman)};
    undoStack_.recordOrCommit(patch);
    apply(patch);
}

void Kelmar::setTrackProperty(std::uint32_t index, std::int64_t trackIndex, std::string_view key,
                              std::optional<AVBValue> value) {
    const AVBChunk& chunk = editableChunk(index);
    trackRow(index, trackIndex);
    if (key == AVBPropertyPatch::classIdKey) throw classIdNotAProperty();
    const AVBValue& former = *chunk.properties.find("tracks");
    std::vector<AVBPropertyMap> rows = *former.asList();
    AVBPropertyMap& row = rows[static_cast<std::size_t>(trackIndex)];
    std::optional<AVBValue> old;
    if (const AVBValue* found = row.find(key)) old = *found;
    if (sameValue(old, value)) return;
    if (value)
        row.set(AVBKey::copy(key), std::move(*value));
    else
        row.erase(key);
    AVBPropertyPatch patch{index, "tracks", former, AVBValue::list(std::move(rows))};
    undoStack_.recordOrCommit(patch);
    apply(patch);
}

void Kelmar::apply(const AVBPropertyPatch& patch) {
    AVBChunk* chunk = storedChunk(patch.index);
    if (!chunk) return;
    if (patch.key == AVBPropertyPatch::classIdKey) {
        const auto text = patch.newValue ? patch.newValue->stringValue() : std::nullopt;
        if (!text) return;
        chunk->classId = AVBClassId::fromText(*text);
    } else if (patch.newValue) {
        chunk->properties.set(AVBKey::copy(patch.key), *patch.newValue);
    } else {
        chunk->properties.erase(patch.key);
    }
    chunk->isDecoded = true;
    chunk->isDirty = true;
}

bool Kelmar::undo() {
    const AVBTransaction* transaction = undoStack_.popUndoInPlace();
    if (!transaction) return false;
    revert(*transaction);
    return true;
}

bool Kelmar::redo() {
    const AVBTransaction* transaction = undoStack_.popRedoInPlace();
    if (!transaction) return false;
    reapply(*transaction);
    return true;
}

void Kelmar::revert(const AVBTransaction& transaction) {
    const auto steps = stepsOf(transaction);
    std::size_t patch = transaction.patches.size(), removal = transaction.removedChunks.size();
    std::size_t step = steps.size();
    while (step > 0) {
        if (steps[step - 1] == AVBTransaction::StepKind::patch) {
            --step;
            apply(reversed(transaction.patches[--patch]));
            continue;
        }
        // A run of removals whose indices fell is put back in one pass.
        std::vector<const AVBChunkSnapshot*> run;
        std::uint64_t count = std::min<std::uint64_t>(header_.numObjects, chunks_.size());
        while (step > 0 && steps[step - 1] == AVBTransaction::StepKind::removal) {
            const AVBChunkSnapshot& snapshot = transaction.removedChunks[removal - 1];
            const bool fits = snapshot.index != 0 && snapshot.index <= count + run.size() + 1;
            if (fits && !run.empty() && snapshot.index <= run.back()->index) break;
            --step;
            --removal;
            if (fits) run.push_back(&snapshot);
        }
        restoreChunks(run);
    }
}

void Kelmar::reapply(const AVBTransaction& transaction) {
    const auto steps = stepsOf(transaction);
    std::size_t patch = 0, removal = 0, step = 0;
    while (step < steps.size()) {
        if (steps[step] == AVBTransaction::StepKind::patch) {
            ++step;
            apply(transaction.patches[patch++]);
            continue;
        }
        // A run of removals from the highest index down is repeated in one pass.
        std::vector<std::uint32_t> run;
        const std::uint64_t count = std::min<std::uint64_t>(header_.numObjects, chunks_.size());
        while (step < steps.size() && steps[step] == AVBTransaction::StepKind::removal) {
            const std::uint32_t k = transaction.removedChunks[removal].index;
            const bool fits = k != 0 && k <= count - run.size();
            if (fits && !run.empty() && k >= run.back()) break;
            ++step;
            ++removal;
            if (fits) run.push_back(k);
        }
        std::reverse(run.begin(), run.end());
        detachChunks(run);
    }
}

}  // namespace tovrin::avb
