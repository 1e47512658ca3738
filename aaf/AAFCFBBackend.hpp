#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aaf/AAFChildPaths.hpp"
#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFCompoundFileEncoder.hpp"
#include "aaf/AAFPropertyMap.hpp"
#include "aaf/AAFStoredBackend.hpp"

namespace tovrin::aaf {

// The backend of AAF compound files: one object per storage, its "properties"
// stream decoded into properties. Only the root object holds raw streams;
// the streams of every other storage stay in the source file and are copied
// from it at save time. After a save it reads as the file written: it keeps
// its source and learns which "properties" streams the save wrote in its
// place (see savedAs), since every other stream of that file is the source's.
class AAFCFBBackend final : public AAFStoredBackend {
public:
    // The properties streams a file holds in place of the source's, by the
    // path of their storage.
    using PropertiesStreams = std::unordered_map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>;

    // What a save writes, laid out and ready to go to a file. Holds views of
    // the objects it was planned from and of the backend: both must outlive it.
    class SavePlan {
    public:
        std::uint64_t size() const { return layout_->fileBytes(); }
        // Writes the file to `fd` piece by piece; errors name `target`.
        void writeTo(int fd, const std::filesystem::path& target) const;
        // The whole file in memory.
        std::vector<std::uint8_t> bytes() const { return layout_->bytes(); }

    private:
        friend class AAFCFBBackend;
        std::unique_ptr<cfbencoder::Tree> tree_;
        std::optional<cfbencoder::Layout> layout_;
        PropertiesStreams written_;
    };

    // Throws every error of AAFCompoundFile's construction.
    explicit AAFCFBBackend(std::vector<std::uint8_t> data);
    explicit AAFCFBBackend(std::shared_ptr<const std::vector<std::uint8_t>> data);
    explicit AAFCFBBackend(platform::FileBytes&& data);
    explicit AAFCFBBackend(std::shared_ptr<const platform::OpenFile> file);

    const AAFCompoundFile& compound() const noexcept { return compound_; }
    // The file read in place, when it is (see AAFCompoundFile::sourceFile).
    const std::shared_ptr<const platform::OpenFile>& sourceFile() const noexcept { return compound_.sourceFile(); }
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
    std::optional<std::vector<std::uint8_t>> objectStream(std::string_view objectPath,
                                                          std::string_view name) const override;
    // The paths of objects whose properties may have changed since loadObjects.
    using EditedPaths = std::unordered_set<std::string>;
    // The same file as serialize, laid out but not yet written. Throws what
    // serialize throws, before anything is written. With `editedSinceLoad`,
    // `objects` must be the map the last loadObjects gave, changed since in
    // the properties of the objects at those paths alone: the storages are
    // then walked in the source, and only those objects are looked at.
    SavePlan plan(const AAFObjectMap& objects, const EditedPaths* editedSinceLoad = nullptr) const;
    // Called once the plan's file is written: from now on the backend reads
    // as that file, whose only streams that differ from the source's are
    // properties streams the plan encoded.
    void savedAs(SavePlan&& plan);

    // The source's streams of the storage at `path`, "properties" left out.
    // Throws AAFCFBError pathNotFound and notAStorage.
    std::map<std::string, std::vector<std::uint8_t>> readSourceStreams(std::string_view path) const;

private:
    // True when `properties` is still the map decoded from the stream `sid`
    // (a view of its run, or a copy of that view), which needs no
    // comparison with the stream: any change gives a map its own properties.
    bool isDecodedFrom(const AAFPropertyMap& properties, std::uint32_t sid) const noexcept;
    // The storage an object of the load at `path` was made from: the one
    // reached from the root through storages named exactly as the path's
    // pieces. AAFCompoundFile::kNoStream for any other path, "/" included.
    std::uint32_t storageAtPath(std::string_view path) const;

    AAFCompoundFile compound_;
    PropertiesStreams savedProperties_;
    // A directory slot's entry in decodedRuns_. While loadObjects runs, a
    // storage's slot holds its path, set by its parent and read once by its
    // own object: a storage's sid is never a stream's, so the load needs no
    // table of its own for paths. Every slot holds a run (or none) after.
    union SlotRun {
        const AAFProperty* run;
        const AAFChildPaths::Entry* path;
    };

    // The properties of the last loadObjects, and where each properties
    // stream's decoded run begins, by the stream's sid. Holding the arena
    // keeps those addresses from being reused by maps made later.
    std::shared_ptr<const AAFPropertyArena> arena_;
    std::vector<SlotRun> decodedRuns_;
};

}  // namespace tovrin::aaf
