#include "avb/AVBPropertyMap.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>

namespace tovrin::avb {

AVBKey AVBKey::copy(std::string_view text) {
    AVBKey key;
    key.adopt(text);
    return key;
}

AVBPropertyMap AVBPropertyMap::fromEntries(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first.view() < b.first.view(); });
    // Of equal keys keep the last.
    AVBPropertyMap map;
    if (entries.empty()) return map;
    map.keys_ = std::make_shared<KeyList>();
    map.keys_->reserve(entries.size());
    map.values_.reserve(entries.size());
    for (auto& entry : entries) {
        if (!map.keys_->empty() && map.keys_->back().view() == entry.first.view()) {
            map.values_.back() = std::move(entry.second);
        } else {
            map.keys_->push_back(std::move(entry.first));
            map.values_.push_back(std::move(entry.second));
        }
    }
    return map;
}

namespace {

// Byte order of two keys, as std::string_view's operator< gives it; keys are
// short, so comparing in place beats a call to memcmp on every step of a
// search.
bool keyLess(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

// The codecs' keys are literals, so equal keys are mostly the same pointer.
bool keyEqual(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

}  // namespace

std::size_t AVBPropertyMap::lowerBound(std::string_view key) const noexcept {
    if (!keys_) return 0;
    const auto it = std::lower_bound(keys_->begin(), keys_->end(), key,
                                     [](const AVBKey& k, std::string_view v) { return keyLess(k.view(), v); });
    return static_cast<std::size_t>(it - keys_->begin());
}

namespace {

// Decoders build every map field by field into room for a typical object and
// then give back what they did not use (shrinkToFit, shareKeys). Without these
// spares each object would allocate and free the same growth buffers again:
// a bin of 700k objects paid millions of allocations for them. The spares are
// emptied buffers kept for the next map built on this thread; large ones are
// freed, so the spares stay a few kilobytes.
constexpr std::size_t kFirstRoom = 8;
constexpr std::size_t kSpareCount = 8;
constexpr std::size_t kLargestSpare = 64;

struct Spares {
    std::vector<std::shared_ptr<AVBPropertyMap::KeyList>> keyLists;
    std::vector<std::vector<AVBValue>> valueLists;
};

Spares& spares() {
    thread_local Spares kept;
    return kept;
}

std::shared_ptr<AVBPropertyMap::KeyList> newKeyList() {
    auto& kept = spares().keyLists;
    if (!kept.empty()) {
        auto keys = std::move(kept.back());
        kept.pop_back();
        return keys;
    }
    auto keys = std::make_shared<AVBPropertyMap::KeyList>();
    keys->reserve(kFirstRoom);
    return keys;
}

std::vector<AVBValue> newValueList() {
    auto& kept = spares().valueLists;
    if (!kept.empty()) {
        auto values = std::move(kept.back());
        kept.pop_back();
        return values;
    }
    std::vector<AVBValue> values;
    values.reserve(kFirstRoom);
    return values;
}

// Keeps a key list no map holds any more.
void spareKeys(std::shared_ptr<AVBPropertyMap::KeyList> keys) {
    if (!keys || keys.use_count() != 1) return;
    auto& kept = spares().keyLists;
    if (kept.size() >= kSpareCount || keys->capacity() > kLargestSpare) return;
    keys->clear();
    kept.push_back(std::move(keys));
}

void spareValues(std::vector<AVBValue> values) {
    auto& kept = spares().valueLists;
    if (kept.size() >= kSpareCount || values.capacity() > kLargestSpare || values.capacity() == 0) return;
    values.clear();
    kept.push_back(std::move(values));
}

}  // namespace

AVBPropertyMap::KeyList& AVBPropertyMap::ownKeys() {
    if (!keys_)
        keys_ = newKeyList();
    else if (keys_.use_count() > 1)
        keys_ = std::make_shared<KeyList>(*keys_);
    return *keys_;
}

const AVBValue* AVBPropertyMap::find(std::string_view key) const noexcept {
    const std::size_t i = lowerBound(key);
    if (i < values_.size() && keyEqual((*keys_)[i].view(), key)) return &values_[i];
    return nullptr;
}

void AVBPropertyMap::set(AVBKey key, AVBValue value) {
    // Codecs set keys in field order; appending is the common case.
    const std::size_t i = (!keys_ || keys_->empty() || keyLess(keys_->back().view(), key.view()))
                              ? values_.size()
                              : lowerBound(key.view());
    if (i < values_.size() && keyEqual((*keys_)[i].view(), key.view())) {
        values_[i] = std::move(value);
        return;
    }
    KeyList& keys = ownKeys();
    // Decoders add a map's fields one by one: start with room for a typical
    // object instead of growing through 1, 2 and 4 (the document gives the
    // spare room back once the map is complete).
    if (keys.capacity() == 0) keys.reserve(kFirstRoom);
    if (values_.capacity() == 0) values_ = newValueList();
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i), std::move(key));
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(i), std::move(value));
}

bool AVBPropertyMap::erase(std::string_view key) {
    const std::size_t i = lowerBound(key);
    if (i >= values_.size() || (*keys_)[i].view() != key) return false;
    KeyList& keys = ownKeys();
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

void AVBPropertyMap::shrinkToFit() {
    if (values_.capacity() > values_.size()) {
        std::vector<AVBValue> exact;
        if (!values_.empty()) {
            exact.reserve(values_.size());
            std::move(values_.begin(), values_.end(), std::back_inserter(exact));
        }
        spareValues(std::exchange(values_, std::move(exact)));
    }
    if (keys_ && keys_.use_count() == 1 && keys_->capacity() > keys_->size()) {
        std::shared_ptr<KeyList> exact;
        if (!keys_->empty()) {
            exact = std::make_shared<KeyList>();
            exact->reserve(keys_->size());
            std::move(keys_->begin(), keys_->end(), std::back_inserter(*exact));
        }
        spareKeys(std::exchange(keys_, std::move(exact)));
    }
}

bool AVBPropertyMap::shareKeys(const std::shared_ptr<KeyList>& shared) {
    if (!keys_ || !shared || keys_ == shared) return keys_ == shared;
    if (shared->size() != keys_->size()) return false;
    for (std::size_t i = 0; i < shared->size(); ++i) {
        const std::string_view a = (*shared)[i].view(), b = (*keys_)[i].view();
        if (a.data() != b.data() && a != b) return false;
    }
    spareKeys(std::exchange(keys_, shared));
    return true;
}

void AVBPropertyMap::appendReferences(std::vector<std::uint32_t>& out) const {
    for (const auto& value : values_) value.appendReferences(out);
}

void AVBPropertyMap::hash(platform::Hasher& hasher) const {
    hasher.feedInteger(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) {
        hasher.feedText((*keys_)[i].view());
        values_[i].hash(hasher);
    }
}

bool operator==(const AVBPropertyMap& a, const AVBPropertyMap& b) {
    if (a.values_.size() != b.values_.size()) return false;
    for (std::size_t i = 0; i < a.values_.size(); ++i) {
        if (a.keys_ != b.keys_ && (*a.keys_)[i].view() != (*b.keys_)[i].view()) return false;
        if (!(a.values_[i] == b.values_[i])) return false;
    }
    return true;
}

namespace {

// Emptied field collections kept for the next decoder on this thread, so
// collecting costs no allocation once a few objects are read.
constexpr std::size_t kSpareFieldLists = 16;
constexpr std::size_t kLargestSpareFields = 1024;

std::vector<std::vector<AVBPropertyMap::Entry>>& spareFieldLists() {
    thread_local std::vector<std::vector<AVBPropertyMap::Entry>> kept;
    return kept;
}

// How one sequence of literal keys is keyed: its sorted unique keys, and for
// each field the position of its value among them.
struct FieldShape {
    std::vector<std::string_view> sequence;
    std::shared_ptr<AVBPropertyMap::KeyList> keys;
    std::vector<std::uint32_t> slots;
};

// A direct-mapped cache of the shapes seen on this thread: bounded whatever
// the input, and a shape pushed out only costs working it out again.
constexpr std::size_t kShapeSlots = 1024;
// Longer sequences (a block repeated many times) are keyed on their own
// rather than kept.
constexpr std::size_t kLargestShape = 256;

std::array<FieldShape, kShapeSlots>& shapeCache() {
    thread_local std::array<FieldShape, kShapeSlots> cache;
    return cache;
}

std::size_t sequenceHash(const std::vector<AVBPropertyMap::Entry>& entries) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ entries.size();
    for (const auto& entry : entries) {
        const std::string_view key = entry.first.view();
        h = (h ^ reinterpret_cast<std::uintptr_t>(key.data())) * 0x100000001B3ull;
        h = (h ^ key.size()) * 0x100000001B3ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

bool sameSequence(const FieldShape& shape, const std::vector<AVBPropertyMap::Entry>& entries) {
    if (shape.sequence.size() != entries.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view a = shape.sequence[i], b = entries[i].first.view();
        if (a.data() != b.data() || a.size() != b.size()) return false;
    }
    return true;
}

// The order in which the fields are keyed: by key bytes, and of equal keys
// in the order set, so the last of them is the one kept.
std::vector<std::uint32_t> keyedOrder(const std::vector<AVBPropertyMap::Entry>& entries) {
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keyLess(entries[a].first.view(), entries[b].first.view());
    });
    return order;
}

// Sorted unique keys, and each field's slot among them.
void keyOnce(const std::vector<AVBPropertyMap::Entry>& entries, AVBPropertyMap::KeyList& keys,
             std::vector<std::uint32_t>& slots) {
    const auto order = keyedOrder(entries);
    slots.assign(entries.size(), 0);
    keys.clear();
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const AVBKey& key = entries[order[i]].first;
        if (keys.empty() || !keyEqual(keys.back().view(), key.view())) keys.push_back(key);
        slots[order[i]] = static_cast<std::uint32_t>(keys.size() - 1);
    }
    keys.shrink_to_fit();
}

}  // namespace

AVBFields::AVBFields() {
    auto& kept = spareFieldLists();
    if (!kept.empty()) {
        entries_ = std::move(kept.back());
        kept.pop_back();
    }
}

AVBFields::~AVBFields() {
    if (entries_.capacity() == 0 || entries_.capacity() > kLargestSpareFields) return;
    auto& kept = spareFieldLists();
    if (kept.size() >= kSpareFieldLists) return;
    entries_.clear();
    kept.push_back(std::move(entries_));
}

void AVBFields::erase(std::string_view key) {
    std::erase_if(entries_, [&](const AVBPropertyMap::Entry& entry) { return keyEqual(entry.first.view(), key); });
}

AVBPropertyMap AVBFields::take() {
    AVBPropertyMap map;
    if (entries_.empty()) return map;
    const bool literal =
        entries_.size() <= kLargestShape &&
        std::all_of(entries_.begin(), entries_.end(), [](const auto& entry) { return entry.first.isLiteral(); });
    std::shared_ptr<AVBPropertyMap::KeyList> keys;
    std::vector<std::uint32_t> ownSlots;
    const std::vector<std::uint32_t>* slots = &ownSlots;
    if (literal) {
        FieldShape& shape = shapeCache()[sequenceHash(entries_) % kShapeSlots];
        if (!shape.keys || !sameSequence(shape, entries_)) {
            auto fresh = std::make_shared<AVBPropertyMap::KeyList>();
            keyOnce(entries_, *fresh, shape.slots);
            shape.keys = std::move(fresh);
            shape.sequence.clear();
            for (const auto& entry : entries_) shape.sequence.push_back(entry.first.view());
        }
        keys = shape.keys;
        slots = &shape.slots;
    } else {
        keys = std::make_shared<AVBPropertyMap::KeyList>();
        keyOnce(entries_, *keys, ownSlots);
    }
    map.values_.resize(keys->size());
    for (std::size_t i = 0; i < entries_.size(); ++i) map.values_[(*slots)[i]] = std::move(entries_[i].second);
    map.keys_ = std::move(keys);
    entries_.clear();
    return map;
}

void AVBUniqueIndices::add(std::uint32_t index) {
    if (seen_.insert(index).second) order_.push_back(index);
}

std::vector<std::uint32_t> referencesInProperties(const AVBPropertyMap& properties,
                                                  const std::set<std::string, std::less<>>& leftOut) {
    AVBUniqueIndices result;
    std::vector<std::uint32_t> scratch;
    for (const auto& [key, value] : properties) {
        if (leftOut.contains(key.view())) continue;
        scratch.clear();
        value.appendReferences(scratch);
        result.addAll(scratch);
    }
    return result.take();
}

}  // namespace tovrin::avb
