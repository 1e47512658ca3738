#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBValue.hpp"

// The keys a decoder adds beside the fields it stores, for reading: a rate
// as a double beside its mantissa and exponent, a MobID's text beside its
// bytes, a name beside its UTF-16 bytes, a count beside the rows it counts.
// An edit of such a key reaches the file only through the key its encoder
// writes from.
namespace tovrin::avb::AVBDerivedKeys {

// Whether no encoder writes from the key, so that no edit of it could reach
// the file: the text of a MobID (its bytes under "mob_id_data" are written),
// an MPEG position's "leader_length" (the count of its "fields"), a plug-in
// user parameter's "byte_order" (always written as 0x4949) and a URL
// locator's "empty". Such a key is shown and never edited.
bool isReadOnly(std::string_view key, std::string_view classId, bool isTrackRow);

// Sets `value` under `key` in an object's properties together with every key
// that holds the same stored field: a rate's double and its mantissa and
// exponent (the double made what the stored parts read back as), both
// spellings of the colour siting, and a media descriptor's name and its
// UTF-16 bytes (in the file's byte order, their byte-order mark kept). Gives
// the keys it set, `key` first. Throws AVBError::invalidPropertyValue with
// what the key needs when a rate cannot be stored as given.
std::vector<std::string> setWithDerived(AVBPropertyMap& properties, std::string_view key, const AVBValue& value,
                                        AVBByteOrder order);

}  // namespace tovrin::avb::AVBDerivedKeys
