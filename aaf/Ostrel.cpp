#include "aaf/Ostrel.hpp"

#include <algorithm>

#include "aaf/AAFCFBBackend.hpp"
#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFCompoundFile.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFKLV.hpp"
#include "aaf/AAFKLVBackend.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/MXFSource.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::aaf {

namespace {

// The path with links and "." or ".." resolved as far as it exists.
std::filesystem::path comparablePath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

}  // namespace

bool Ostrel::isAAFData(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < 24) return false;
    if (!std::equal(compoundFileSignature.begin(), compoundFileSignature.end(), bytes.begin())) return false;
    AAFAuid classID = AAFAuid::fromData(bytes.subspan(8, 16));
    return classID == aafSS || classID == aafSS4K || classID == mxfSS;
}

bool Ostrel::isAAFFile(const std::filesystem::path& path) noexcept {
    try {
        // Only regular files: opening a FIFO would wait for a writer.
        if (!std::filesystem::is_regular_file(path)) return false;
        return isAAFData(platform::readFilePrefix(path, 24));
    } catch (...) {
        return false;
    }
}

bool Ostrel::canOpenData(std::span<const std::uint8_t> bytes) noexcept {
    return isAAFData(bytes) || AAFKLV::isMXFData(bytes);
}

bool Ostrel::canOpenFile(const std::filesystem::path& path) noexcept {
    return isAAFFile(path) || AAFKLV::isMXFFile(path);
}

std::unique_ptr<Ostrel> Ostrel::openURL(const std::filesystem::path& path) {
    // Only the first bytes decide how much of the file is read: an AAF file
    // whole, an MXF file only as far as its header goes.
    auto prefix = platform::readFilePrefix(path, 24);
    if (isAAFData(prefix)) {
        // Read in place: only what the objects need is read now, and every
        // other stream stays in the kept file until it is read or saved.
        auto file = platform::OpenFile::open(path);
        std::uint8_t first[24] = {};
        const auto firstCount = static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), sizeof first));
        file->readAt(0, {first, firstCount});
        // The file opened may not be the one whose first bytes were read.
        if (!isAAFData({first, firstCount})) throw AAFError::unsupportedFormat();
        auto backend = std::make_unique<AAFCFBBackend>(file);
        AAFObjectMap objects = backend->loadObjects();
        auto document = std::make_unique<Ostrel>(std::move(backend), std::move(objects));
        document->editedSinceLoad_.emplace();
        document->documentFile_ = std::move(file);
        document->sourcePath_ = comparablePath(path);
        return document;
    }
    if (!AAFKLV::isMXFData(prefix)) throw AAFError::unsupportedFormat();
    auto backend = std::make_unique<AAFKLVBackend>(MXFSource::openFile(path));
    AAFObjectMap objects = backend->loadObjects();
    auto document = std::make_unique<Ostrel>(std::move(backend), std::move(objects));
    document->documentFile_ = static_cast<const AAFKLVBackend&>(*document->backend_).source()->file();
    return document;
}

std::unique_ptr<Ostrel> Ostrel::initWithData(std::vector<std::uint8_t> bytes) {
    std::unique_ptr<AAFStoredBackend> backend;
    if (isAAFData(bytes)) {
        backend = std::make_unique<AAFCFBBackend>(std::move(bytes));
    } else if (AAFKLV::isMXFData(bytes)) {
        backend = std::make_unique<AAFKLVBackend>(std::move(bytes));
    } else {
        throw AAFError::unsupportedFormat();
    }
    AAFObjectMap objects = backend->loadObjects();
    auto document = std::make_unique<Ostrel>(std::move(backend), std::move(objects));
    document->editedSinceLoad_.emplace();
    return document;
}

std::unique_ptr<Ostrel> Ostrel::makeEmpty() {
    std::map<std::string, std::vector<std::uint8_t>> rootStreams{{"properties", AAFProperties::encode({})}};
    return initWithData(AAFCompoundFile::encodeNodes(aafSS, {}, 512, rootStreams));
}

Ostrel::Ostrel(std::unique_ptr<AAFStoredBackend> backend, AAFObjectMap objects)
    : format_(backend->format()), objects_(std::move(objects)), backend_(std::move(backend)) {
    if (const auto* compound = dynamic_cast<const AAFCFBBackend*>(backend_.get())) {
        damagedStreamCount_ = compound->compound().damage().total();
    }
}

AAFByteOrder Ostrel::valueByteOrder() const noexcept {
    return format_ == AAFStoredFormat::klvMXF ? AAFByteOrder::big : AAFByteOrder::little;
}

std::vector<std::uint8_t> Ostrel::encodeText(std::string_view text) const {
    if (format_ != AAFStoredFormat::klvMXF) return AAFProperties::encodeUTF16String(text);
    // MXF strings are UTF-16BE filling their item, with no terminator.
    auto bytes = AAFProperties::encodeUTF16String(text, AAFByteOrder::big);
    bytes.resize(bytes.size() - 2);
    return bytes;
}

const AAFTypeDictionary& Ostrel::typeDictionary() const {
    if (!typeDictionary_) {
        typeDictionary_ = std::make_shared<const AAFTypeDictionary>(
            format_ == AAFStoredFormat::structuredStorage
                ? AAFTypeDictionary::build(objects_, valueByteOrder(),
                                           [this](std::string_view path, std::string_view name) {
                                               return backend_->objectStream(path, name);
                                           })
                : AAFTypeDictionary());
    }
    return *typeDictionary_;
}

const AAFObject* Ostrel::findObject(std::string_view path) const {
    auto found = objects_.find(path);
    return found == objects_.end() ? nullptr : &found->second;
}

const AAFChildPaths& Ostrel::listChildPaths(std::string_view path) const {
    static const AAFChildPaths none;
    const AAFObject* object = findObject(path);
    return object ? object->childPaths : none;
}

void Ostrel::buildMobIDIndex() {
    MobIDIndex index;
    index.reserve(std::max<std::size_t>(16, objects_.size() / 8));
    for (const auto& [path, object] : objects_) {
        if (object.classID != AAFClassIDs::masterMob && object.classID != AAFClassIDs::sourceMob &&
            object.classID != AAFClassIDs::compositionMob) {
            continue;
        }
        if (const AAFProperty* mobID = object.properties.find(AAFPropertyPID::mobID))
            index.insert_or_assign(mobID->data, path);
    }
    mobIDIndex_ = std::move(index);
}

const AAFObject* Ostrel::findObjectByMobID(std::span<const std::uint8_t> mobID) {
    if (!mobIDIndex_) buildMobIDIndex();
    auto found = mobIDIndex_->find(AAFBytes(mobID));
    return found == mobIDIndex_->end() ? nullptr : findObject(found->second);
}

std::optional<double> Ostrel::cachedMediaSampleRate(const std::string& path,
                                                    const std::function<std::optional<double>()>& compute) {
    if (auto found = mediaSampleRateCache_.find(path); found != mediaSampleRateCache_.end()) return found->second;
    std::optional<double> rate = compute();
    mediaSampleRateCache_.emplace(path, rate);
    return rate;
}

void Ostrel::invalidateCaches() noexcept {
    mobIDIndex_.reset();
    mediaSampleRateCache_.clear();
    typeDictionary_.reset();
}

void Ostrel::apply(const std::string& path, std::uint16_t pid, const std::optional<AAFProperty>& property) {
    auto found = objects_.find(path);
    if (found == objects_.end()) return;
    if (editedSinceLoad_) editedSinceLoad_->insert(path);
    if (property) {
        found->second.properties.set(pid, *property);
    } else {
        found->second.properties.erase(pid);
    }
}

void Ostrel::setProperty(const std::string& path, std::uint16_t pid, std::optional<AAFProperty> property) {
    auto found = objects_.find(path);
    if (found == objects_.end()) throw AAFError::objectNotFound(path);
    std::optional<AAFProperty> old;
    if (const AAFProperty* current = found->second.properties.find(pid)) old = *current;
    AAFPropertyPatch patch(path, pid, std::move(old), property);
    if (undoStack_.active()) {
        undoStack_.record(std::move(patch));
    } else {
        const bool savedBefore = !hasUnsavedChanges();
        undoStack_.begin("setProperty");
        undoStack_.record(std::move(patch));
        commitKeepingSavedState(savedBefore);
    }
    apply(path, pid, property);
    dirty_ = true;
    invalidateCaches();
}

void Ostrel::setPropertyData(const std::string& path, std::uint16_t pid, AAFBytes bytes) {
    const AAFObject* object = findObject(path);
    const AAFProperty* current = object ? object->properties.find(pid) : nullptr;
    if (!current) throw AAFError::propertyNotFound(pid);
    AAFProperty property = *current;
    property.value = AAFProperties::decodeValue(property.form, bytes, valueByteOrder());
    property.data = std::move(bytes);
    setProperty(path, pid, std::move(property));
}

void Ostrel::beginTransaction(std::string name) {
    undoStack_.begin(std::move(name));
    dirtyAtBegin_ = dirty_;
    savedAtBegin_ = !hasUnsavedChanges();
}

void Ostrel::commitTransaction() {
    commitKeepingSavedState(savedAtBegin_);
}

void Ostrel::commitKeepingSavedState(bool savedBefore) {
    const AAFTransaction committed = undoStack_.commit();
    const bool storesNothingNew = std::all_of(committed.patches.begin(), committed.patches.end(),
                                              [](const AAFPropertyPatch& p) { return p.oldProperty == p.newProperty; });
    if (savedBefore && storesNothingNew) savedSerial_ = undoStack_.headSerial();
}

void Ostrel::rollbackTransaction() {
    AAFTransaction transaction = undoStack_.cancel();
    applyPatches(transaction.patches, PatchDirection::undo);
    // The objects are back where the transaction found them; a document
    // that was dirty then, or has history to undo, stays dirty.
    dirty_ = dirtyAtBegin_ || !undoStack_.undoStack().empty();
    invalidateCaches();
}

void Ostrel::undo() {
    std::optional<AAFTransaction> transaction = undoStack_.popUndo();
    if (!transaction) return;
    applyPatches(transaction->patches, PatchDirection::undo);
    dirty_ = true;
    invalidateCaches();
}

void Ostrel::redo() {
    std::optional<AAFTransaction> transaction = undoStack_.popRedo();
    if (!transaction) return;
    applyPatches(transaction->patches, PatchDirection::redo);
    dirty_ = true;
    invalidateCaches();
}

void Ostrel::applyPatches(const std::vector<AAFPropertyPatch>& patches, PatchDirection direction) {
    if (direction == PatchDirection::undo) {
        for (auto patch = patches.rbegin(); patch != patches.rend(); ++patch) {
            apply(patch->path, patch->pid, patch->oldProperty);
        }
    } else {
        for (const AAFPropertyPatch& patch : patches) apply(patch.path, patch.pid, patch.newProperty);
    }
}

std::vector<std::uint8_t> Ostrel::serialize() {
    return backend_->serialize(objects_);
}

bool Ostrel::isSourcePath(const std::filesystem::path& path) const {
    if (!sourcePath_) return false;
    // The same file by another name (a link, a relative path) is the same file.
    std::error_code error;
    if (std::filesystem::equivalent(path, *sourcePath_, error)) return true;
    return comparablePath(path) == *sourcePath_;
}

std::uint64_t Ostrel::damagedStreamsNow() const {
    // The open reads only the streams the objects need: the chains of the
    // rest (embedded media) are walked here, before a save writes anything.
    const auto* compound = dynamic_cast<const AAFCFBBackend*>(backend_.get());
    if (!compound) return damagedStreamCount_;
    return std::max(damagedStreamCount_, compound->compound().checkStreams().total());
}

const platform::OpenFile* Ostrel::sourceFile() const noexcept {
    if (const auto* compound = dynamic_cast<const AAFCFBBackend*>(backend_.get())) return compound->sourceFile().get();
    if (const auto* klv = dynamic_cast<const AAFKLVBackend*>(backend_.get())) return klv->source()->file().get();
    return nullptr;
}

void Ostrel::checkCanSaveTo(const std::filesystem::path& path) const {
    // Streams nobody changed are copied from the file the document was read
    // from: it must still hold what was read. Over that file, it must still
    // be the file at its path, or the save would write over changes made
    // since by someone else.
    if (documentFile_) {
        const platform::OpenFile& file = *documentFile_;
        std::error_code error;
        // A file no longer there (deleted, or moved aside as the backup of
        // this save) is not written over.
        const bool present = std::filesystem::exists(path, error);
        const bool overFile = present && (std::filesystem::equivalent(path, file.path(), error) ||
                                          comparablePath(path) == comparablePath(file.path()));
        if (overFile && !file.unchangedAtPath()) {
            throw AAFError::saveFailed(file.path().filename().string() +
                                       " changed on disk since it was opened; use Save As to write a copy");
        }
    }
    if (const platform::OpenFile* source = sourceFile()) {
        const std::string name = source->path().filename().string();
        if (!source->keptUnchanged()) {
            throw AAFError::saveFailed(name +
                                       " changed on disk since it was opened, so its data can no longer be copied; "
                                       "open it again to save a copy");
        }
    }
    if (isSourcePath(path)) {
        if (const std::uint64_t damaged = damagedStreamsNow(); damaged > 0) {
            throw AAFError::saveFailed("this file was damaged when it was read (" + std::to_string(damaged) +
                                       " streams could not be read whole); saving it here would lose their data. Use "
                                       "Save As to write a copy.");
        }
    }
}

void Ostrel::saveToURL(const std::filesystem::path& path) {
    checkCanSaveTo(path);
    if (auto* klv = dynamic_cast<AAFKLVBackend*>(backend_.get())) {
        AAFMXF::WritePlan plan = klv->plan(objects_);
        platform::writeFileAtomically(
            path, [&](int fd, const std::filesystem::path& temporary) { plan.writeTo(fd, temporary); });
        auto rebuilt = std::make_unique<AAFKLVBackend>(MXFSource::openFile(path));
        documentFile_ = rebuilt->source()->file();
        backend_ = std::move(rebuilt);
        dirty_ = false;
        savedSerial_ = undoStack_.headSerial();
        return;
    }
    // The file is laid out before anything is written, and goes to disk
    // piece by piece: it is never held whole. The backend then reads as the
    // file written.
    auto& compound = static_cast<AAFCFBBackend&>(*backend_);  // the one backend besides MXF's
    AAFCFBBackend::SavePlan plan = compound.plan(objects_, editedSinceLoad_ ? &*editedSinceLoad_ : nullptr);
    platform::writeFileAtomically(path,
                                  [&](int fd, const std::filesystem::path& temporary) { plan.writeTo(fd, temporary); });
    compound.savedAs(std::move(plan));
    // Later saves over this path check against the file just written; the
    // streams still come from the source, kept open.
    documentFile_ = platform::OpenFile::open(path);
    dirty_ = false;
    savedSerial_ = undoStack_.headSerial();
}

}  // namespace tovrin::aaf
