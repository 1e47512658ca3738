#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
    // Writes a new compound file of the objects below "/", in their
    // childPaths order (paths without an object are left out with their whole
    // subtree). Every storage keeps its class ID and the root entry the
    // source's. An object whose properties are still what its storage's
    // "properties" stream holds keeps that stream byte for byte; only changed
    // ones are encoded. An object that holds no streams gets its storage's
    // streams from the source file; root streams the root object does not
    // hold come from the source too.
    std::vector<std::uint8_t> serialize(const AAFObjectMap& objects) override;

    // The source's streams of the storage at `path`, "properties" left out.
    // Throws AAFCFBError pathNotFound and notAStorage.
    std::map<std::string, std::vector<std::uint8_t>> readSourceStreams(std::string_view path) const;

private:
    AAFCompoundFile compound_;
};

}  // namespace tovrin::aaf
