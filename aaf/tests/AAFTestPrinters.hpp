/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup when an assertion fails,
 * so they stay in the namespace of the types they print.
 */
#pragma once

#include <ostream>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFBytes.hpp"
#include "aaf/AAFValue.hpp"

// Readable failure messages for the toolkit's value types.
namespace tovrin::aaf {

inline void PrintTo(const AAFBytes& bytes, std::ostream* os) {
    *os << "bytes " << formatHexBytes(bytes);
}

inline void PrintTo(const AAFValue& value, std::ostream* os) {
    *os << "case " << static_cast<int>(value.valueCase()) << " \"" << value.describe() << "\"";
    // describe() may shorten raw data to a byte count, so the full hex follows it.
    if (const AAFBytes* data = value.asData()) *os << " " << formatHexBytes(*data);
    if (const AAFValue::Unknown* unknown = value.asUnknown()) *os << " " << formatHexBytes(unknown->data);
}

inline void PrintTo(const AAFAuid& auid, std::ostream* os) {
    *os << auid.formatHex();
}

}  // namespace tovrin::aaf
