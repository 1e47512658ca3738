#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/Random.hpp"
#include "xmeml/FCPDocument.hpp"

// The xmeml parser: bytes to a read-only FCPDocument. Synchronous, stateless
// between calls; reads only the elements and attributes the model needs.
//
// The XML is read by libxml2 with the network off and without loading a DTD
// or any external entity: a document that declares one parses without it
// being read or fetched. Entity expansion stays within libxml2's default
// limits, and the text this parser takes out of entities within a bound of
// its own, so a document built to expand exponentially fails instead of
// exhausting memory.
namespace tovrin::xmeml::FCPParser {

// Throws FCPError::parseFailed. `random` mints the ids of sequences and clip
// items without one and of every marker; tests pass a deterministic source.
std::shared_ptr<FCPDocument> parse(std::span<const std::uint8_t> bytes,
                                   const platform::RandomSource& random = platform::systemRandom());

}  // namespace tovrin::xmeml::FCPParser
