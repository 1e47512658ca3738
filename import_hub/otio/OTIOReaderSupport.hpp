#pragma once
// Helpers shared by the OTIO reader's source files; not part of the hub's
// interface.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "import_hub/Dravis/Error.hpp"
#include "import_hub/otio/OTIODocument.hpp"

namespace tovrin::hub::otioReader {

using Json = OTIODocument::Json;

// Frame counts are signed 32-bit: a count beyond the range saturates, and a
// value that is not finite (an overflowing product, a rate of 1e-300) gives 0.
inline std::int32_t saturatedFrames(double frames) {
    if (!std::isfinite(frames)) return 0;
    const double rounded = std::round(frames);  // halves away from zero
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

inline std::int32_t saturatedFrames(std::int64_t frames) {
    if (frames < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (frames > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(frames);
}

// Adds without leaving the 64-bit range; sums of 32-bit values never reach
// its ends, but a running sum over any number of children must not wrap.
inline std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

// The number of objects in an array member, without listing them.
inline std::int64_t countObjects(const Json* value) {
    if (value == nullptr || !value->is_array()) return 0;
    std::int64_t count = 0;
    for (const auto& element : *value) count += element.is_object() ? 1 : 0;
    return count;
}

inline int clampedCount(std::int64_t count) {
    return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(count);
}

// The one composition of an OTIO document is "timeline"; the empty id names
// it too.
inline constexpr std::string_view kCompositionID = "timeline";

inline void requireComposition(std::string_view compositionID) {
    if (!compositionID.empty() && compositionID != kCompositionID)
        throw Dravis::Error::compositionNotFound(std::string(compositionID));
}

// A text that is one finite number as a whole, in the C locale ("+2.5",
// "0x10"); white space at either end makes it none.
std::optional<double> doubleFromText(const std::string& text);

inline const Json* objectOrNull(const Json* value) {
    return value != nullptr && value->is_object() ? value : nullptr;
}

// A rate counts only above 0.
inline std::optional<double> positive(std::optional<double> rate) {
    return rate && *rate > 0 ? rate : std::nullopt;
}

// A text member, when present and not empty.
inline std::optional<std::string> nonEmptyText(const Json* value) {
    auto text = OTIODocument::stringValue(value);
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace tovrin::hub::otioReader
