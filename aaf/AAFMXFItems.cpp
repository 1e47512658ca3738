/*
 * Gives the items of an MXF header object a type, a name and a display text, and turns edited text
 * back into stored bytes. In a set, an item's local tag leads through the Primer to a label and so
 * to a registered type; that type picks how the bytes are read, and bytes without a usable type
 * appear as hex. Editing first runs the display path on the current item, so the same decision
 * that marks an item read-only also refuses the edit. The Primer is decoded afresh from the
 * document on each call that is given no Primer.
 */
#include "aaf/AAFMXFItems.hpp"

#include <algorithm>

#include "aaf/AAFClassDisplayNames.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFProperty.hpp"
#include "aaf/AAFTypeTables.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/Hex.hpp"

namespace tovrin::aaf::AAFMXF {

namespace {

// The bytes shown of a value no type reads; the rest is counted.
constexpr std::size_t kShownBytes = 32;

bool isSet(const AAFObject& object) {
    return object.path.starts_with("/Set-");
}

bool isPrimer(const AAFObject& object) {
    return object.path == "/Primer";
}

// The registered type of the Primer's table: a batch of local tags, each
// with the label it stands for.
std::int32_t primerTableType() {
    // The name has to be in the type tables, since the lookup's result is dereferenced; the row is
    // found on the first call and kept.
    static const std::int32_t type = AAFTypeTables::rowOf(*AAFTypeTables::typeByName("LocalTagEntryBatch"));
    return type;
}

// Hex digits grouped by four bytes, with the size: bytes that no type reads
// are never taken for text.
std::string bytesText(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return "<0 bytes>";
    std::string out;
    const std::size_t shown = std::min(bytes.size(), kShownBytes);
    for (std::size_t at = 0; at < shown; at += 4) {
        if (at > 0) out += ' ';
        // The last group takes what is left: six bytes give a group of four and one of two, while
        // 40 bytes give eight full groups, the ellipsis and "(40 bytes)".
        platform::appendHex(out, bytes.subspan(at, std::min<std::size_t>(4, shown - at)), platform::HexCase::lower);
    }
    if (shown < bytes.size()) out += " \u2026";
    return out + " (" + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)");
}

// A byte array's value reads as its bytes, not as how many there are.
bool isBareByteCount(std::string_view text) {
    return text.starts_with('<') && text.ends_with(" bytes>");
}

AAFTypedText untyped(std::span<const std::uint8_t> bytes) {
    AAFTypedText out;
    out.text = bytesText(bytes);
    out.typeName = "bytes";
    out.editText = out.text;
    return out;
}

[[noreturn]] void refuse(std::string reason) {
    throw AAFError::editRefused(std::move(reason));
}

}  // namespace

std::string objectTitle(const AAFObject& object) {
    if (object.path == "/") return "Partition Pack";
    // With "/" handled above, an object that is not a set can only be the Primer in a map of
    // header metadata.
    if (!isSet(object)) return "Primer Pack";
    if (const AAFClassRow* row = AAFTypeTables::classByUL(object.classID))
        return std::string(AAFClassDisplayNames::displayName(row->name));
    return "Dark Set";
}

std::string objectPlace(const AAFObject& object) {
    if (object.path == "/") return "/";
    return object.getDisplayName();
}

Primer documentPrimer(const Ostrel& document) {
    const AAFObject* object = document.findObject("/Primer");
    // Property 1 holds the pack's whole value. Without it the Primer is empty, and only tags from
    // 0x0001 to 0x7FFF can still find a type.
    const AAFProperty* pack = object ? object->properties.find(1) : nullptr;
    return pack ? decodePrimer(pack->data.span()) : Primer{};
}

AAFPropertyType itemType(const AAFTypeDictionary& dictionary, const Primer& primer, const AAFObject& object,
                         std::uint16_t tag) {
    if (isPrimer(object)) return {primerTableType(), AAFTypeSource::baseline, "LocalTagEntries"};
    if (!isSet(object)) return {};
    // A Primer entry decides alone: when its label has no registered type, the static tag is not
    // tried, so a tag the file maps elsewhere is not read as the standard property.
    if (auto found = primer.tagToUL.find(tag); found != primer.tagToUL.end())
        return dictionary.typeForUL(found->second);
    if (tag != 0 && tag < 0x8000) return dictionary.typeForPid(tag);
    return {};
}

std::string itemName(const AAFTypeDictionary& dictionary, const Primer& primer, const AAFObject& object,
                     std::uint16_t tag) {
    // The partition pack's one item is its value, which no local tag names.
    if (object.path == "/") return "PartitionPack";
    const AAFPropertyType type = itemType(dictionary, primer, object, tag);
    if (!type.name.empty()) return std::string(type.name);
    return "0x" + platform::hexNumber(tag, 4);
}

AAFTypedText itemText(const AAFTypeDictionary& dictionary, const Primer& primer, const AAFObject& object,
                      const AAFProperty& item) {
    const auto bytes = item.data.span();
    const AAFPropertyType type = itemType(dictionary, primer, object, item.pid);
    if (type.type == AAFTypeDef::kNone) return untyped(bytes);
    auto text = AAFTypedValues::describe(dictionary, type.type, bytes, AAFByteOrder::big);
    // Bytes that do not fit their type fall back to hex and lose the type's name as well.
    if (!text) return untyped(bytes);
    AAFTypedText out;
    out.typeName = dictionary.type(type.type).name;
    out.source = type.source;
    // Type name and source stay, but the return comes before the editable flag is set, so the hex
    // digits are never offered for editing.
    if (isBareByteCount(*text)) {
        out.text = bytesText(bytes);
        out.editText = out.text;
        return out;
    }
    out.text = std::move(*text);
    out.editable = AAFTypedValues::isEditable(dictionary, type.type);
    out.editText = out.editable ? AAFTypedValues::editTextOf(dictionary, type.type, out.text) : out.text;
    return out;
}

AAFTypedText itemText(const Ostrel& document, const AAFObject& object, const AAFProperty& item) {
    return itemText(document.typeDictionary(), documentPrimer(document), object, item);
}

AAFProperty editedItem(const Ostrel& document, const AAFObject& object, const AAFProperty& item,
                       std::string_view text) {
    const AAFTypeDictionary& dictionary = document.typeDictionary();
    const Primer primer = documentPrimer(document);
    const std::string name = isSet(object) ? itemName(dictionary, primer, object, item.pid) : objectTitle(object);
    // Editability hangs on the current bytes as well as the type, so an item whose bytes its type
    // cannot read is refused here.
    if (!itemText(dictionary, primer, object, item).editable) refuse(name + " cannot be edited");
    const AAFPropertyType type = itemType(dictionary, primer, object, item.pid);
    const auto resolved = dictionary.resolved(type.type);
    std::vector<std::uint8_t> bytes;
    AAFValue value;
    if (resolved && dictionary.type(*resolved).kind == AAFTypeKind::string) {
        // As the type codes it, with no terminator: the item's length ends it.
        bytes = AAFTypedValues::encodeString(dictionary, type.type, name, text, AAFByteOrder::big, false);
        const auto element = dictionary.resolved(dictionary.type(*resolved).element);
        // Text of 16-bit characters is kept as given; for other character sets the value is
        // derived from the encoded bytes.
        value = element && dictionary.type(*element).charset != AAFCharacterSet::utf16
                    ? AAFProperties::guessValue(bytes, item.form, AAFByteOrder::big)
                    : AAFValue::utf16String(std::string(text));
    } else {
        // The current size is passed along so that a number keeps its stored width.
        bytes = AAFTypedValues::parse(dictionary, type.type, name, text, AAFByteOrder::big, item.data.size());
        value = AAFProperties::guessValue(bytes, item.form, AAFByteOrder::big);
    }
    return AAFProperty(item.pid, item.form, AAFBytes(std::move(bytes)), std::move(value), item.unknownForm);
}

}  // namespace tovrin::aaf::AAFMXF
