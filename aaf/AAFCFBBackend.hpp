#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFStoredBackend.hpp"

namespace tovrin::aaf {

// The backend of AAF compound files: one object per storage, its "properties"
// stream decoded into properties. Only the root object holds raw streams;
// the streams of every other storage stay in the source file and are copied
// from it at save time. Never changes after construction.
class AAFCFBBackend final : public AAFStoredBackend {
public:
    // Throws every error of AAFCompoundFile's construction.
    explicit AAFCFBBackend(std::vector<std::uint8_t> data);
    explicit AAFCFBBackend(std::shared_ptr<const std::vector<std::uint8_t>> data);

    const AAFCompoundFile& compound() const noexcept { return compound_; }
    std::span<const std::uint8_t> sourceData() const noexcept { return compound_.data(); }
    const AAFAuid& rootClassID() const noexcept { return compound_.rootClassID(); }

    // Throws AAFError::corruptProperties or AAFCFBError.
    AAFObjectMap loadObjects() override;
    // Re-encodes every object's properties, takes the streams no object
    // holds from the source file and writes a new compound file.
    std::vector<std::uint8_t> serialize(const AAFObjectMap& objects) override;

    // The storages below the object at `parentPath`, in its childPaths order;
    // paths without an object are left out with their whole subtree.
    std::vector<AAFCFBNode> buildNodes(const AAFObjectMap& objects, std::string_view parentPath) const;
    // The source's streams of the storage at `path`, "properties" left out.
    std::map<std::string, std::vector<std::uint8_t>> readSourceStreams(std::string_view path) const;

private:
    std::map<std::string, AAFCFBSourceStream> sourceStreamEntries(std::string_view path) const;
    // The "properties" stream to write for an object, if any.
    std::optional<std::vector<std::uint8_t>> propertiesStream(const AAFObject& object, std::string_view path) const;
    void buildInto(const AAFObjectMap& objects, const AAFObject& parent, std::vector<AAFCFBNode>& into, int depth,
                   std::unordered_set<std::string_view>& visited) const;

    AAFCompoundFile compound_;
};

}  // namespace tovrin::aaf
