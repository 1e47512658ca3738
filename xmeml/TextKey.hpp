#pragma once

#include <string>
#include <string_view>

// Private to the toolkit: ids, catalog keys and de-duplication keys compare
// by Unicode canonical equivalence, so they are keyed by their NFC form.
namespace tovrin::xmeml::detail {

// The NFC form; ASCII text (nearly every id and path) is returned as it is
// without a trip through ICU.
std::string canonicalKey(std::string_view text);

bool canonicallyEqualText(std::string_view a, std::string_view b);

}  // namespace tovrin::xmeml::detail
