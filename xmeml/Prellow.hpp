#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/Random.hpp"
#include "xmeml/FCPDocument.hpp"

// Entry points of the xmeml toolkit: the cheap signature test that decides
// whether bytes or a file are xmeml, and the loaders that test it first.
namespace tovrin::xmeml::Prellow {

// How much of a document the signature test looks at, after an optional
// UTF-8 byte-order mark.
inline constexpr std::size_t signatureWindow = 4096;

// The signature window decoded as UTF-8, each ill-formed sequence replaced
// by U+FFFD.
std::string prefixText(std::span<const std::uint8_t> bytes);

// Whether the window holds "<!DOCTYPE xmeml" or "<xmeml", ignoring case.
// A plain substring search: an element whose name merely begins with
// "xmeml" matches too. UTF-16 text never matches.
bool hasXMEMLSignature(std::span<const std::uint8_t> bytes);

bool isXMEMLData(std::span<const std::uint8_t> bytes);

// Reads no more than a mark and the window (4,099 bytes), so that a file
// with a byte-order mark is judged on the same 4,096 bytes as the loaders
// judge it. False when the file cannot be read.
bool isXMEMLFile(const std::filesystem::path& path);

// Reads the whole file (its error, platform::PlatformError, passes through
// unchanged), tests the signature (FCPError::notFCPXML), parses
// (FCPError::parseFailed) and sets the document's source location.
std::shared_ptr<FCPDocument> loadFile(const std::filesystem::path& path,
                                      const platform::RandomSource& random = platform::systemRandom());

// The same for bytes; the document has no source location.
std::shared_ptr<FCPDocument> loadData(std::span<const std::uint8_t> bytes,
                                      const platform::RandomSource& random = platform::systemRandom());

}  // namespace tovrin::xmeml::Prellow
