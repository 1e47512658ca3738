#include "aaf/AAFCFBBackend.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "aaf/AAFProperties.hpp"

namespace tovrin::aaf {

namespace {

constexpr std::string_view kPropertiesStream = "properties";

// "/A/B" → "/A"; "/A" → "/"; "/" → "".
std::string_view parentOf(std::string_view path) {
    if (path == "/") return {};
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string childPath(std::string_view storage, std::string_view name) {
    std::string path(storage == "/" ? "" : storage);
    path += '/';
    path += name;
    return path;
}

AAFPropertyMap decodeProperties(const std::vector<std::uint8_t>* bytes) {
    if (!bytes || bytes->empty()) return {};
    return AAFProperties::decode(*bytes);
}

}  // namespace

AAFCFBBackend::AAFCFBBackend(std::vector<std::uint8_t> data)
    : AAFStoredBackend(AAFStoredFormat::structuredStorage), compound_(std::move(data)) {}

AAFCFBBackend::AAFCFBBackend(std::shared_ptr<const std::vector<std::uint8_t>> data)
    : AAFStoredBackend(AAFStoredFormat::structuredStorage), compound_(std::move(data)) {}

AAFObjectMap AAFCFBBackend::loadObjects() {
    // Objects are keyed by path, and a save finds each storage's streams by
    // path: storages that one path could name would be merged or lost.
    if (compound_.hasAmbiguousNames()) throw AAFCFBError::corruptDirectory();
    std::vector<AAFCFBStorageRecord> records = compound_.listStorages(false);
    std::map<std::string, AAFCFBStorageRecord*> byPath;
    std::unordered_map<std::string, std::vector<std::string>> childLists;
    for (AAFCFBStorageRecord& record : records) {
        if (!byPath.emplace(record.path, &record).second) continue;
        childLists[std::string(parentOf(record.path))].push_back(record.path);
    }
    for (auto& [parent, list] : childLists) std::sort(list.begin(), list.end());

    auto takeChildren = [&](const std::string& path) {
        auto it = childLists.find(path);
        return it == childLists.end() ? std::vector<std::string>{} : std::move(it->second);
    };

    AAFObjectMap objects;
    objects.reserve(byPath.size() + 1);
    for (auto& [path, record] : byPath) {
        const std::vector<std::uint8_t>* properties = record->properties ? &*record->properties : nullptr;
        objects.emplace(path, AAFObject(path, record->classID, decodeProperties(properties), {}, takeChildren(path)));
    }

    auto streams = compound_.rootStreams();
    AAFObject root("/", compound_.rootClassID(), {}, {}, takeChildren("/"));
    auto properties = streams.find(std::string(kPropertiesStream));
    if (properties != streams.end()) {
        root.properties = decodeProperties(&properties->second);
        streams.erase(properties);
    }
    for (auto& [name, bytes] : streams) root.streams.emplace(name, std::move(bytes));
    objects.insert_or_assign("/", std::move(root));
    return objects;
}

std::map<std::string, AAFCFBSourceStream> AAFCFBBackend::sourceStreamEntries(std::string_view path) const {
    std::map<std::string, AAFCFBSourceStream> streams;
    std::vector<AAFDirEntry> children = compound_.children(path);  // throws pathNotFound, notAStorage
    AAFDirEntry storage = *compound_.entryForPath(path);
    for (const AAFDirEntry& child : children) {
        if (child.type != AAFDirEntryType::stream || child.name == kPropertiesStream) continue;
        // Found again by name, as a path lookup would: a storage listed
        // earlier under the same name in another case wins.
        auto entry = compound_.childNamed(storage, child.name);
        if (!entry) throw AAFCFBError::pathNotFound(childPath(path, child.name));
        if (entry->type != AAFDirEntryType::stream) throw AAFCFBError::notAStream(childPath(path, child.name));
        streams.emplace(child.name, AAFCFBSourceStream{&compound_, std::move(*entry)});
    }
    return streams;
}

std::map<std::string, std::vector<std::uint8_t>> AAFCFBBackend::readSourceStreams(std::string_view path) const {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    for (const auto& [name, source] : sourceStreamEntries(path))
        streams.emplace(name, compound_.readStream(source.entry));
    return streams;
}

std::optional<std::vector<std::uint8_t>> AAFCFBBackend::propertiesStream(const AAFObject& object,
                                                                         std::string_view path) const {
    if (!object.properties.empty()) return AAFProperties::encode(object.properties);
    // An object whose storage had a properties table keeps one, empty, so that
    // an unedited save keeps every stream and other readers still find the
    // object's table; a storage that had none (or an empty stream) gets none.
    auto source = compound_.entryForPath(childPath(path, kPropertiesStream));
    if (source && source->type == AAFDirEntryType::stream && source->name == kPropertiesStream &&
        compound_.streamLength(*source) > 0) {
        return AAFProperties::encode(object.properties);
    }
    return std::nullopt;
}

void AAFCFBBackend::buildInto(const AAFObjectMap& objects, const AAFObject& parent, std::vector<AAFCFBNode>& into,
                              int depth, std::unordered_set<std::string_view>& visited) const {
    for (const std::string& path : parent.childPaths) {
        auto it = objects.find(path);
        if (it == objects.end() || !visited.insert(it->first).second) continue;
        const AAFObject& object = it->second;
        if (depth >= AAFCompoundFile::kMaxStorageDepth) throw AAFCFBError::corruptDirectory();
        AAFCFBNode node;
        node.name = std::string(lastComponent(path));
        node.classID = object.classID;
        if (!object.streams.empty()) {
            for (const auto& [name, bytes] : object.streams) node.streams.emplace(name, bytes);
        } else {
            node.sourceStreams = sourceStreamEntries(path);
        }
        if (auto properties = propertiesStream(object, path))
            node.streams[std::string(kPropertiesStream)] = *properties;
        buildInto(objects, object, node.children, depth + 1, visited);
        into.push_back(std::move(node));
    }
}

std::vector<AAFCFBNode> AAFCFBBackend::buildNodes(const AAFObjectMap& objects, std::string_view parentPath) const {
    std::vector<AAFCFBNode> nodes;
    auto parent = objects.find(std::string(parentPath));
    if (parent == objects.end()) return nodes;
    // Each object is written once at most: childPaths that lead back to an
    // ancestor or name one storage twice cannot make the walk loop or grow.
    std::unordered_set<std::string_view> visited{parent->first};
    buildInto(objects, parent->second, nodes, 0, visited);
    return nodes;
}

std::vector<std::uint8_t> AAFCFBBackend::serialize(const AAFObjectMap& objects) {
    std::vector<AAFCFBNode> roots = buildNodes(objects, "/");

    std::map<std::string, std::vector<std::uint8_t>> rootStreams;
    auto root = objects.find("/");
    bool rootHeld = root != objects.end();
    if (rootHeld) {
        for (const auto& [name, bytes] : root->second.streams) rootStreams.emplace(name, bytes);
        if (auto properties = propertiesStream(root->second, "/")) {
            rootStreams[std::string(kPropertiesStream)] = std::move(*properties);
        }
    }
    // Root streams that no object holds come back from the source file, but
    // not the root's old "properties" stream when there is a root object:
    // what it holds is written, so that removing its last property is saved.
    for (auto& [name, bytes] : compound_.rootStreams()) {
        if (rootHeld && name == kPropertiesStream) continue;
        rootStreams.emplace(name, std::move(bytes));
    }
    return compound_.encode(roots, rootStreams);
}

}  // namespace tovrin::aaf
