/*
 * Joins the built-in type, class and property tables with the definitions a file carries, and
 * answers lookups by pid, label or stored key. The constructor puts the table types first in
 * types_, so a table row number is also an index there. build() then walks the objects once, sets
 * file types aside with their references still as keys, gives them indices and only then links
 * them. Types and property labels are looked up in the form ulOfAuid gives, but definition and
 * class names by the key as stored. The type lookups may yield a rename, which resolved() follows.
 */
#include "aaf/AAFTypeDictionary.hpp"

#include <algorithm>

#include "aaf/AAFObject.hpp"
#include "aaf/AAFObjectMap.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFReader.hpp"

namespace tovrin::aaf {

namespace {

using namespace AAFTypeTables;

// A file's type may list this many enumeration values or record members;
// no real type comes near it.
constexpr std::size_t kMaxParts = 4096;
// Renames followed before a type is taken to lead in a circle.
constexpr int kMaxRenames = 16;
// File types kept at most: indices stay well inside 32 bits.
constexpr std::size_t kMaxFileTypes = 65535;

// The metadictionary's own pids (the registered ones of its classes).
namespace Pid {
constexpr std::uint16_t identification = 0x0005;
constexpr std::uint16_t name = 0x0006;
constexpr std::uint16_t propertyType = 0x000B;
constexpr std::uint16_t localIdentification = 0x000D;
constexpr std::uint16_t size = 0x000F;
constexpr std::uint16_t isSigned = 0x0010;
constexpr std::uint16_t strongReferencedType = 0x0011;
constexpr std::uint16_t weakReferencedType = 0x0012;
constexpr std::uint16_t enumElementType = 0x0014;
constexpr std::uint16_t enumElementNames = 0x0015;
constexpr std::uint16_t enumElementValues = 0x0016;
constexpr std::uint16_t fixedArrayElementType = 0x0017;
constexpr std::uint16_t fixedArrayCount = 0x0018;
constexpr std::uint16_t variableArrayElementType = 0x0019;
constexpr std::uint16_t setElementType = 0x001A;
constexpr std::uint16_t stringElementType = 0x001B;
constexpr std::uint16_t memberTypes = 0x001C;
constexpr std::uint16_t memberNames = 0x001D;
constexpr std::uint16_t renamedType = 0x001E;
constexpr std::uint16_t extendibleNames = 0x001F;
constexpr std::uint16_t extendibleValues = 0x0020;
// Looked for on every object before its class is known, so an object of an unlisted class can
// still name a definition.
constexpr std::uint16_t definitionID = 0x1B01;
constexpr std::uint16_t definitionName = 0x1B02;
}  // namespace Pid

// Copies a table row into a definition that owns its strings. Element and member types stay row
// numbers, which serve as indices because baselineTypes keeps the table's order.
AAFTypeDef defOfRow(const AAFTypeRow& row) {
    AAFTypeDef def;
    def.id = ulOf(row.ul);
    def.name = std::string(row.name);
    def.kind = row.kind;
    def.size = row.size;
    def.isSigned = row.isSigned;
    def.charset = row.charset;
    def.element = row.element == kNoTableRow ? AAFTypeDef::kNone : row.element;
    if (row.target != kNoTableRow) def.targetClass = std::string(classes()[row.target].name);
    def.count = row.count;
    // firstPart and partCount count into a different table for each of these two kinds, so the
    // kind must be tested before slicing.
    if (row.kind == AAFTypeKind::enumeration) {
        for (const auto& value : enumValues().subspan(row.firstPart, row.partCount))
            def.enumValues.emplace_back(std::string(value.name), value.value);
    } else if (row.kind == AAFTypeKind::record) {
        for (const auto& member : recordMembers().subspan(row.firstPart, row.partCount))
            def.members.emplace_back(std::string(member.name),
                                     member.type == kNoTableRow ? AAFTypeDef::kNone : member.type);
    }
    return def;
}

// Built on the first call and then shared. Each dictionary copies the vector, so file types added
// to one never show up in another.
const std::vector<AAFTypeDef>& baselineTypes() {
    static const std::vector<AAFTypeDef> types = [] {
        std::vector<AAFTypeDef> out;
        out.reserve(AAFTypeTables::types().size());
        for (const AAFTypeRow& row : AAFTypeTables::types()) out.push_back(defOfRow(row));
        return out;
    }();
    return types;
}

// Gives the key as stored; a value that is not exactly 16 bytes counts as absent. Callers apply
// ulOfAuid themselves where they need a label.
std::optional<AAFAuid> auidOf(const AAFProperty* property) {
    if (!property || property->data.size() != 16) return std::nullopt;
    return AAFAuid::fromData(property->data.span());
}

std::optional<std::string> textOf(const AAFProperty* property, AAFByteOrder order) {
    if (!property) return std::nullopt;
    return AAFProperties::decodeUTF16String(property->data.span(), order);
}

// Accepts 1 to 8 bytes, the widths assembleUnsigned takes, whatever width the property should
// have. Callers therefore check the range themselves: little-endian 04 and 04 00 both give 4.
std::optional<std::uint64_t> unsignedOf(const AAFProperty* property, AAFByteOrder order) {
    if (!property || property->data.empty() || property->data.size() > 8) return std::nullopt;
    return assembleUnsigned(property->data.span(), order);
}

// The key of a weak reference to a definition, as the file stores it.
std::optional<AAFAuid> weakKeyOf(const AAFProperty* property) {
    if (!property) return std::nullopt;
    // Exactly 16 bytes are taken as the key itself. Any other length goes through the reference
    // parser, and a parsed key of another size is refused.
    if (property->data.size() == 16) return AAFAuid::fromData(property->data.span());
    const auto reference = AAFProperties::parseWeakObjectReference(property->data.span());
    if (!reference || reference->key.size() != 16) return std::nullopt;
    return AAFAuid::fromData(reference->key);
}

// The keys of a weak reference vector: its value names an index stream of
// the object that holds a 32-bit count, the key's pid (16 bits), the key size
// (8 bits) and then the keys.
std::vector<AAFAuid> weakKeysOf(const AAFObject& object, const AAFProperty* property, AAFByteOrder order,
                                const AAFTypeDictionary::StreamReader& reader) {
    std::vector<AAFAuid> keys;
    if (!property) return keys;
    const std::string name = AAFProperties::decodeUTF16String(property->data.span(), order) + " index";
    std::optional<std::vector<std::uint8_t>> read;
    // A stream already held by the object wins over the one in the container. The reader may be
    // empty, and then a stream not held yields no keys.
    if (auto stream = object.streams.find(name); stream != object.streams.end()) {
        read = stream->second;
    } else if (reader) {
        read = reader(object.path, name);
    }
    if (!read) return keys;
    const std::vector<std::uint8_t>& bytes = *read;
    // The header takes 4 + 2 + 1 = 7 bytes, so the key size sits at index 6 and the length must be
    // tested before it is read.
    if (bytes.size() < 7 || bytes[6] != 16) return keys;
    const std::uint64_t count = assembleUnsigned(std::span(bytes).first(4), order);
    const std::size_t room = (bytes.size() - 7) / 16;
    // The declared count is capped by the whole keys present and by kMaxParts. A count of 3 in a
    // 39-byte stream gives room = (39 - 7) / 16 = 2, so two keys come back.
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(count), room, kMaxParts});
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(AAFAuid::fromData(std::span(bytes).subspan(7 + 16 * i, 16)));
    return keys;
}

// Texts of a UTF-16 string array: strings each ended by 0x0000.
std::vector<std::string> stringsOf(const AAFProperty* property, AAFByteOrder order) {
    std::vector<std::string> out;
    if (!property) return out;
    const auto bytes = property->data.span();
    std::size_t start = 0;
    // Steps by whole 16-bit units, so a zero byte inside a character does not end a string. Bytes
    // 41 00 00 00 42 00 00 00 in little-endian order end strings at 2 and 6 and give "A" and "B".
    // Text after the last terminator is dropped.
    for (std::size_t at = 0; at + 1 < bytes.size() && out.size() < kMaxParts; at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0) {
            out.push_back(AAFProperties::decodeUTF16String(bytes.subspan(start, at - start), order));
            start = at + 2;
        }
    }
    return out;
}

std::vector<std::int64_t> int64sOf(const AAFProperty* property, AAFByteOrder order) {
    std::vector<std::int64_t> out;
    if (!property) return out;
    const auto bytes = property->data.span();
    // A tail shorter than 8 bytes is ignored: 20 bytes give two values.
    for (std::size_t at = 0; at + 8 <= bytes.size() && out.size() < kMaxParts; at += 8)
        out.push_back(static_cast<std::int64_t>(assembleUnsigned(bytes.subspan(at, 8), order)));
    return out;
}

// A file type between the two stages of build(): def holds what its own object tells, while the
// keys wait until the other file types have indices.
struct PendingType {
    AAFTypeDef def;
    AAFAuid elementKey;  // stored key of the element, renamed or enumerated type
    bool hasElement = false;
    AAFAuid targetKey;  // stored key of a referenced class
    bool hasTarget = false;
    // Runs parallel to def.members. pendingType refuses a record whose two lists differ in length,
    // so build() can walk both with one counter.
    std::vector<AAFAuid> memberKeys;
};

// Expects the name from the class table, found by the object's class label, not text read from the
// file. Classes that are not listed give nothing, and build() passes over them.
std::optional<AAFTypeKind> kindOfClass(std::string_view name) {
    static constexpr std::pair<std::string_view, AAFTypeKind> kinds[] = {
        {"TypeDefinitionInteger", AAFTypeKind::integer},
        {"TypeDefinitionCharacter", AAFTypeKind::character},
        {"TypeDefinitionString", AAFTypeKind::string},
        {"TypeDefinitionEnumeration", AAFTypeKind::enumeration},
        {"TypeDefinitionExtendibleEnumeration", AAFTypeKind::extendibleEnumeration},
        {"TypeDefinitionRecord", AAFTypeKind::record},
        {"TypeDefinitionFixedArray", AAFTypeKind::fixedArray},
        {"TypeDefinitionVariableArray", AAFTypeKind::variableArray},
        {"TypeDefinitionSet", AAFTypeKind::set},
        {"TypeDefinitionStrongObjectReference", AAFTypeKind::strongReference},
        {"TypeDefinitionWeakObjectReference", AAFTypeKind::weakReference},
        {"TypeDefinitionRename", AAFTypeKind::rename},
        {"TypeDefinitionIndirect", AAFTypeKind::indirect},
        {"TypeDefinitionOpaque", AAFTypeKind::opaque},
        {"TypeDefinitionStream", AAFTypeKind::stream},
    };
    for (const auto& [className, kind] : kinds)
        if (className == name) return kind;
    return std::nullopt;
}

// The property that names each kind's element, renamed or enumerated type.
constexpr std::pair<AAFTypeKind, std::uint16_t> kElementPids[] = {
    {AAFTypeKind::enumeration, Pid::enumElementType},
    {AAFTypeKind::fixedArray, Pid::fixedArrayElementType},
    {AAFTypeKind::variableArray, Pid::variableArrayElementType},
    {AAFTypeKind::set, Pid::setElementType},
    {AAFTypeKind::string, Pid::stringElementType},
    {AAFTypeKind::rename, Pid::renamedType},
};

// Reads one definition object without following its references. An integer of another size, a
// record whose names and keys do not match up, or a fixed array without a usable count gives
// nothing. A missing element or target does not refuse the type; that link just stays unset.
std::optional<PendingType> pendingType(const AAFObject& object, AAFTypeKind kind, const AAFAuid& id,
                                       std::string name, AAFByteOrder order,
                                       const AAFTypeDictionary::StreamReader& reader) {
    const AAFPropertyMap& p = object.properties;
    PendingType pending;
    pending.def.id = id;
    pending.def.name = std::move(name);
    pending.def.kind = kind;
    for (const auto& [elementKind, pid] : kElementPids) {
        if (elementKind != kind) continue;
        if (auto key = weakKeyOf(p.find(pid))) {
            pending.elementKey = *key;
            pending.hasElement = true;
        }
    }
    switch (kind) {
        case AAFTypeKind::integer: {
            const auto size = unsignedOf(p.find(Pid::size), order);
            if (!size || (*size != 1 && *size != 2 && *size != 4 && *size != 8)) return std::nullopt;
            pending.def.size = static_cast<std::uint8_t>(*size);
            // A missing or unreadable flag means unsigned.
            pending.def.isSigned = unsignedOf(p.find(Pid::isSigned), order).value_or(0) != 0;
            break;
        }
        case AAFTypeKind::character:
            // An AAF file's characters are UTF-16 units.
            pending.def.size = 2;
            pending.def.charset = AAFCharacterSet::utf16;
            break;
        case AAFTypeKind::enumeration: {
            const auto names = stringsOf(p.find(Pid::enumElementNames), order);
            const auto values = int64sOf(p.find(Pid::enumElementValues), order);
            // Names and values pair by position and the surplus of the longer list is dropped:
            // three names with two values give two entries.
            for (std::size_t i = 0; i < std::min(names.size(), values.size()); ++i)
                pending.def.enumValues.emplace_back(names[i], values[i]);
            break;
        }
        case AAFTypeKind::extendibleEnumeration: {
            const auto names = stringsOf(p.find(Pid::extendibleNames), order);
            const AAFProperty* values = p.find(Pid::extendibleValues);
            // Each value is a 16-byte label, so 40 bytes hold two and the last 8 are ignored.
            const std::size_t n = values ? std::min(names.size(), values->data.size() / 16) : 0;
            for (std::size_t i = 0; i < n; ++i)
                pending.def.extendibleValues.emplace_back(
                    names[i], ulOfAuid(AAFAuid::fromData(values->data.span().subspan(16 * i, 16)), order));
            break;
        }
        case AAFTypeKind::record:
            pending.memberKeys = weakKeysOf(object, p.find(Pid::memberTypes), order, reader);
            // The names go in without a type; build() fills in each index from the key at the same
            // position.
            for (const std::string& member : stringsOf(p.find(Pid::memberNames), order))
                pending.def.members.emplace_back(member, AAFTypeDef::kNone);
            // With unequal lists there is no telling which name lost its key, so the whole record
            // is refused rather than given wrong member types.
            if (pending.def.members.size() != pending.memberKeys.size()) return std::nullopt;
            break;
        case AAFTypeKind::fixedArray: {
            const auto count = unsignedOf(p.find(Pid::fixedArrayCount), order);
            // The value may be up to 8 bytes wide, so the range is checked before narrowing. 0 and
            // 65535 pass, 65536 does not.
            if (!count || *count > 0xFFFF) return std::nullopt;
            pending.def.count = static_cast<std::uint32_t>(*count);
            break;
        }
        case AAFTypeKind::strongReference:
        case AAFTypeKind::weakReference:
            if (auto key = weakKeyOf(p.find(kind == AAFTypeKind::strongReference ? Pid::strongReferencedType
                                                                                  : Pid::weakReferencedType))) {
                pending.targetKey = *key;
                pending.hasTarget = true;
            }
            break;
        case AAFTypeKind::variableArray:
        case AAFTypeKind::set:
        case AAFTypeKind::string:
        case AAFTypeKind::rename:
        case AAFTypeKind::indirect:
        case AAFTypeKind::opaque:
        case AAFTypeKind::stream:
            break;
    }
    return pending;
}

}  // namespace

// emplace keeps the first index should an id occur twice in the table.
AAFTypeDictionary::AAFTypeDictionary() : types_(baselineTypes()) {
    for (std::size_t i = 0; i < types_.size(); ++i) typeByID_.emplace(types_[i].id, static_cast<std::int32_t>(i));
}

// The id must not be in typeByID_ yet: emplace leaves an existing entry alone, and the new type
// could then not be found by its id.
std::int32_t AAFTypeDictionary::addType(AAFTypeDef def) {
    const auto index = static_cast<std::int32_t>(types_.size());
    typeByID_.emplace(def.id, index);
    types_.push_back(std::move(def));
    return index;
}

// Works in one pass over the objects followed by a linking pass. Definitions that cannot be read
// are skipped one by one, so a bad one does not stop the rest from loading.
AAFTypeDictionary AAFTypeDictionary::build(const AAFObjectMap& objects, AAFByteOrder order,
                                           const StreamReader& stream) {
    AAFTypeDictionary dictionary;
    // Must be set before the linking pass, where className turns stored ids into labels with it.
    dictionary.order_ = order;
    std::vector<PendingType> pending;
    for (const auto& [path, object] : objects) {
        const AAFPropertyMap& p = object.properties;
        // Definitions of the Dictionary: data, operation, parameter, codec ...
        if (auto key = auidOf(p.find(Pid::definitionID))) {
            // try_emplace keeps the name met first when several objects share a key.
            if (auto name = textOf(p.find(Pid::definitionName), order))
                dictionary.definitionNames_.try_emplace(*key, std::move(*name));
        }
        const auto key = auidOf(p.find(Pid::identification));
        if (!key) continue;
        auto name = textOf(p.find(Pid::name), order).value_or(std::string());
        const AAFClassRow* classRow = classByUL(ulOfAuid(object.classID, order));
        if (!classRow) continue;
        // The name is copied here because the branches below may move it away.
        if (!name.empty()) dictionary.definitionNames_.try_emplace(*key, name);
        const AAFAuid id = ulOfAuid(*key, order);
        if (classRow->name == "ClassDefinition") {
            if (!name.empty()) dictionary.fileClassNames_.try_emplace(*key, std::move(name));
        } else if (classRow->name == "PropertyDefinition") {
            const auto pid = unsignedOf(p.find(Pid::localIdentification), order);
            const auto typeKey = auidOf(p.find(Pid::propertyType));
            // The raw value can exceed 16 bits, and narrowing it unchecked would file the property
            // under another pid: 0x10201 would become 0x0201.
            if (!pid || *pid > 0xFFFF || !typeKey) continue;
            const auto localPid = static_cast<std::uint16_t>(*pid);
            // Registered pids and labels keep their registered types.
            if (propertyByPid(localPid) || propertyByUL(id)) continue;
            // The label is entered only when the pid was new, so a label in filePidByUL_ does not
            // lead to another definition's entry.
            if (dictionary.filePropertiesByPid_.try_emplace(localPid, FileProperty{id, ulOfAuid(*typeKey, order), name})
                    .second)
                dictionary.filePidByUL_.try_emplace(id, localPid);
        } else if (auto kind = kindOfClass(classRow->name)) {
            // Covers table types as well as file types already claimed, so a file cannot redefine
            // either.
            if (dictionary.typeByID_.contains(id) || pending.size() >= kMaxFileTypes) continue;
            // Only a type that could be read claims its id; after a refused one, a later object
            // with the same id still gets its chance.
            if (auto type = pendingType(object, *kind, id, std::move(name), order, stream)) {
                dictionary.typeByID_.emplace(id, AAFTypeDef::kNone);  // claimed: later duplicates are ignored
                pending.push_back(std::move(*type));
            }
        }
    }
    // Every file type takes its index before any reference between them is
    // resolved, so that types may name each other in any order.
    for (PendingType& type : pending) dictionary.typeByID_.erase(type.def.id);
    // From here pending[i] belongs to types_[first + i]. Only def is moved out of each pending
    // entry; its keys are still needed below.
    const std::size_t first = dictionary.types_.size();
    for (PendingType& type : pending) dictionary.addType(std::move(type.def));
    // A key that matches neither a table type nor a file type gives kNone, so one broken reference
    // does not fail the build.
    auto indexOfKey = [&](const AAFAuid& key) {
        const auto found = dictionary.typeByID_.find(ulOfAuid(key, order));
        return found == dictionary.typeByID_.end() ? AAFTypeDef::kNone : found->second;
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // The reference stays valid because types_ no longer grows in this loop.
        AAFTypeDef& def = dictionary.types_[first + i];
        if (pending[i].hasElement) def.element = indexOfKey(pending[i].elementKey);
        if (pending[i].hasTarget) {
            // The class names are complete by now, so a reference may name a class that came later
            // in the walk. The view is copied so that the type owns its text.
            if (auto className = dictionary.className(pending[i].targetKey)) def.targetClass = std::string(*className);
        }
        for (std::size_t m = 0; m < def.members.size(); ++m) def.members[m].second = indexOfKey(pending[i].memberKeys[m]);
    }
    return dictionary;
}

// Asks the tables first and the file second; an empty result means that neither gives a type.
AAFPropertyType AAFTypeDictionary::typeForPid(std::uint16_t pid) const {
    if (const AAFPropertyRow* row = propertyByPid(pid); row && row->type != kNoTableRow)
        return {row->type, AAFTypeSource::baseline, row->name};
    if (auto found = filePropertiesByPid_.find(pid); found != filePropertiesByPid_.end()) {
        // The type is looked up on each call, not during build(), so it does not matter whether
        // the property or its type came first among the objects.
        if (auto index = typeIndexByID(found->second.typeID))
            return {*index, AAFTypeSource::fileDictionary, found->second.name};
    }
    return {};
}

std::optional<std::string_view> AAFTypeDictionary::propertyName(std::uint16_t pid) const {
    if (const AAFPropertyRow* row = propertyByPid(pid)) return row->name;
    // A file property without a name counts as unnamed here, though typeForPid can still give its
    // type.
    if (auto found = filePropertiesByPid_.find(pid); found != filePropertiesByPid_.end() && !found->second.name.empty())
        return found->second.name;
    return std::nullopt;
}

// Expects a label as ulOfAuid gives it; a key still in stored form may not match.
AAFPropertyType AAFTypeDictionary::typeForUL(const AAFAuid& propertyUL) const {
    if (const AAFPropertyRow* row = propertyByUL(propertyUL); row && row->type != kNoTableRow)
        return {row->type, AAFTypeSource::baseline, row->name};
    // File properties are kept once, by pid, so a label is turned into its pid and takes the same
    // path as typeForPid.
    if (auto pid = filePidByUL_.find(propertyUL); pid != filePidByUL_.end()) return typeForPid(pid->second);
    return {};
}

std::optional<std::int32_t> AAFTypeDictionary::typeIndexByID(const AAFAuid& id) const {
    // The kNone test keeps an entry that is only claimed from being returned as an index.
    if (auto found = typeByID_.find(id); found != typeByID_.end() && found->second != AAFTypeDef::kNone)
        return found->second;
    if (const AAFTypeRow* row = typeByUL(id)) return rowOf(*row);
    return std::nullopt;
}

std::optional<std::int32_t> AAFTypeDictionary::resolved(std::int32_t index) const {
    // Step 0 looks at the given type itself, so up to 16 renames are followed and the type after
    // the sixteenth is still accepted. A longer chain or a circle gives nothing, as does a rename
    // whose element is outside types_.
    for (int step = 0; step <= kMaxRenames; ++step) {
        if (index < 0 || static_cast<std::size_t>(index) >= types_.size()) return std::nullopt;
        const AAFTypeDef& def = types_[static_cast<std::size_t>(index)];
        if (def.kind != AAFTypeKind::rename) return index;
        index = def.element;
    }
    return std::nullopt;
}

std::optional<std::string_view> AAFTypeDictionary::definitionName(const AAFAuid& storedKey) const {
    // The file's own names win here, the reverse of className, where the class table comes first.
    // The returned view may point into this dictionary, so it must not outlive it.
    if (auto found = definitionNames_.find(storedKey); found != definitionNames_.end()) return found->second;
    const AAFAuid ul = ulOfAuid(storedKey, order_);
    // A label is tried as a class, then a type, then a property, and the first match names it.
    if (const AAFClassRow* row = classByUL(ul)) return row->name;
    if (const AAFTypeRow* row = typeByUL(ul)) return row->name;
    if (const AAFPropertyRow* row = propertyByUL(ul)) return row->name;
    return std::nullopt;
}

std::optional<std::string_view> AAFTypeDictionary::className(const AAFAuid& storedClassID) const {
    // Only ids that pass isStoredUL are tried as labels. An id that fails the test, or passes it
    // without a match, goes on to the file's classes under its stored form.
    if (isStoredUL(storedClassID)) {
        if (const AAFClassRow* row = classByUL(ulOfAuid(storedClassID, order_))) return row->name;
    }
    if (auto found = fileClassNames_.find(storedClassID); found != fileClassNames_.end()) return found->second;
    return std::nullopt;
}

}  // namespace tovrin::aaf
