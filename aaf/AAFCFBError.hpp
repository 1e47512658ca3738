#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace tovrin::aaf {

// The compound-file layer's error. Callers above it pass it on unchanged;
// `what()` is a plain sentence so that it can still be shown to the user.
class AAFCFBError : public std::exception {
public:
    enum class Case {
        unsupportedSectorSize,      // number: the sector size the header asks for
        unsupportedMiniSectorSize,  // number: the mini sector size the header asks for
        pathNotFound,               // text: the path
        notAStorage,                // text: the path
        notAStream,                 // text: the path
        invalidMagic,
        unsupportedByteOrder,
        truncated,
        cyclicFatChain,    // the DIFAT chain comes back to a sector it has already visited
        corruptDirectory,  // a sibling or child walk loops, is shared, or nests too deep
        invalidName,       // text: a name a directory entry cannot hold (over 31 UTF-16 units, or not text)
        fileTooLarge,      // number: the size in bytes the file would need
    };

    static AAFCFBError unsupportedSectorSize(std::int64_t size) { return {Case::unsupportedSectorSize, size, {}}; }
    static AAFCFBError unsupportedMiniSectorSize(std::int64_t size) {
        return {Case::unsupportedMiniSectorSize, size, {}};
    }
    static AAFCFBError pathNotFound(std::string path) { return {Case::pathNotFound, 0, std::move(path)}; }
    static AAFCFBError notAStorage(std::string path) { return {Case::notAStorage, 0, std::move(path)}; }
    static AAFCFBError notAStream(std::string path) { return {Case::notAStream, 0, std::move(path)}; }
    static AAFCFBError invalidMagic() { return {Case::invalidMagic, 0, {}}; }
    static AAFCFBError unsupportedByteOrder() { return {Case::unsupportedByteOrder, 0, {}}; }
    static AAFCFBError truncated() { return {Case::truncated, 0, {}}; }
    static AAFCFBError cyclicFatChain() { return {Case::cyclicFatChain, 0, {}}; }
    static AAFCFBError corruptDirectory() { return {Case::corruptDirectory, 0, {}}; }
    static AAFCFBError invalidName(std::string name) { return {Case::invalidName, 0, std::move(name)}; }
    static AAFCFBError fileTooLarge(std::int64_t bytes) { return {Case::fileTooLarge, bytes, {}}; }

    Case errorCase() const noexcept { return case_; }
    // The payload of the sector-size and size cases; 0 for the others.
    std::int64_t number() const noexcept { return number_; }
    // The payload of the path and name cases; empty for the others.
    const std::string& text() const noexcept { return text_; }

    const std::string& description() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const AAFCFBError& other) const noexcept {
        return case_ == other.case_ && number_ == other.number_ && text_ == other.text_;
    }

private:
    AAFCFBError(Case c, std::int64_t number, std::string text)
        : case_(c), number_(number), text_(std::move(text)), message_(describe()) {}

    std::string describe() const {
        switch (case_) {
            case Case::unsupportedSectorSize:
                return "Unsupported compound-file sector size " + std::to_string(number_);
            case Case::unsupportedMiniSectorSize:
                return "Unsupported compound-file mini sector size " + std::to_string(number_);
            case Case::pathNotFound:
                return "No compound-file entry at " + text_;
            case Case::notAStorage:
                return "Not a storage: " + text_;
            case Case::notAStream:
                return "Not a stream: " + text_;
            case Case::invalidMagic:
                return "Not a compound file";
            case Case::unsupportedByteOrder:
                return "Unsupported compound-file byte order";
            case Case::truncated:
                return "The compound file is truncated";
            case Case::cyclicFatChain:
                return "The compound file's allocation table loops";
            case Case::corruptDirectory:
                return "The compound file's directory is corrupt";
            case Case::invalidName:
                return "The name \"" + text_ + "\" cannot be stored in a compound file (at most 31 UTF-16 units)";
            case Case::fileTooLarge:
                return "The compound file would need " + std::to_string(number_) +
                       " bytes, more than its format allows";
        }
        return "Compound-file error";
    }

    Case case_;
    std::int64_t number_;
    std::string text_;
    std::string message_;
};

}  // namespace tovrin::aaf
