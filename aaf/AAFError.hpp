#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace tovrin::aaf {

// The AAF and MXF toolkit's error for everything it reports to users.
// `what()` is the sentence the application shows behind its own prefix
// ("Could not open: ", "Save failed: " ...). Errors of the compound-file
// layer travel separately as AAFCFBError.
//
// Build one through the named factories, which mirror the cases:
//     throw AAFError::propertyNotFound(0x4402);   // "Property 0x4402 not found"
class AAFError : public std::exception {
public:
    enum class Case : std::uint8_t {
        corruptProperties,  // text payload
        objectNotFound,     // text payload: a path
        propertyNotFound,   // pid payload
        saveFailed,         // text payload
        notAAFFile,
        notMXFFile,
        unsupportedFormat,
        truncated,
        transactionAlreadyActive,
        noActiveTransaction,
        readOnly,
        cancelled,
        noTracks,  // a composition with neither picture nor sound tracks
        editRefused,  // text payload: why a typed edit cannot be stored
    };

    static AAFError corruptProperties(std::string detail) { return {Case::corruptProperties, std::move(detail)}; }
    static AAFError objectNotFound(std::string path) { return {Case::objectNotFound, std::move(path)}; }
    static AAFError propertyNotFound(std::uint16_t pid) { return {Case::propertyNotFound, pid}; }
    static AAFError saveFailed(std::string detail) { return {Case::saveFailed, std::move(detail)}; }
    static AAFError notAAFFile() { return {Case::notAAFFile, std::monostate{}}; }
    static AAFError notMXFFile() { return {Case::notMXFFile, std::monostate{}}; }
    static AAFError unsupportedFormat() { return {Case::unsupportedFormat, std::monostate{}}; }
    static AAFError truncated() { return {Case::truncated, std::monostate{}}; }
    static AAFError transactionAlreadyActive() { return {Case::transactionAlreadyActive, std::monostate{}}; }
    static AAFError noActiveTransaction() { return {Case::noActiveTransaction, std::monostate{}}; }
    static AAFError readOnly() { return {Case::readOnly, std::monostate{}}; }
    static AAFError cancelled() { return {Case::cancelled, std::monostate{}}; }
    static AAFError noTracks() { return {Case::noTracks, std::monostate{}}; }
    // The reason is the whole message: "EditRate needs a rational such as 25/1".
    static AAFError editRefused(std::string reason) { return {Case::editRefused, std::move(reason)}; }

    Case errorCase() const noexcept { return case_; }
    // The text payload of corruptProperties, objectNotFound, saveFailed and editRefused;
    // empty for every other case.
    const std::string& text() const noexcept;
    // The pid of propertyNotFound; 0 for every other case.
    std::uint16_t pid() const noexcept;

    // The user-facing message, e.g. "Corrupt properties: expected LE marker 0x4C".
    const std::string& description() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Same case and equal payloads.
    friend bool operator==(const AAFError& a, const AAFError& b) noexcept {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    using Payload = std::variant<std::monostate, std::string, std::uint16_t>;
    AAFError(Case c, Payload payload);

    Case case_;
    Payload payload_;
    std::string message_;
};

}  // namespace tovrin::aaf
