#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Name rules shared by the compound-file reader and writer.
namespace tovrin::aaf::cfbtext {

// Unicode default upper-casing, independent of locale ("ß" gives "SS").
std::string upperName(std::string_view utf8);
// Code points of valid UTF-8.
std::size_t characterCount(std::string_view utf8);
// The key of a child in its parent's name index: the parent's sid, the
// name's character count and its upper-cased form. Two names with equal keys
// match each other in a path lookup.
std::string lookupKey(std::uint32_t parent, std::string_view name);
// Canonical (NFC) form: names are ordered by the code points of this form.
std::string canonicalName(std::string_view utf8);

}  // namespace tovrin::aaf::cfbtext
