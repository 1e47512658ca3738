#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "import_hub/Dravis/Document.hpp"
#include "import_hub/Dravis/Format.hpp"
#include "import_hub/Dravis/ProgressReporter.hpp"

// Recognising a file or bytes by extension and content, and opening them with
// the toolkit that owns them. Only regular files are read, and only as much
// of them as a test needs: a directory, FIFO, socket or device matches no
// content test and fails to open with the platform's read error.
namespace tovrin::hub::Dravis {

// OTIO first when the extension says so ("otioz" alone decides, unread), then
// AVB, AAF and MXF, xmeml, OTIO by content (a zip archive counts only here),
// EDL by extension or first bytes. Never fails.
std::optional<Format> detectFormat(const std::filesystem::path& file);
// OTIO JSON, zip archive, AVB, AAF and MXF, xmeml, then EDL text within the
// first 4,096 bytes. Never fails.
std::optional<Format> detectFormatInData(std::span<const std::uint8_t> bytes);

// Stages with a reporter: "Detecting format", "Opening file" (or "Opening
// data"), "Ready", each without a total, with a cancel test after each of the
// first two and before the last. Throws Error::unsupportedFile when nothing
// matches, cancelled, and the toolkits' and the platform's errors unchanged.
Document open(const std::filesystem::path& file, const std::shared_ptr<ProgressReporter>& reporter = nullptr);
Document openData(std::vector<std::uint8_t> bytes, const std::shared_ptr<ProgressReporter>& reporter = nullptr);

// Whether an EDL's flattened track has markers and no segment. Does not test
// first that the input is an EDL. A file or bytes over 64 MiB (EDLs are
// kilobytes) and a file that cannot be read answer false unread. Never fails.
inline constexpr std::uint64_t kMarkerOnlyProbeLimit = 64ull * 1024 * 1024;
bool isMarkerOnlyEDL(const std::filesystem::path& file);
bool isMarkerOnlyEDLData(std::span<const std::uint8_t> bytes);

}  // namespace tovrin::hub::Dravis
