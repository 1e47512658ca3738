#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFByteOrder.hpp"
#include "aaf/AAFBytes.hpp"
#include "aaf/AAFChildPaths.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFPropertyPatch.hpp"
#include "aaf/AAFStoredBackend.hpp"
#include "aaf/AAFStoredFormat.hpp"
#include "aaf/AAFTypeDictionary.hpp"
#include "aaf/AAFUndoStack.hpp"

namespace tovrin::platform {
class OpenFile;
}

namespace tovrin::aaf {

class OstrelTestAccess;

// The document of the AAF and MXF toolkit: an AAF compound file or an MXF
// file as one flat map of objects by path, edited one property at a time
// with transactions, undo and redo, and saved back through the backend that
// read it. It also keeps the two caches the mob graph fills on demand, both
// dropped whole by every change of the objects.
//
// Objects change only through the recorded operations (setProperty,
// setPropertyData, transactions, undo, redo); everything else is read-only.
//
// A damaged AAF file still opens, with whatever could be read (see
// damagedStreamCount), but is never saved over the file it was read from:
// that would replace the data it still holds with the less that was read.
//
// One thread at a time: readers fill the caches.
//
//     auto document = Ostrel::openURL(path);
//     document->setProperty("/Set-0004", 0x3C09, newProperty);  // one undoable step
//     document->saveToURL(path);
class Ostrel {
public:
    // Which way applyPatches replays a transaction.
    enum class PatchDirection : std::uint8_t { undo, redo };

    static constexpr std::array<std::uint8_t, 8> compoundFileSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Header class IDs of the compound files this document opens.
    static constexpr AAFAuid aafSS = AAFAuid::fromHex("414146420d004f4d060e2b34010101ff");
    static constexpr AAFAuid aafSS4K = AAFAuid::fromHex("0102010d00020000060e2b3403020101");
    static constexpr AAFAuid mxfSS = AAFAuid::fromHex("4d5846420d004f4d060e2b34010101ff");

    // At least 24 bytes: the compound-file signature, then AAF-SS, AAF-SS-4K
    // or MXF-SS as the header's class ID.
    static bool isAAFData(std::span<const std::uint8_t> bytes) noexcept;
    // isAAFData of the file's first 24 bytes; false when it cannot be read.
    static bool isAAFFile(const std::filesystem::path& path) noexcept;
    // isAAFData, or at least 20 bytes starting with an MXF partition pack key.
    static bool canOpenData(std::span<const std::uint8_t> bytes) noexcept;
    static bool canOpenFile(const std::filesystem::path& path) noexcept;

    // Opens a file by its content. An AAF file is read whole; an MXF file
    // stays open and only its header is read. Throws the file system's
    // platform::PlatformError, AAFError::unsupportedFormat for anything else
    // (an empty file included), and the errors of the backends.
    static std::unique_ptr<Ostrel> openURL(const std::filesystem::path& path);
    // Throws AAFError::unsupportedFormat and the errors of the backends.
    static std::unique_ptr<Ostrel> initWithData(std::vector<std::uint8_t> bytes);
    // A new AAF document whose root "/" has class ID AAF-SS, no properties
    // and no children.
    static std::unique_ptr<Ostrel> makeEmpty();

    Ostrel(std::unique_ptr<AAFStoredBackend> backend, AAFObjectMap objects);
    Ostrel(const Ostrel&) = delete;
    Ostrel& operator=(const Ostrel&) = delete;

    AAFStoredFormat format() const noexcept { return format_; }
    const AAFObjectMap& objects() const noexcept { return objects_; }
    const AAFUndoStack& undoStack() const noexcept { return undoStack_; }
    const AAFStoredBackend& backend() const noexcept { return *backend_; }
    bool dirty() const noexcept { return dirty_; }
    // Whether the newest undo step differs from the one the document was
    // opened, made or last saved at. Unlike `dirty`, undoing back to that
    // step clears it, and a step that stores only the values already there,
    // made while nothing was unsaved, does not set it.
    bool hasUnsavedChanges() const noexcept { return undoStack_.headSerial() != savedSerial_; }
    // How many streams (or, where a link led nowhere, whole subtrees) of the
    // AAF file could not be read whole when it was opened; 0 for a file read
    // whole, and for MXF files. Streams the open does not read (embedded
    // media) are checked when read, and all of them before a save.
    std::uint64_t damagedStreamCount() const noexcept { return damagedStreamCount_; }

    // Byte order of the stored values: little for AAF, big for MXF.
    AAFByteOrder valueByteOrder() const noexcept;
    // The stored bytes of a text property edited to `text`: UTF-16LE with a
    // 0x0000 terminator in AAF files, UTF-16BE without one in MXF files.
    std::vector<std::uint8_t> encodeText(std::string_view text) const;

    const AAFObject* findObject(std::string_view path) const;
    // The object's child paths, empty when there is no object at the path.
    const AAFChildPaths& listChildPaths(std::string_view path) const;

    // MobID bytes → path of the mob carrying them.
    using MobIDIndex = std::unordered_map<AAFBytes, std::string>;
    const std::optional<MobIDIndex>& mobIDIndex() const noexcept { return mobIDIndex_; }
    const std::unordered_map<std::string, std::optional<double>>& mediaSampleRateCache() const noexcept {
        return mediaSampleRateCache_;
    }
    // The master, source or composition mob whose MobID (pid 0x4401) holds
    // exactly these bytes; builds the index when it is absent.
    const AAFObject* findObjectByMobID(std::span<const std::uint8_t> mobID);
    void buildMobIDIndex();
    // The cached rate of the path, an absent one included; otherwise
    // `compute` is called once and its result cached.
    std::optional<double> cachedMediaSampleRate(const std::string& path,
                                                const std::function<std::optional<double>()>& compute);
    void invalidateCaches() noexcept;
    // The types of this document's properties: the registered tables and its
    // own MetaDictionary. Built on first use, not at open, and again after
    // any change.
    const AAFTypeDictionary& typeDictionary() const;

    // Sets (or, with none, removes) the property `pid` of the object at
    // `path` as one undoable patch: recorded in the open transaction, or
    // committed at once as a transaction named "setProperty". Throws
    // AAFError::objectNotFound and then changes nothing.
    void setProperty(const std::string& path, std::uint16_t pid, std::optional<AAFProperty> property);
    // Replaces the stored bytes of an existing property, keeping its form and
    // deriving its value again. Throws AAFError::propertyNotFound (also when
    // there is no object at the path).
    void setPropertyData(const std::string& path, std::uint16_t pid, AAFBytes bytes);

    // AAFError::transactionAlreadyActive when one is open.
    void beginTransaction(std::string name);
    // AAFError::noActiveTransaction when none is open.
    void commitTransaction();
    // Reverts the open transaction's patches and drops it; the histories are
    // unchanged. AAFError::noActiveTransaction when none is open.
    void rollbackTransaction();
    // Nothing happens when the history is empty.
    void undo();
    void redo();

    // The bytes a save would write, nothing written.
    std::vector<std::uint8_t> serialize();
    // Writes the document to `path` atomically. Everything that can fail
    // before the write (laying the file out, encoding changed objects) runs
    // first, and a failure while writing leaves the old file in place, so a
    // failure leaves the file as it was and the document unchanged. Errors pass on unchanged. A document read from a
    // damaged file is refused with AAFError::saveFailed when `path` is that file; any other path takes a copy.
    void saveToURL(const std::filesystem::path& path);
    // The refusal saveToURL gives for `path`, thrown before anything is
    // written, so a caller can refuse before it moves the old file aside.
    void checkCanSaveTo(const std::filesystem::path& path) const;
    // The file the document reads in place, when it does: kept open since
    // the open (or the last save), its identity then taken.
    const platform::OpenFile* sourceFile() const noexcept;

private:
    friend class OstrelTestAccess;

    // Patches whose object is gone are skipped.
    void applyPatches(const std::vector<AAFPropertyPatch>& patches, PatchDirection direction);
    void apply(const std::string& path, std::uint16_t pid, const std::optional<AAFProperty>& property);
    // Whether `path` names the file the document's streams are read from.
    bool isSourcePath(const std::filesystem::path& path) const;
    // The streams of the source that cannot be read whole: those found at the
    // open, and those of the chains walked since or now.
    std::uint64_t damagedStreamsNow() const;
    // Commits the open transaction; one whose patches all store what was
    // already there, committed on a saved state, keeps that state saved.
    void commitKeepingSavedState(bool savedBefore);

    AAFStoredFormat format_;
    AAFObjectMap objects_;
    // Set while objects_ is the map the backend's load gave, changed since
    // in the properties of these paths alone: a compound file's save then
    // walks its source and looks only at these objects.
    std::optional<std::unordered_set<std::string>> editedSinceLoad_;
    AAFUndoStack undoStack_;
    std::unique_ptr<AAFStoredBackend> backend_;
    bool dirty_ = false;
    // Whether the document was dirty when the open transaction began.
    bool dirtyAtBegin_ = false;
    // The undo stack's head serial at open and after each save.
    std::uint64_t savedSerial_ = 0;
    // Whether nothing was unsaved when the open transaction began.
    bool savedAtBegin_ = false;
    std::optional<MobIDIndex> mobIDIndex_;
    std::unordered_map<std::string, std::optional<double>> mediaSampleRateCache_;
    mutable std::shared_ptr<const AAFTypeDictionary> typeDictionary_;
    std::uint64_t damagedStreamCount_ = 0;
    // The file an AAF document was opened from, which no save may replace
    // while damage is known in it.
    std::optional<std::filesystem::path> sourcePath_;
    // The file at the document's path as it was opened or last saved: a
    // save over that path refuses a file changed or replaced since.
    std::shared_ptr<const platform::OpenFile> documentFile_;
};

}  // namespace tovrin::aaf
