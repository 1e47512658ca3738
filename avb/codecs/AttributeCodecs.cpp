// ATTR attribute lists, PRLS parameter lists and TMCS time crumb lists.
#include <algorithm>
#include <limits>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBLevel.hpp"

namespace tovrin::avb {

namespace {

// These numbers are the type words stored in the payload, so changing one breaks existing data.
// The decoder switches on them, and the encoder picks one from the kind of the value.
enum AttrType : std::uint32_t { attrInt = 1, attrString = 2, attrRef = 3, attrData = 4 };

// Where an attribute list stored out of key order keeps each key's position.
constexpr std::string_view kKeyOrder = "__key_order";

// The smallest ATTR entry: type word, empty key count, empty string count.
constexpr std::uint64_t kMinAttrEntryBytes = 8;

// Shared by PRLS and TMCS, which differ here only in the width of the count: 32 bits when wide,
// otherwise 16. After the count come that many 32-bit object indices, kept in stored order under
// "items".
AVBPropertyMap decodeRefList(AVBReader& r, bool wide) {
    AVBLevel::begin(r, 0x01);
    std::uint32_t count;
    if (wide) {
        count = r.readUInt32();
        // A count with its top bit set is refused, which gives the same upper limit as
        // encodeRefList. In the narrow form 0x7FFF (32767) passes and 0x8000 (32768) throws.
        if (count >= 0x80000000u) throw AVBError::truncated();
    } else {
        count = r.readUInt16();
        if (count >= 0x8000u) throw AVBError::truncated();
    }
    // Checks the count against the payload at 4 bytes per index before the reserve below sizes
    // memory from it.
    r.requireElements(count, 4);
    std::vector<std::uint32_t> items;
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) items.push_back(r.readUInt32());
    AVBLevel::end(r);
    AVBFields map;
    map.set("items", AVBValue::refs(std::move(items)));
    return map.take();
}

// The "items" property must be there as a reference list, or this throws. An empty list is valid
// and writes a count of zero.
AVBBytes encodeRefList(const AVBPropertyMap& properties, AVBByteOrder order, std::string_view classId, bool wide) {
    const auto* items = refsValue(properties, "items");
    if (!items) throw AVBError::invalidPropertyValue(std::string(classId) + " missing items");
    // Must come before the casts below, which would otherwise cut an oversized count down to its
    // low bits.
    AVBLevel::checkCount(classId, "items", items->size(), wide ? 2147483647u : 32767u);
    AVBWriter w(order);
    w.reserve(8 + 4 * items->size());
    AVBLevel::begin(w, 0x01);
    if (wide)
        w.writeUInt32(static_cast<std::uint32_t>(items->size()));
    else
        w.writeUInt16(static_cast<std::uint16_t>(items->size()));
    for (auto index : *items) w.writeUInt32(index);
    AVBLevel::end(w);
    return w.take();
}

}  // namespace

// Reads with the byte order passed in; the overload below uses whatever order its reader already
// has.
AVBPropertyMap AVBCodecs::decodeAttributes(const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeAttributes(r);
}

// Reads the entries in stored order, then derives up to two helper dictionaries, "__key_forms" and
// "__key_order", that hold what a map sorted by key would lose. encodeAttributes reads both back
// to reproduce the stored list.
AVBPropertyMap AVBCodecs::decodeAttributes(AVBReader& r) {
    AVBLevel::begin(r, 0x01);
    const std::uint32_t count = r.readUInt32();
    r.requireElements(count, kMinAttrEntryBytes);
    std::vector<AVBPropertyMap::Entry> entries;
    entries.reserve(count);
    // The form of each entry's key, kept beside it; the forms map is built
    // once at the end, as inserting key by key is quadratic for keys that
    // arrive out of order.
    std::vector<AVBStringForm> forms;
    forms.reserve(count);
    bool anyForm = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = r.readUInt32();
        AVBDecodedString key = r.readStringWithForm(true);
        AVBValue value;
        switch (type) {
            case attrInt:
                value = AVBValue::int_(r.readInt32());
                break;
            case attrString:
                value = r.readStringValue(true);
                break;
            case attrRef:
                value = AVBValue::ref(r.readUInt32());
                break;
            case attrData:
                // The inner read takes the length word, which has to be consumed before the bytes
                // it measures.
                value = AVBValue::data(r.readData(r.readUInt32()));
                break;
            default:
                // Without a known type the size of the value is unknown too, so the next entry
                // cannot be found and the whole list fails.
                throw AVBError::unknownAttrType(type);
        }
        // macRoman is the form the encoder assumes, so the forms map is needed only once some key
        // departs from it.
        anyForm = anyForm || key.form != AVBStringForm::macRoman;
        forms.push_back(key.form);
        entries.emplace_back(AVBKey::copy(key.text), std::move(value));
    }
    AVBLevel::end(r);
    AVBPropertyMap keyForms;
    if (anyForm) {
        // The last entry of a key decides both its value and its form.
        std::vector<std::uint32_t> order(entries.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        // Sorts positions instead of entries, so that entries and forms stay aligned. Stability
        // keeps equal keys in stored order, which puts the last stored one at the end of its run.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return entries[a].first.view() < entries[b].first.view();
        });
        std::vector<AVBPropertyMap::Entry> formEntries;
        for (std::size_t j = 0; j < order.size(); ++j) {
            const std::uint32_t i = order[j];
            // For stored keys B, A, B the order is 1, 0, 2: entry 0 is skipped because entry 2 has
            // the same key, and entry 2 supplies the form.
            if (j + 1 < order.size() && entries[order[j + 1]].first.view() == entries[i].first.view()) continue;
            // Tested after the duplicate check, so a final macRoman entry also drops the other
            // form of an earlier duplicate.
            if (forms[i] == AVBStringForm::macRoman) continue;
            formEntries.emplace_back(
                AVBKey::copy(entries[i].first.view()),
                AVBValue::string(std::string(AVBStringForms::rawValue(forms[i])), AVBStringForm::macRoman));
        }
        keyForms = AVBPropertyMap::fromEntries(std::move(formEntries));
    }
    // Entries stored out of key order keep their stored positions, so an
    // unedited list writes back in its own order.
    AVBPropertyMap keyOrder;
    bool sorted = true;
    // The comparison is strict, so a repeated key counts as unsorted as well: A, B, C needs no
    // positions, but A, B, B does.
    for (std::size_t i = 1; i < entries.size() && sorted; ++i)
        sorted = entries[i - 1].first.view() < entries[i].first.view();
    if (!sorted) {
        std::vector<AVBPropertyMap::Entry> positions;
        positions.reserve(entries.size());
        // Stored keys C, A, B give C=0, A=1, B=2.
        for (std::size_t i = 0; i < entries.size(); ++i)
            positions.emplace_back(AVBKey::copy(entries[i].first.view()), AVBValue::int_(static_cast<std::int32_t>(i)));
        keyOrder = AVBPropertyMap::fromEntries(std::move(positions));
    }
    // Moves the entries away, so both helper maps have to be built before this point.
    AVBPropertyMap map = AVBPropertyMap::fromEntries(std::move(entries));
    if (!keyForms.empty()) map.set("__key_forms", AVBValue::dict(std::move(keyForms)));
    if (!keyOrder.empty()) map.set("__key_order", AVBValue::dict(std::move(keyOrder)));
    return map;
}

// Writes the properties back as an entry list, with the two helper dictionaries steering order and
// key forms. Either may be absent: entries then go out in map order, and keys in macRoman.
AVBBytes AVBCodecs::encodeAttributes(const AVBPropertyMap& properties, AVBByteOrder order) {
    static const AVBPropertyMap noForms;
    const AVBPropertyMap* forms = dictValue(properties, "__key_forms");
    if (!forms) forms = &noForms;

    // Entries with a stored position come first in that order, then any others
    // in key order.
    static const AVBPropertyMap noOrder;
    const AVBPropertyMap* positions = dictValue(properties, kKeyOrder);
    if (!positions) positions = &noOrder;
    struct Entry {
        std::int64_t position;
        const AVBKey* key;
        const AVBValue* value;
    };
    std::vector<Entry> entries;
    entries.reserve(properties.size());
    for (const auto& [key, value] : properties) {
        // The helpers are bookkeeping, not attributes. Leaving them out here also keeps them out
        // of the count written below.
        if (key.view() == "__key_forms" || key.view() == kKeyOrder) continue;
        const auto position = intValue(*positions, key.view());
        // A key with no stored position, such as one added after decoding, gets the largest value
        // and sorts behind those the decoder numbered. The pointers refer into properties, which
        // stays unchanged throughout.
        entries.push_back({position ? *position : std::numeric_limits<std::int64_t>::max(), &key, &value});
    }
    // With C=0 and A=1 stored and B added later, map order A, B, C becomes C, A, B. The stable
    // sort leaves several added keys in map order.
    if (!positions->empty())
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.position < b.position; });

    AVBWriter w(order);
    AVBLevel::begin(w, 0x01);
    const std::uint64_t count = entries.size();
    AVBLevel::checkCount("ATTR", "entries", count, 0xFFFFFFFFu);
    w.writeUInt32(static_cast<std::uint32_t>(count));
    for (const Entry& entry : entries) {
        // Named references, not a structured binding: the lambda below captures them.
        const AVBKey& key = *entry.key;
        const AVBValue& value = *entry.value;
        std::uint32_t type;
        // The type word comes from the kind of the value alone. Kinds without one, such as a
        // nested dictionary, throw instead of being left out.
        switch (value.kind()) {
            case AVBValue::Kind::int_:
                type = attrInt;
                break;
            case AVBValue::Kind::string:
                type = attrString;
                break;
            case AVBValue::Kind::ref:
                type = attrRef;
                break;
            case AVBValue::Kind::data:
                type = attrData;
                break;
            default:
                throw AVBError::invalidPropertyValue("ATTR '" + std::string(key.view()) +
                                                     "' has unsupported value kind");
        }
        w.writeUInt32(type);
        AVBStringForm keyForm = AVBStringForm::macRoman;
        // A form name that fromRawValue does not recognise falls back to macRoman, just like a key
        // with no recorded form.
        if (auto name = textValue(*forms, key.view()))
            keyForm = AVBStringForms::fromRawValue(*name).value_or(AVBStringForm::macRoman);
        AVBLevel::withField("ATTR", key.view(), [&] {
            w.writeString(key.view(), keyForm);
            switch (type) {
                case attrInt:
                    w.writeInt32(*value.asInt());
                    break;
                case attrRef:
                    w.writeUInt32(*value.asRef());
                    break;
                case attrString:
                    w.writeStringValue(value);
                    break;
                // Only attrData gets here, since other kinds were given their own type or threw
                // above, so asData matches the value.
                default: {
                    const auto bytes = value.asData()->bytes();
                    AVBLevel::checkCount("ATTR", key.view(), bytes.size(), 0xFFFFFFFFu);
                    // The length goes ahead of the bytes because decodeAttributes reads it first
                    // to know how many to take.
                    w.writeUInt32(static_cast<std::uint32_t>(bytes.size()));
                    w.writeData(bytes);
                }
            }
        });
    }
    AVBLevel::end(w);
    return w.take();
}

AVBPropertyMap AVBCodecs::decodeParameterList(const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeRefList(r, true);
}
AVBPropertyMap AVBCodecs::decodeParameterList(AVBReader& payload) {
    return decodeRefList(payload, true);
}
// PRLS uses the 32-bit count, so up to 2147483647 items fit.
AVBBytes AVBCodecs::encodeParameterList(const AVBPropertyMap& properties, AVBByteOrder order) {
    return encodeRefList(properties, order, "PRLS", true);
}
AVBPropertyMap AVBCodecs::decodeTimeCrumbList(const AVBData& payload, AVBByteOrder order) {
    AVBReader r(payload, order);
    return decodeRefList(r, false);
}
AVBPropertyMap AVBCodecs::decodeTimeCrumbList(AVBReader& payload) {
    return decodeRefList(payload, false);
}
// TMCS uses the 16-bit count, so a list of more than 32767 items goes over the limit given to
// checkCount.
AVBBytes AVBCodecs::encodeTimeCrumbList(const AVBPropertyMap& properties, AVBByteOrder order) {
    return encodeRefList(properties, order, "TMCS", false);
}

}  // namespace tovrin::avb
