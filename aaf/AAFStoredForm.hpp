#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin::aaf {

// How a "properties" stream declares a property's value to be stored. The
// enumerator values are the raw numbers of the stream's entry table.
enum class AAFStoredForm : std::uint16_t {
    weakObjectReference = 0x02,
    weakObjectReferenceVector = 0x12,
    weakObjectReferenceSet = 0x1A,
    strongObjectReference = 0x22,
    strongObjectReferenceVector = 0x32,
    strongObjectReferenceSet = 0x3A,
    opaqueStream = 0x40,
    dataStream = 0x42,
    data = 0x82,
    uniqueObjectID = 0x86,
    dataVector = 0xD2,
    dataSet = 0xDA,
};

constexpr std::uint16_t rawValue(AAFStoredForm form) noexcept {
    return static_cast<std::uint16_t>(form);
}

// The form with this raw number; none for a number that is not one of the
// twelve above.
constexpr std::optional<AAFStoredForm> storedFormFromRaw(std::uint16_t raw) noexcept {
    switch (raw) {
        case 0x02:
        case 0x12:
        case 0x1A:
        case 0x22:
        case 0x32:
        case 0x3A:
        case 0x40:
        case 0x42:
        case 0x82:
        case 0x86:
        case 0xD2:
        case 0xDA:
            return static_cast<AAFStoredForm>(raw);
        default:
            return std::nullopt;
    }
}

// The short name the property pane shows as a property's type: "WeakRef",
// "StrongRefVector", "Data", "UniqueID", ...
std::string_view getShortName(AAFStoredForm form) noexcept;

}  // namespace tovrin::aaf
