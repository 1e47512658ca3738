// Property edits as recorded patches, transactions, undo and redo.
#include <algorithm>
#include <bit>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBDerivedKeys.hpp"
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

// Where a property sits: a key of the object, or a key of one row of one of
// its lists ("tracks[1].index").
struct Place {
    std::string key;
    std::optional<std::size_t> row;
    std::string rowKey;

    std::string text() const { return row ? key + "[" + std::to_string(*row) + "]." + rowKey : key; }
    friend bool operator==(const Place&, const Place&) = default;
};

const AVBValue* valueAt(const AVBPropertyMap& map, const Place& place) {
    const AVBValue* value = map.find(place.key);
    if (!value || !place.row) return value;
    const auto* rows = value->asList();
    if (!rows || *place.row >= rows->size()) return nullptr;
    return (*rows)[*place.row].find(place.rowKey);
}

// `properties` with `value` at `place`, whose list, if any, holds the row.
AVBPropertyMap withValueAt(AVBPropertyMap properties, const Place& place, const AVBValue& value) {
    if (!place.row) {
        properties.set(AVBKey::copy(place.key), value);
        return properties;
    }
    std::vector<AVBPropertyMap> rows = *properties.find(place.key)->asList();
    rows[*place.row].set(AVBKey::copy(place.rowKey), value);
    properties.set(AVBKey::copy(place.key), AVBValue::list(std::move(rows)));
    return properties;
}

bool sameStored(const AVBValue& a, const AVBValue& b);

bool sameStored(const AVBPropertyMap& a, const AVBPropertyMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if ((*i).first.view() != (*j).first.view() || !sameStored((*i).second, (*j).second)) return false;
    return true;
}

// Whether two values show and store alike: equal, texts alike in whatever
// stored form (the pane does not show it, and a typed text may be read back
// in another), doubles of the same bits (NaN included), rows and maps whose
// values are all alike.
bool sameStored(const AVBValue& a, const AVBValue& b) {
    if (a == b) return true;
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case AVBValue::Kind::string:
            return AVBValue::string(*a.asString()) == AVBValue::string(*b.asString());
        case AVBValue::Kind::double_:
            return std::bit_cast<std::uint64_t>(*a.asDouble()) == std::bit_cast<std::uint64_t>(*b.asDouble());
        case AVBValue::Kind::list:
            return std::equal(a.asList()->begin(), a.asList()->end(), b.asList()->begin(), b.asList()->end(),
                              [](const AVBPropertyMap& x, const AVBPropertyMap& y) { return sameStored(x, y); });
        case AVBValue::Kind::dict:
            return sameStored(*a.asDict(), *b.asDict());
        default:
            return false;
    }
}

bool sameStored(const AVBValue* a, const AVBValue* b) {
    return a && b ? sameStored(*a, *b) : a == b;
}

// Every place where what the pane shows and what the file holds part: a key
// one of them lacks, or values that are not alike; lists of as many rows on
// both sides are compared row by row.
std::vector<Place> partings(const AVBPropertyMap& shown, const AVBPropertyMap& stored) {
    std::vector<Place> places;
    auto rowPartings = [&](std::string_view key, const AVBPropertyMap& a, const AVBPropertyMap& b, std::size_t row) {
        for (const auto& entry : a)
            if (!sameStored(&entry.second, b.find(entry.first)))
                places.push_back({std::string(key), row, std::string(entry.first.view())});
        for (const auto& entry : b)
            if (!a.contains(entry.first)) places.push_back({std::string(key), row, std::string(entry.first.view())});
    };
    auto compare = [&](std::string_view key, const AVBValue* a, const AVBValue* b) {
        if (sameStored(a, b)) return;
        const auto* rowsA = a ? a->asList() : nullptr;
        const auto* rowsB = b ? b->asList() : nullptr;
        if (!rowsA || !rowsB || rowsA->size() != rowsB->size()) {
            places.push_back({std::string(key), std::nullopt, {}});
            return;
        }
        for (std::size_t i = 0; i < rowsA->size(); ++i) rowPartings(key, (*rowsA)[i], (*rowsB)[i], i);
    };
    for (const auto& entry : shown) compare(entry.first.view(), &entry.second, stored.find(entry.first));
    for (const auto& entry : stored)
        if (!shown.contains(entry.first)) compare(entry.first.view(), nullptr, &entry.second);
    return places;
}

std::string shownText(const AVBValue* value) {
    return value ? value->displayText() : std::string("nothing");
}

// A value outside its field's rule, refused with what the field needs.
void refuseOutsideRule(const std::optional<AVBFieldRule>& rule, std::string_view key, const AVBValue* value) {
    if (rule && value && !rule->holds(*value))
        throw AVBError::invalidPropertyValue(std::string(key) + " " + rule->needs());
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

bool Kelmar::editProperty(std::uint32_t index, std::string_view key, const AVBValue& value) {
    return editChecked(index, std::nullopt, key, value);
}

bool Kelmar::editTrackProperty(std::uint32_t index, std::int64_t trackIndex, std::string_view key,
                               const AVBValue& value) {
    return editChecked(index, trackIndex, key, value);
}

std::optional<AVBFieldRule> Kelmar::fieldRule(std::uint32_t index, std::string_view key) {
    return probedRule(index, std::nullopt, key);
}

std::optional<AVBFieldRule> Kelmar::trackFieldRule(std::uint32_t index, std::int64_t trackIndex, std::string_view key) {
    return probedRule(index, trackIndex, key);
}

std::optional<AVBFieldRule> Kelmar::probedRule(std::uint32_t index, std::optional<std::int64_t> trackIndex,
                                               std::string_view key) {
    const AVBChunk& object = chunk(index);
    if (isUnreadable(object)) return std::nullopt;
    const AVBPropertyMap& owner = trackIndex ? trackRow(index, *trackIndex) : object.properties;
    AVBFieldProbe probe(owner, key);
    try {
        AVBCodecs::encode(object.classId, object.properties, header_.byteOrder, payload(object));
    } catch (const AVBError&) {
        // A field the encoder refuses before it reaches the key's: no rule known.
    }
    return probe.rule();
}

bool Kelmar::editChecked(std::uint32_t index, std::optional<std::int64_t> trackIndex, std::string_view key,
                         const AVBValue& value) {
    const AVBChunk& object = editableChunk(index);
    if (key == AVBPropertyPatch::classIdKey) throw classIdNotAProperty();
    const AVBByteOrder order = header_.byteOrder;
    const AVBPropertyMap& before = object.properties;
    AVBPropertyMap edited;
    Place place{std::string(key), std::nullopt, {}};
    std::vector<std::string> changed;
    if (trackIndex) {
        trackRow(index, *trackIndex);
        place = {"tracks", static_cast<std::size_t>(*trackIndex), std::string(key)};
        edited = withValueAt(before, place, value);
        changed = {"tracks"};
    } else {
        edited = before;
        changed = AVBDerivedKeys::setWithDerived(edited, key, value, order);
    }
    const AVBPropertyMap& owner = trackIndex ? (*edited.find("tracks")->asList())[*place.row] : edited;
    const std::string typed = value.displayText();
    const AVBData stored = payload(object);

    // The value against its field's rule, as the encoder reports it.
    AVBData encoded;
    std::optional<AVBFieldRule> rule;
    {
        AVBFieldProbe probe(owner, key);
        try {
            encoded = AVBCodecs::encode(object.classId, edited, order, stored);
        } catch (const AVBError&) {
            refuseOutsideRule(probe.rule(), key, valueAt(edited, place));
            throw;
        }
        rule = probe.rule();
        refuseOutsideRule(rule, key, valueAt(edited, place));
    }

    // The object as the file would then hold it, against what the pane would show.
    AVBPropertyMap readBack;
    try {
        readBack = AVBCodecs::decode(object.classId, encoded, order);
    } catch (const AVBError& error) {
        throw AVBError::invalidPropertyValue(std::string(key) + " cannot be " + typed +
                                             ": the bin could not read the object back (" + error.what() + ")");
    }
    // What the file holds of the object now, read only when the two part:
    // a place that parted before the edit and is left as it was is no fault
    // of the edit (a key added to the document alone is stored nowhere).
    std::optional<AVBPropertyMap> readBefore;
    auto storedBefore = [&]() -> const AVBPropertyMap& {
        if (!readBefore) {
            readBefore.emplace();
            try {
                *readBefore =
                    AVBCodecs::decode(object.classId, AVBCodecs::encode(object.classId, before, order, stored), order);
            } catch (const AVBError&) {
                // An object that could not be read back before: every place counts as changed.
            }
        }
        return *readBefore;
    };
    for (const Place& parted : partings(edited, readBack)) {
        const AVBValue* now = valueAt(readBack, parted);
        if (parted == place) {
            const AVBValue* was = valueAt(storedBefore(), parted);
            if (!now && !was) continue;
            if (now && rule && rule->kind != AVBFieldRule::Kind::wholeNumber) {
                // A code or a UUID spelled otherwise than it reads back, in
                // the same stored bytes, is stored as it reads back.
                AVBPropertyMap respelled = withValueAt(edited, place, *now);
                if (AVBCodecs::encode(object.classId, respelled, order, stored) == encoded) {
                    edited = std::move(respelled);
                    continue;
                }
            }
            if (!now ||
                (sameStored(now, was) && AVBDerivedKeys::isReadOnly(key, object.classId, trackIndex.has_value())))
                throw AVBError::invalidPropertyValue(std::string(key) +
                                                     " cannot be edited: the bin does not store it on its own");
            throw AVBError::invalidPropertyValue(std::string(key) + " cannot be " + typed +
                                                 ": the bin would read it back as " + shownText(now));
        }
        const bool untouched = std::find(changed.begin(), changed.end(), parted.key) == changed.end() || parted.row;
        if (untouched && sameStored(valueAt(storedBefore(), parted), now) &&
            sameStored(valueAt(before, parted), valueAt(edited, parted)))
            continue;
        throw AVBError::invalidPropertyValue(std::string(key) + " cannot be " + typed + ": the bin would then read " +
                                             parted.text() + " as " + shownText(now));
    }

    // Recorded as the setters record: one step, nothing for keys left as they were.
    std::vector<std::pair<std::string, AVBValue>> steps;
    for (const auto& k : changed) {
        const AVBValue* after = edited.find(k);
        const AVBValue* was = before.find(k);
        if (after && !(was && *was == *after)) steps.emplace_back(k, *after);
    }
    if (steps.empty()) return false;
    if (trackIndex) {
        setTrackProperty(index, *trackIndex, key, *valueAt(edited, place));
        return true;
    }
    const bool ownStep = steps.size() > 1 && !undoStack_.hasActive();
    if (ownStep) beginTransaction({});
    try {
        for (auto& [k, v] : steps) setProperty(index, k, std::move(v));
    } catch (...) {
        if (ownStep) rollbackTransaction();
        throw;
    }
    if (ownStep) commitTransaction();
    return true;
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
