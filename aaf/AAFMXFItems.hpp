#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "aaf/AAFMXF.hpp"
#include "aaf/AAFTypeDictionary.hpp"
#include "aaf/AAFTypedValues.hpp"

namespace tovrin::aaf {

class Ostrel;

// The header metadata of an MXF file as the registers name and type it. The
// Primer maps each set's local tags to the ULs of registered properties, and
// those give each item its type; sets are named by their registered class.
namespace AAFMXF {

// "Partition Pack" for "/", "Primer Pack" for the Primer, the register's name
// of a set's class ("Material Package", "CDCI Descriptor"), or "Dark Set"
// for a set of a class no register holds.
std::string objectTitle(const AAFObject& object);
// Where the object stands in the header: "Set-0003", "Primer", "/".
std::string objectPlace(const AAFObject& object);

// The document's Primer as its "/Primer" object holds it; empty without one.
Primer documentPrimer(const Ostrel& document);

// The registered property of an item of `object`: in a set, the one whose UL
// the Primer gives the tag, else, for a static tag (below 0x8000) the Primer
// does not list, the one registered with that local tag; none for a dark
// item. The Primer's one item is its table of local tags (a
// LocalTagEntryBatch); the partition pack's has no type.
AAFPropertyType itemType(const AAFTypeDictionary& dictionary, const Primer& primer, const AAFObject& object,
                         std::uint16_t tag);

// The name of an item of `object`: its registered property's name, else
// "0x%04X" of its tag; "LocalTagEntries" for the Primer's table and
// "PartitionPack" for the partition pack's value.
std::string itemName(const AAFTypeDictionary& dictionary, const Primer& primer, const AAFObject& object,
                     std::uint16_t tag);

// An item as its registered type reads it, in the big-endian order of local
// sets; the Primer's item as its table of local tags ("[0x3C0A →
// urn:smpte:ul:…, …]", or "[n items]" for a longer one, as other lists). A
// dark item, an item whose bytes do not fit its type (a byte above 0x7F in
// an ISO7 string), and the stored bytes of the partition pack are shown as
// hex with their size, never read as text, and cannot be edited.
AAFTypedText itemText(const Ostrel& document, const AAFObject& object, const AAFProperty& item);
// The same with the document's dictionary and Primer at hand, for a table of
// many items.
AAFTypedText itemText(const AAFTypeDictionary& dictionary, const Primer& primer, const AAFObject& object,
                      const AAFProperty& item);

// The item with `text` stored as its type writes it: numbers, rationals,
// booleans, enumerations and timestamps in their stored size, strings as
// UTF-16BE or, for ISO7 and UTF-8 types, as 8-bit text, with no terminator.
// Throws AAFError::editRefused with the reason when the item cannot be
// edited or the text does not fit its type. Whether the header's fill has
// room for a longer item is a question for the save, which refuses a change
// it cannot place.
AAFProperty editedItem(const Ostrel& document, const AAFObject& object, const AAFProperty& item, std::string_view text);

}  // namespace AAFMXF
}  // namespace tovrin::aaf
