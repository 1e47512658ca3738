#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFChildPaths.hpp"
#include "aaf/AAFPropertyMap.hpp"

namespace tovrin::aaf {

// One object of a document: a storage of an AAF compound file, or one object
// of an MXF file's header metadata. The document owns its objects and edits
// them in place; paths are the keys ("/" for the root, then storage names
// joined by "/", or "/Primer" and "/Set-0001" in MXF files).
struct AAFObject {
    // Raw streams keyed by stream name; the "properties" stream is never
    // among them (it lives on as `properties`).
    using StreamMap = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

    std::string path;
    AAFAuid classID;
    AAFPropertyMap properties;
    StreamMap streams;
    // Paths of the child objects, in the order the backend gives.
    AAFChildPaths childPaths;

    AAFObject() = default;
    // Empty but for its path, which is made at its size from the start.
    explicit AAFObject(std::string_view path) : path(path) {}
    AAFObject(std::string path, AAFAuid classID, AAFPropertyMap properties, StreamMap streams, AAFChildPaths childPaths)
        : path(std::move(path)),
          classID(classID),
          properties(std::move(properties)),
          streams(std::move(streams)),
          childPaths(std::move(childPaths)) {}

    // The browser's name for the object: the last component of the path (a
    // trailing "/" ignored), or "Root" for "/" and the empty path.
    std::string getDisplayName() const;
};

}  // namespace tovrin::aaf
