#include "avb/AVBPropertyMap.hpp"

#include <algorithm>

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

std::size_t AVBPropertyMap::lowerBound(std::string_view key) const noexcept {
    if (!keys_) return 0;
    const auto it = std::lower_bound(keys_->begin(), keys_->end(), key,
                                     [](const AVBKey& k, std::string_view v) { return k.view() < v; });
    return static_cast<std::size_t>(it - keys_->begin());
}

AVBPropertyMap::KeyList& AVBPropertyMap::ownKeys() {
    if (!keys_)
        keys_ = std::make_shared<KeyList>();
    else if (keys_.use_count() > 1)
        keys_ = std::make_shared<KeyList>(*keys_);
    return *keys_;
}

const AVBValue* AVBPropertyMap::find(std::string_view key) const noexcept {
    const std::size_t i = lowerBound(key);
    if (i < values_.size() && (*keys_)[i].view() == key) return &values_[i];
    return nullptr;
}

void AVBPropertyMap::set(AVBKey key, AVBValue value) {
    // Codecs set keys in field order; appending is the common case.
    const std::size_t i =
        (!keys_ || keys_->empty() || keys_->back().view() < key.view()) ? values_.size() : lowerBound(key.view());
    if (i < values_.size() && (*keys_)[i].view() == key.view()) {
        values_[i] = std::move(value);
        return;
    }
    KeyList& keys = ownKeys();
    // Decoders add a map's fields one by one: start with room for a typical
    // object instead of growing through 1, 2 and 4 (the document gives the
    // spare room back once the map is complete).
    constexpr std::size_t kFirstRoom = 8;
    if (keys.capacity() == 0) keys.reserve(kFirstRoom);
    if (values_.capacity() == 0) values_.reserve(kFirstRoom);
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
    values_.shrink_to_fit();
    if (keys_ && keys_.use_count() == 1) keys_->shrink_to_fit();
}

bool AVBPropertyMap::shareKeys(const std::shared_ptr<KeyList>& shared) {
    if (!keys_ || !shared || keys_ == shared) return keys_ == shared;
    if (shared->size() != keys_->size()) return false;
    for (std::size_t i = 0; i < shared->size(); ++i) {
        const std::string_view a = (*shared)[i].view(), b = (*keys_)[i].view();
        if (a.data() != b.data() && a != b) return false;
    }
    keys_ = shared;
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
