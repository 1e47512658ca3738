#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "edl/EDLDocument.hpp"
#include "edl/EDLEvent.hpp"
#include "edl/EDLTextDecoder.hpp"

// Reads edit decision lists. Lenient: what does not match the grammar becomes
// a comment of the event before it or is dropped, so any text gives a
// document; only reading a file can fail.
namespace tovrin::edl::EDLParser {

EDLDocument parse(std::string_view text, std::optional<std::filesystem::path> fileURL = std::nullopt);
// Decodes with EDLTextDecoder::decode, then parses.
EDLDocument parseData(std::span<const std::uint8_t> bytes, std::optional<std::filesystem::path> fileURL = std::nullopt);

struct DecodedDocument {
    EDLDocument document;
    EDLTextDecoder::Result decoded;  // the text that was parsed
};
DecodedDocument parseWithDecoding(std::span<const std::uint8_t> bytes,
                                  std::optional<std::filesystem::path> fileURL = std::nullopt);

// Reads, decodes and parses the whole file; throws platform::PlatformError
// when it cannot be read.
EDLDocument parseFile(const std::filesystem::path& fileURL);

// An event line: a numeric first token, at least eight tokens (split at
// spaces and tabs) and four timecodes of four numeric fields at the end.
// The event has no comments.
std::optional<EDLEvent> parseEventLine(std::string_view line);

// True for the extension "edl" in any case without reading the file;
// otherwise looksLikeEDLData on the file's first bytes; false when the file
// cannot be read.
bool looksLikeEDLFile(const std::filesystem::path& fileURL);
// looksLikeEDLText on the decoded bytes, which holds their first 40 lines
// however long: at most the first 256 KiB are decoded, cut at a line end.
bool looksLikeEDLData(std::span<const std::uint8_t> bytes);
// Within the first 40 lines (CR LF is one line end), an event line answers
// true at once; else whether a "TITLE:" or "FCM:" line was seen.
bool looksLikeEDLText(std::string_view text);

}  // namespace tovrin::edl::EDLParser
