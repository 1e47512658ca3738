#pragma once
// AAF documents for the mob-graph tests, built in memory object by object,
// laid out as AAF files lay them out: mobs under the root, their slots as
// elements "Slots-4403{n}", a slot's segment as "Segment-4803", a sequence's
// components as "Components-1001{n}", and so on. Header-only, so the threaded
// suite, the benchmarks and the fuzz seeds build the same documents.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/tests/OstrelTestAccess.hpp"

namespace tovrin::aaf::mobgraphtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le32(std::int64_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

inline Bytes le64(std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline Bytes rational(std::int64_t numerator, std::int64_t denominator) {
    Bytes out = le32(numerator);
    const Bytes d = le32(denominator);
    out.insert(out.end(), d.begin(), d.end());
    return out;
}

inline Bytes utf16(std::string_view text) {
    return AAFProperties::encodeUTF16String(text);
}

// A weak reference to a definition: index, key pid, key size, the key.
inline Bytes weakReference(const AAFAuid& key) {
    Bytes out{0x00, 0x00, 0x02, 0x00, 0x10};
    out.insert(out.end(), key.bytes.begin(), key.bytes.end());
    return out;
}

// An indirect value: 0x4C, a 16-byte type id, the payload.
inline Bytes indirect(const Bytes& payload) {
    Bytes out{0x4C};
    out.resize(17, 0x42);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// An indirect value of the AAF String type: UTF-16 text, as files store the
// values of their tagged values.
inline Bytes indirectText(std::string_view text) {
    Bytes out{0x4C, 0x00, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01};
    const Bytes units = utf16(text);
    out.insert(out.end(), units.begin(), units.end());
    return out;
}

// A distinct 32-byte MobID for each number.
inline Bytes mobID(std::uint32_t number) {
    Bytes id{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00, 0x13, 0x00, 0x00, 0x00};
    const Bytes n = le32(number);
    id.insert(id.end(), n.begin(), n.end());
    id.resize(32, 0x5A);
    return id;
}

inline const AAFAuid& pictureKind() {
    return AAFClassIDs::pictureDataDef;
}
inline const AAFAuid& soundKind() {
    return AAFClassIDs::soundDataDef;
}
// The SMPTE timecode data definition.
inline const AAFAuid& timecodeKind() {
    static constexpr AAFAuid timecode = AAFAuid::fromHex("0102030100010000060e2b3404010101");
    return timecode;
}

class DocumentBuilder {
public:
    DocumentBuilder() : doc_(Ostrel::makeEmpty()) {}

    // The only door to the document's objects: tests build what no user
    // could, so they reach past the recorded edits here and nowhere else.
    AAFObjectMap& objects() { return OstrelTestAccess::objects(*doc_); }

    const Ostrel& doc() const { return *doc_; }
    std::unique_ptr<Ostrel> take() { return std::move(doc_); }

    // The document as an AAF file: each object a storage with its
    // "properties" stream, written by the toolkit's compound-file encoder.
    std::vector<std::uint8_t> bytes() const {
        const AAFObjectMap& all = doc_->objects();
        std::function<std::vector<AAFCFBNode>(const AAFObject&)> nodes = [&](const AAFObject& parent) {
            std::vector<AAFCFBNode> children;
            for (std::string_view path : parent.childPaths) {
                const AAFObject& object = all.at(path);
                AAFCFBNode node;
                node.name = std::string(path.substr(path.rfind('/') + 1));
                node.classID = object.classID;
                node.streams["properties"] = AAFProperties::encode(object.properties);
                node.children = nodes(object);
                children.push_back(std::move(node));
            }
            return children;
        };
        const AAFObject& root = all.at("/");
        return AAFCompoundFile::encodeNodes(Ostrel::aafSS, nodes(root), 512,
                                            {{"properties", AAFProperties::encode(root.properties)}});
    }

    // A new child storage of `parent`, listed last among its children.
    std::string add(std::string_view parent, std::string_view name, const AAFAuid& classID) {
        std::string path(parent);
        if (path != "/") path += '/';
        path += name;
        objects().insert_or_assign(path, AAFObject(path, classID, {}, {}, {}));
        objects().at(std::string(parent)).childPaths.push_back(path);
        return path;
    }

    AAFObject& at(std::string_view path) { return objects().at(path); }

    void set(std::string_view path, std::uint16_t pid, const Bytes& data, AAFStoredForm form = AAFStoredForm::data) {
        at(path).properties.set(AAFProperty(pid, form, AAFBytes(data), AAFProperties::decodeValue(form, data)));
    }
    void remove(std::string_view path, std::uint16_t pid) { at(path).properties.erase(pid); }
    void setText(std::string_view path, std::uint16_t pid, std::string_view text) { set(path, pid, utf16(text)); }
    void setInt32(std::string_view path, std::uint16_t pid, std::int64_t value) { set(path, pid, le32(value)); }
    void setInt64(std::string_view path, std::uint16_t pid, std::int64_t value) { set(path, pid, le64(value)); }

    // A strongly referenced child stored as `name`.
    std::string child(const std::string& parent, std::uint16_t pid, std::string_view name, const AAFAuid& classID) {
        set(parent, pid, utf16(name), AAFStoredForm::strongObjectReference);
        return add(parent, name, classID);
    }

    // The next element of a vector property: "<property>-<pid>{<hex index>}".
    std::string element(const std::string& parent, std::uint16_t pid, std::string_view propertyName,
                        const AAFAuid& classID) {
        char pidText[8];
        std::snprintf(pidText, sizeof pidText, "-%04x", pid);
        const std::string storage = std::string(propertyName) + pidText;
        if (!at(parent).properties.contains(pid))
            set(parent, pid, utf16(storage), AAFStoredForm::strongObjectReferenceVector);
        // Counted per parent and property, so that big fixtures build in
        // linear time.
        const std::size_t index = nextIndex_[parent + '\0' + storage]++;
        char indexText[24];
        std::snprintf(indexText, sizeof indexText, "{%zx}", index);
        return add(parent, storage + indexText, classID);
    }

    // --- Mobs and their slots ---

    std::string mob(const AAFAuid& classID, std::optional<std::string_view> name, const Bytes& id) {
        const std::string path = element("/", 0x1901, "Mobs", classID);
        set(path, AAFPropertyPID::mobID, id);
        if (name) setText(path, AAFPropertyPID::mobName, *name);
        return path;
    }
    std::string composition(std::string_view name, const Bytes& id, bool topLevel = true) {
        const std::string path = mob(AAFClassIDs::compositionMob, name, id);
        if (topLevel)
            set(path, AAFPropertyPID::usageCode,
                Bytes(AAFClassIDs::topLevelUsage.bytes.begin(), AAFClassIDs::topLevelUsage.bytes.end()));
        return path;
    }
    std::string master(std::optional<std::string_view> name, const Bytes& id) {
        return mob(AAFClassIDs::masterMob, name, id);
    }
    std::string source(std::optional<std::string_view> name, const Bytes& id) {
        return mob(AAFClassIDs::sourceMob, name, id);
    }

    std::string slot(const std::string& mob, std::optional<std::uint32_t> slotID, std::int64_t rateNumerator = 25,
                     std::int64_t rateDenominator = 1, const AAFAuid& classID = AAFClassIDs::timelineMobSlot) {
        const std::string path = element(mob, AAFPropertyPID::slots, "Slots", classID);
        if (slotID) setInt32(path, AAFPropertyPID::slotID, *slotID);
        set(path, AAFPropertyPID::editRate, rational(rateNumerator, rateDenominator));
        return path;
    }

    // The slot's segment, stored as "Segment-4803".
    std::string segment(const std::string& slot, const AAFAuid& classID, const AAFAuid& kind,
                        std::optional<std::int64_t> length) {
        const std::string path = child(slot, AAFPropertyPID::segment, "Segment-4803", classID);
        kindAndLength(path, kind, length);
        return path;
    }

    // The next component of a Sequence.
    std::string component(const std::string& sequence, const AAFAuid& classID, const AAFAuid& kind,
                          std::optional<std::int64_t> length) {
        const std::string path = element(sequence, AAFPropertyPID::components, "Components", classID);
        kindAndLength(path, kind, length);
        return path;
    }

    // The next input segment of an OperationGroup, slot of a NestedScope,
    // alternate of a Selector or choice of an EssenceGroup.
    std::string input(const std::string& group, const AAFAuid& classID, const AAFAuid& kind,
                      std::optional<std::int64_t> length) {
        const std::string path = element(group, AAFPropertyPID::inputSegments, "InputSegments", classID);
        kindAndLength(path, kind, length);
        return path;
    }
    std::string scopeSlot(const std::string& scope, const AAFAuid& classID, const AAFAuid& kind,
                          std::optional<std::int64_t> length) {
        const std::string path = element(scope, AAFPropertyPID::nestedScopeSlots, "Slots", classID);
        kindAndLength(path, kind, length);
        return path;
    }

    // Makes `path` a SourceClip naming `sourceID` (when given).
    void clipRefersTo(const std::string& path, const std::optional<Bytes>& sourceID,
                      std::optional<std::int64_t> startTime, std::optional<std::uint32_t> sourceSlotID) {
        if (sourceID) set(path, AAFPropertyPID::sourceID, *sourceID);
        if (startTime) setInt64(path, AAFPropertyPID::startTime, *startTime);
        if (sourceSlotID) setInt32(path, AAFPropertyPID::sourceMobSlotID, *sourceSlotID);
    }

    std::string sourceClip(const std::string& sequence, std::int64_t length, const std::optional<Bytes>& sourceID,
                           std::optional<std::int64_t> startTime = std::nullopt,
                           std::optional<std::uint32_t> sourceSlotID = std::nullopt,
                           const AAFAuid& kind = AAFClassIDs::pictureDataDef) {
        const std::string path = component(sequence, AAFClassIDs::sourceClip, kind, length);
        clipRefersTo(path, sourceID, startTime, sourceSlotID);
        return path;
    }
    std::string filler(const std::string& sequence, std::int64_t length,
                       const AAFAuid& kind = AAFClassIDs::pictureDataDef) {
        return component(sequence, AAFClassIDs::filler, kind, length);
    }
    std::string transition(const std::string& sequence, std::int64_t length, std::optional<std::int64_t> cutPoint,
                           const AAFAuid& kind = AAFClassIDs::pictureDataDef) {
        const std::string path = component(sequence, AAFClassIDs::transition, kind, length);
        if (cutPoint) setInt64(path, AAFPropertyPID::cutPoint, *cutPoint);
        return path;
    }

    // A slot of `mob` whose segment is one SourceClip naming `sourceID`.
    std::string clipSlot(const std::string& mob, std::uint32_t slotID, const AAFAuid& kind, std::int64_t length,
                         const std::optional<Bytes>& sourceID,
                         std::optional<std::uint32_t> sourceSlotID = std::nullopt) {
        const std::string slotPath = slot(mob, slotID);
        const std::string clip = segment(slotPath, AAFClassIDs::sourceClip, kind, length);
        clipRefersTo(clip, sourceID, 0, sourceSlotID);
        return clip;
    }

    // A source mob with an essence descriptor holding a network locator and
    // a sample rate (absent when `rate` is none).
    std::string fileSource(std::optional<std::string_view> name, const Bytes& id, std::optional<std::string_view> url,
                           std::optional<std::pair<std::int64_t, std::int64_t>> rate, std::int64_t length = 100) {
        const std::string path = source(name, id);
        set(path, AAFPropertyPID::length, le64(length));
        const std::string descriptor =
            child(path, AAFPropertyPID::essenceDescription, "EssenceDescription-4701", kDescriptorClass);
        if (rate) set(descriptor, AAFPropertyPID::sampleRate, rational(rate->first, rate->second));
        if (url) {
            const std::string locator = element(descriptor, 0x2F01, "Locator", AAFClassIDs::networkLocator);
            setText(locator, AAFPropertyPID::urlString, *url);
        }
        const std::string picture = slot(path, 1);
        segment(picture, AAFClassIDs::sourceClip, AAFClassIDs::pictureDataDef, length);
        return path;
    }

    // A master mob whose picture slot (id 1) names the source mob `source`.
    std::string masterOf(std::optional<std::string_view> name, const Bytes& id, const Bytes& source,
                         std::int64_t length = 100) {
        const std::string path = master(name, id);
        clipSlot(path, 1, AAFClassIDs::pictureDataDef, length, source, 1);
        return path;
    }

    // --- The file's own dictionaries ---

    // A data definition of the Header's dictionary (the root stands for the
    // Header here, as in files written without a Header storage).
    void defineDataDefinition(const AAFAuid& identifier, std::string_view name) {
        define(0x2605, "DataDefinitions", identifier, name);
    }
    // An operation definition (an effect) of the Header's dictionary.
    void defineOperation(const AAFAuid& identifier, std::string_view name) {
        define(0x2603, "OperationDefinitions", identifier, name);
    }
    // A property definition of the meta-dictionary: a name and its local pid.
    void defineProperty(std::string_view name, std::uint16_t pid) {
        const std::string definition = add("/", "PropertyDefinition" + std::to_string(pid), AAFAuid{});
        setText(definition, 0x0006, name);
        set(definition, 0x000D, Bytes{static_cast<std::uint8_t>(pid), static_cast<std::uint8_t>(pid >> 8)});
    }

    // An essence descriptor class the class-name table does not list.
    static constexpr AAFAuid kDescriptorClass = AAFAuid::fromHex("0101010d01010029060e2b3402060101");

private:
    void define(std::uint16_t setPid, std::string_view setName, const AAFAuid& identifier, std::string_view name) {
        if (!dictionary_) dictionary_ = child("/", 0x3B04, "Dictionary-3b04", AAFAuid{});
        const std::string definition = element(*dictionary_, setPid, setName, AAFAuid{});
        set(definition, 0x1B01, Bytes(identifier.bytes.begin(), identifier.bytes.end()));
        setText(definition, 0x1B02, name);
    }

    void kindAndLength(const std::string& path, const AAFAuid& kind, std::optional<std::int64_t> length) {
        set(path, AAFPropertyPID::dataDefinition, weakReference(kind), AAFStoredForm::weakObjectReference);
        if (length) setInt64(path, AAFPropertyPID::length, *length);
    }

    std::unique_ptr<Ostrel> doc_;
    std::unordered_map<std::string, std::size_t> nextIndex_;
    std::optional<std::string> dictionary_;
};

}  // namespace tovrin::aaf::mobgraphtest
