#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/AAFByteOrder.hpp"
#include "aaf/AAFTypeDictionary.hpp"

namespace tovrin::aaf {

class Ostrel;
struct AAFObject;
struct AAFProperty;

// What the property pane shows of one property: its value as its declared
// type reads it, the type's name, whether the value can be edited as text,
// and where the type came from.
struct AAFTypedText {
    std::string text;
    std::string typeName;
    bool editable = false;
    AAFTypeSource source = AAFTypeSource::guess;
    // The text an editor starts from: an enumeration's name without its
    // number ("FullFrame" for "FullFrame (0)"), any other value as `text`
    // shows it, a string whole.
    std::string editText;
};

// What a value's reading may look up beyond its bytes: the class of the
// object a strong reference names and the bytes of a named stream (both by
// storage name, as the owning object stores them), and the count of a
// reference vector or set through its index stream.
struct AAFValueContext {
    std::function<std::optional<std::string>(std::string_view storageName)> strongReferenceClass;
    std::function<std::optional<std::size_t>(std::string_view streamName)> streamSize;
    std::function<std::optional<std::size_t>(std::string_view collectionName)> collectionCount;
};

namespace AAFTypedValues {

// The values an array or record shows at most; longer ones are cut with "…".
inline constexpr std::size_t kMaxParts = 4096;

// The display text of `bytes` read as type `type` of `dictionary` in
// `order`; none when the bytes do not fit the type (a fixed-size type of
// another size, a record whose members do not add up), so that the caller
// falls back to its guess. Never throws.
std::optional<std::string> describe(const AAFTypeDictionary& dictionary, std::int32_t type,
                                    std::span<const std::uint8_t> bytes, AAFByteOrder order,
                                    const AAFValueContext& context = {});

// True for the fixed-size types a text edit can set: integers, enumerations
// (booleans among them), rationals, timestamps, and for strings.
bool isEditable(const AAFTypeDictionary& dictionary, std::int32_t type);

// The stored bytes of `text` read as type `type`, `storedSize` bytes long in
// `order` (a string's own length; a string is written with its terminator,
// as encodeString writes it). Throws AAFError::editRefused with the reason,
// naming the property: "EditRate needs a rational such as 25/1", "SlotID
// needs a whole number from 0 to 4294967295", "Segment cannot be edited", "Level needs a
// whole number from −32768 to 32767" (with the minus sign U+2212).
std::vector<std::uint8_t> parse(const AAFTypeDictionary& dictionary, std::int32_t type, std::string_view propertyName,
                                std::string_view text, AAFByteOrder order, std::size_t storedSize);

// The stored bytes of `text` as string type `type` codes it: UTF-16 in
// `order`, or the bytes of an 8-bit text type (ISO7, UTF-8), followed by a
// zero unit when `terminated`. Throws AAFError::editRefused "NAME needs ASCII
// text" for other characters in an ISO7 string.
std::vector<std::uint8_t> encodeString(const AAFTypeDictionary& dictionary, std::int32_t type,
                                       std::string_view propertyName, std::string_view text, AAFByteOrder order,
                                       bool terminated);

// Identifier texts. An AUID as an AAF file stores it in `order`
// ("urn:smpte:ul:060e2b34.…" for a label, else "urn:uuid:…"); a UL or UUID
// as MXF stores it (big-endian) reads the same way. A 32-byte MobID reads as
// "urn:smpte:umid:" and eight groups of eight hex digits.
std::string auidText(std::span<const std::uint8_t, 16> bytes, AAFByteOrder order);
std::string umidText(std::span<const std::uint8_t> bytes, AAFByteOrder order);

// The text an editor starts from for a value of type `type` shown as
// `shown`: "Name" for an enumeration's "Name (n)", any other value as it is
// shown; a string such as "Lavf (linux)" is its own edit text.
std::string editTextOf(const AAFTypeDictionary& dictionary, std::int32_t type, std::string_view shown);

// The property of a document's object as the pane shows it: the type from
// the registered tables by pid, else the file's MetaDictionary, else the
// guess the toolkit made when it read the value. An MXF item's type comes
// through the Primer (AAFMXF::itemText).
AAFTypedText propertyText(const Ostrel& document, const AAFObject& object, const AAFProperty& property);

// A property's name wherever it shows, in the pane and in a refusal alike:
// the toolkit's AAF name of the pid ("Component.Length"), else the name the
// file's MetaDictionary or the registered tables give it
// ("MobAttributeList"), else "0x%04X" of the pid. An MXF item is named
// of `object` through the Primer (AAFMXF::itemName).
std::string propertyName(const Ostrel& document, const AAFObject& object, std::uint16_t pid);

// An object's class name: the toolkit's AAF name, else the file's own
// ClassDefinition name (Avid's classes), else the registered name, else the
// start of the id's hex text.
std::string className(const Ostrel& document, const AAFAuid& classID);

// The property with `text` stored in it as its type reads it, one undoable
// `Ostrel::setProperty` away. Throws AAFError::editRefused when the type
// cannot be edited or the text does not fit it.
AAFProperty editedProperty(const Ostrel& document, const AAFObject& object, const AAFProperty& property,
                           std::string_view text);

}  // namespace AAFTypedValues
}  // namespace tovrin::aaf
