#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin::aaf {

// The two container kinds a document can be read from and written to.
enum class AAFStoredFormat : std::uint8_t {
    structuredStorage,  // an AAF compound file
    klvMXF,             // an MXF file of KLV packets
};

// "structuredStorage" or "klvMXF".
constexpr std::string_view rawValue(AAFStoredFormat format) noexcept {
    return format == AAFStoredFormat::structuredStorage ? "structuredStorage" : "klvMXF";
}

// The format with this raw text; none for any other text.
constexpr std::optional<AAFStoredFormat> storedFormatFromRaw(std::string_view raw) noexcept {
    if (raw == "structuredStorage") return AAFStoredFormat::structuredStorage;
    if (raw == "klvMXF") return AAFStoredFormat::klvMXF;
    return std::nullopt;
}

}  // namespace tovrin::aaf
