/*
 * Decides which toolkit can read a file or a block of bytes, then opens it with that toolkit and
 * wraps the result in a Document. Both ways in share one staged routine that reports progress,
 * tests for cancelling, detects and then opens. Detection is an ordered chain in which the first
 * match wins, so moving a test can change the answer for input that satisfies two of them. A
 * separate pair of probes tells whether an EDL holds just markers, with a size limit so that large
 * input is not parsed.
 */
#include "import_hub/Dravis/Detection.hpp"

#include <algorithm>
#include <string>

#include "aaf/AAFKLV.hpp"
#include "aaf/Ostrel.hpp"
#include "avb/Kelmar.hpp"
#include "edl/EDLDravis.hpp"
#include "edl/EDLParser.hpp"
#include "import_hub/Dravis/Error.hpp"
#include "import_hub/Dravis/ToolkitSupport.hpp"
#include "import_hub/otio/OTIODocument.hpp"
#include "platform/FileIO.hpp"
#include "platform/PlatformError.hpp"
#include "xmeml/FCPDocument.hpp"
#include "xmeml/Prellow.hpp"

namespace tovrin::hub::Dravis {

namespace {

namespace fs = std::filesystem;

// How much of a file the cheap tests look at before anything is read whole.
constexpr std::size_t kProbeBytes = 4096;

// Drops the leading dot and lowers ASCII letters without consulting the locale: "Cut.OTIOZ" gives
// "otioz", and a name without an extension gives an empty string.
std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return extension;
}

bool isJsonSpace(std::uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Whether the bytes, after an optional UTF-8 mark and JSON white space, go
// on with "{"; none when they hold nothing else, so more must be read.
std::optional<bool> beginsLikeObject(std::span<const std::uint8_t> bytes) {
    // Three outcomes: "  {" gives true, "  [" gives false, and white space alone gives none.
    std::size_t at = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    while (at < bytes.size() && isJsonSpace(bytes[at])) ++at;
    if (at == bytes.size()) return std::nullopt;
    return bytes[at] == '{';
}

// OTIO JSON by content, reading the whole file only when it begins like a
// JSON object.
bool isOTIOJSONFile(const fs::path& file) {
    try {
        const std::vector<std::uint8_t> prefix = platform::readFilePrefix(file, kProbeBytes);
        // Fewer bytes than asked for means the whole file is already here, so it is judged without
        // a second read.
        if (prefix.size() < kProbeBytes) return OTIODocument::isOTIOJSON(prefix);
        // An empty optional does not equal false, so 4096 bytes of white space still lead to the
        // full read; only a definite other character stops here.
        if (beginsLikeObject(prefix) == false) return false;
        return OTIODocument::isOTIOJSON(platform::readFile(file));
    } catch (const platform::PlatformError&) {
        // A file that cannot be read counts as no match, which lets detection go on to the next
        // format.
        return false;
    }
}

bool isZipFile(const fs::path& file) {
    try {
        return OTIODocument::isZipArchive(platform::readFilePrefix(file, 4));
    } catch (const platform::PlatformError&) {
        return false;
    }
}

// The frame rate comes from the document itself, as there are no user options at this point.
bool markerOnly(const edl::EDLDocument& document) {
    return edl::EDLDravis::isMarkerOnly(document, support::edlFrameRate(document));
}

// The three stages around the opening itself.
template <class Detect, class OpenFormat>
Document openReported(const std::shared_ptr<ProgressReporter>& reporter, std::string_view openingStage, Detect&& detect,
                      OpenFormat&& openFormat) {
    // Cancelling is tested before detection, before opening and after opening, so a cancel during
    // a long open discards the document instead of reporting "Ready".
    const support::Reporting reporting(reporter);
    reporting.report("Detecting format", 0, std::nullopt);
    reporting.testCancel();
    const std::optional<Format> format = detect();
    reporting.report(openingStage, 0, std::nullopt);
    reporting.testCancel();
    // An unknown format is refused only after the cancel test, so a cancelled run reports the
    // cancel first.
    if (!format) throw Error::unsupportedFile();
    Document document = openFormat(*format);
    reporting.testCancel();
    reporting.report("Ready", 0, std::nullopt);
    return document;
}

}  // namespace

std::optional<Format> detectFormat(const fs::path& file) {
    const std::string extension = lowerExtension(file);
    const bool otioExtension = extension == "otio" || extension == "otioz";
    // Settled by the name alone; a damaged archive therefore fails when opened, not here.
    if (extension == "otioz") return Format::otio;
    // An "otio" file whose content fails the test is still tried as AVB, AAF, MXF, XMEML and EDL,
    // so a wrongly named file can open.
    if (extension == "otio" && isOTIOJSONFile(file)) return Format::otio;
    if (avb::Kelmar::isAVBFile(file)) return Format::avb;
    if (aaf::Ostrel::isAAFFile(file) || aaf::AAFKLV::isMXFFile(file)) return Format::aaf;
    if (xmeml::Prellow::isXMEMLFile(file)) return Format::fcpxml;
    // For "otio" the content test above already answered.
    if (!otioExtension && (isZipFile(file) || isOTIOJSONFile(file))) return Format::otio;
    // Comes last, after the other formats have been ruled out.
    if (edl::EDLParser::looksLikeEDLFile(file)) return Format::edl;
    return std::nullopt;
}

std::optional<Format> detectFormatInData(std::span<const std::uint8_t> bytes) {
    // There is no name to go by, so OTIO content is tested first, ahead of the order used for
    // files.
    if (OTIODocument::isOTIOJSON(bytes) || OTIODocument::isZipArchive(bytes)) return Format::otio;
    if (avb::Kelmar::isAVBData(bytes)) return Format::avb;
    if (aaf::Ostrel::canOpenData(bytes)) return Format::aaf;
    if (xmeml::Prellow::isXMEMLData(bytes)) return Format::fcpxml;
    // Judged on its first lines, as a file is: a long comment may come first.
    if (edl::EDLParser::looksLikeEDLData(bytes)) return Format::edl;
    return std::nullopt;
}

Document open(const fs::path& file, const std::shared_ptr<ProgressReporter>& reporter) {
    return openReported(
        reporter, "Opening file", [&] { return detectFormat(file); },
        [&](Format format) -> Document {
            switch (format) {
                case Format::avb:
                    return Document(std::shared_ptr<avb::Kelmar>(avb::Kelmar::load(file)));
                case Format::aaf:
                    return Document(std::shared_ptr<aaf::Ostrel>(aaf::Ostrel::openURL(file)));
                case Format::fcpxml:
                    return Document(xmeml::Prellow::loadFile(file));
                case Format::otio:
                    return Document(OTIODocument::fromFile(file));
                case Format::edl:
                    return Document(edl::EDLParser::parseData(platform::readFile(file), file));
            }
            throw Error::unsupportedFile();
        });
}

// Takes the bytes by value so that a toolkit can take them over. Detection only views them and
// must finish before the opening step moves them.
Document openData(std::vector<std::uint8_t> bytes, const std::shared_ptr<ProgressReporter>& reporter) {
    return openReported(
        reporter, "Opening data", [&] { return detectFormatInData(bytes); },
        [&](Format format) -> Document {
            switch (format) {
                case Format::avb:
                    return Document(std::shared_ptr<avb::Kelmar>(avb::Kelmar::parse(std::move(bytes))));
                case Format::aaf:
                    return Document(std::shared_ptr<aaf::Ostrel>(aaf::Ostrel::initWithData(std::move(bytes))));
                case Format::fcpxml:
                    // XMEML and EDL parse from the bytes in place, while the other three formats
                    // receive them by move.
                    return Document(xmeml::Prellow::loadData(bytes));
                case Format::otio:
                    return Document(
                        std::shared_ptr<const OTIODocument>(std::make_shared<OTIODocument>(std::move(bytes))));
                case Format::edl:
                    return Document(edl::EDLParser::parseData(bytes));
            }
            throw Error::unsupportedFile();
        });
}

bool isMarkerOnlyEDL(const fs::path& file) {
    try {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        // The error code form reports a missing file without throwing, and a file over the limit
        // is turned away before any of it is read.
        if (error || size > kMarkerOnlyProbeLimit) return false;
        // One byte past the limit tells a file that grew since.
        const std::vector<std::uint8_t> bytes = platform::readFilePrefix(file, kMarkerOnlyProbeLimit + 1);
        if (bytes.size() > kMarkerOnlyProbeLimit) return false;
        // No format detection happens first: the bytes are parsed as an EDL whatever they are.
        return markerOnly(edl::EDLParser::parseData(bytes, file));
    } catch (const platform::PlatformError&) {
        return false;
    }
}

bool isMarkerOnlyEDLData(std::span<const std::uint8_t> bytes) {
    // Input of exactly the limit is still parsed; one byte more gives false.
    if (bytes.size() > kMarkerOnlyProbeLimit) return false;
    return markerOnly(edl::EDLParser::parseData(bytes));
}

}  // namespace tovrin::hub::Dravis
