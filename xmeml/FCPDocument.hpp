#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmeml/FCPSequence.hpp"

namespace tovrin::xmeml {

// A parsed xmeml document. Built once by FCPParser and read-only afterwards,
// except the source location, which the file loader sets right after parsing.
// Shared by the application and the import hub through std::shared_ptr.
class FCPDocument {
public:
    FCPDocument(std::optional<std::string> xmemlVersion, std::vector<FCPSequence> sequences,
                std::optional<std::filesystem::path> sourceURL = std::nullopt)
        : xmemlVersion_(std::move(xmemlVersion)), sequences_(std::move(sequences)), sourceURL_(std::move(sourceURL)) {}

    const std::optional<std::string>& xmemlVersion() const noexcept { return xmemlVersion_; }
    const std::vector<FCPSequence>& sequences() const noexcept { return sequences_; }
    const std::optional<std::filesystem::path>& sourceURL() const noexcept { return sourceURL_; }
    void setSourceURL(std::optional<std::filesystem::path> url) { sourceURL_ = std::move(url); }

    // The first sequence whose id is canonically equal to `id`, or null.
    const FCPSequence* sequence(std::string_view id) const;

private:
    std::optional<std::string> xmemlVersion_;
    std::vector<FCPSequence> sequences_;
    std::optional<std::filesystem::path> sourceURL_;
};

}  // namespace tovrin::xmeml
