/*
 * Reads the names and pids that an AAF document records about its own definitions. A name lookup
 * goes from the root to the Header, its Dictionary and one of two definition sets, and keys each
 * entry's name by its 16 identification bytes. A pid lookup scans all objects of the document for
 * property definitions instead. Each table is built by the first lookup that needs it and answers
 * later ones from memory. An unknown definition gives nullopt, and found names are returned as
 * copies.
 */
#include "aaf/mobgraph/AAFDictionary.hpp"

#include "aaf/AAFProperties.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::aaf {

namespace {

// Root.Header, Header.Dictionary, Dictionary.OperationDefinitions and
// .DataDefinitions, DefinitionObject.Identification and .Name.
constexpr std::uint16_t kRootHeader = 0x0002;
constexpr std::uint16_t kHeaderDictionary = 0x3B04;
constexpr std::uint16_t kOperationDefinitions = 0x2603;
constexpr std::uint16_t kDataDefinitions = 0x2605;
constexpr std::uint16_t kIdentification = 0x1B01;
constexpr std::uint16_t kName = 0x1B02;
// MetaDefinition.Name and PropertyDefinition.LocalIdentification.
constexpr std::uint16_t kMetaDefinitionName = 0x0006;
constexpr std::uint16_t kLocalIdentification = 0x000D;

// The object a strong reference of `parent` names, or null.
const AAFObject* referenced(const Ostrel& document, const AAFObject& parent, std::uint16_t pid) {
    const AAFProperty* reference = property(parent, pid);
    const auto path = reference ? strongReferencePath(parent.path, *reference) : std::nullopt;
    return path ? document.findObject(*path) : nullptr;
}

}  // namespace

const AAFDictionary::Names& AAFDictionary::definitions(std::optional<Names>& table, std::uint16_t setPid) {
    if (table) return *table;
    // Engaging the table before the search lets the early returns below leave an empty one behind,
    // so a document without a dictionary is searched once and not at each lookup.
    table.emplace();
    // A file written without a separate Header storage keeps the Header's
    // properties on the root.
    const AAFObject* root = doc_.findObject("/");
    const AAFObject* header = root ? referenced(doc_, *root, kRootHeader) : nullptr;
    if (!header) header = root;
    const AAFObject* dictionary = header ? referenced(doc_, *header, kHeaderDictionary) : nullptr;
    const AAFProperty* set = dictionary ? property(*dictionary, setPid) : nullptr;
    if (!set) return *table;
    const std::string storage = AAFProperties::decodeUTF16String(set->data);
    // Any string starts with an empty one, so without this return every child of the dictionary
    // would count as a member of the set.
    if (storage.empty()) return *table;
    for (std::string_view path : dictionary->childPaths) {
        // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path
        // is compared.
        const std::size_t slash = path.rfind('/');
        if (!path.substr(slash + 1).starts_with(storage)) continue;
        const AAFObject* definition = doc_.findObject(path);
        const AAFProperty* id = definition ? property(*definition, kIdentification) : nullptr;
        const AAFProperty* name = definition ? property(*definition, kName) : nullptr;
        // The size test keeps the 16-byte copy below inside the stored data.
        if (!id || !name || id->data.size() < 16) continue;
        std::array<std::uint8_t, 16> key{};
        std::copy_n(id->data.begin(), 16, key.begin());
        // Of two definitions with the same identification, the one stored first keeps its name.
        table->try_emplace(key, AAFProperties::decodeUTF16String(name->data));
    }
    return *table;
}

std::optional<std::string> AAFDictionary::dataDefinitionName(const AAFAuid& identifier) {
    const Names& names = definitions(dataDefinitions_, kDataDefinitions);
    // The keys are the bytes as stored, so the identifier must hold its bytes in that same order.
    const auto found = names.find(identifier.bytes);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> AAFDictionary::operationDefinitionName(const AAFAuid& identifier) {
    const Names& names = definitions(operationDefinitions_, kOperationDefinitions);
    const auto found = names.find(identifier.bytes);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

const std::map<std::string, std::uint16_t, std::less<>>& AAFDictionary::propertyPids() {
    if (propertyPids_) return *propertyPids_;
    std::map<std::string, std::pair<std::string_view, std::uint16_t>, std::less<>> defined;  // name → (path, pid)
    for (const auto& [path, object] : doc_.objects()) {
        const AAFProperty* name = property(object, kMetaDefinitionName);
        const AAFProperty* local = property(object, kLocalIdentification);
        if (!name || !local || local->data.size() < 2) continue;
        // The pid is stored low byte first: bytes 34 12 give 0x1234.
        const auto pid = static_cast<std::uint16_t>(local->data[0] | (local->data[1] << 8));
        auto [entry, inserted] =
            defined.try_emplace(platform::asciiLower(AAFProperties::decodeUTF16String(name->data)), path, pid);
        // The comparison makes the winner independent of the order of objects(). Paths compare as
        // text, so one ending in {10} beats one ending in {2}.
        if (!inserted && path < entry->second.first) entry->second = {path, pid};
    }
    propertyPids_.emplace();
    for (auto& [name, entry] : defined) propertyPids_->emplace(name, entry.second);
    return *propertyPids_;
}

std::optional<std::uint16_t> AAFDictionary::propertyPid(std::string_view name) {
    const auto& pids = propertyPids();
    // The table's keys were lowered by the same function, so the name has to be lowered too before
    // the lookup.
    const auto found = pids.find(platform::asciiLower(name));
    if (found == pids.end()) return std::nullopt;
    return found->second;
}

}  // namespace tovrin::aaf
