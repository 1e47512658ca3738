#pragma once

#include <string_view>

namespace tovrin::aaf {

// The names the SMPTE registers give classes for people ("CDCI Descriptor",
// "Timeline Track"), by the class's register symbol ("CDCIDescriptor"),
// generated into AAFClassDisplayNames.cpp by
// aaf/tools/generate_class_display_names.py.
namespace AAFClassDisplayNames {

// The register's name of the class, or the symbol itself when the register
// gives no other.
std::string_view displayName(std::string_view symbol) noexcept;

}  // namespace AAFClassDisplayNames
}  // namespace tovrin::aaf
