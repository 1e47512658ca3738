/*
 * Turns the stored bytes of a property into text to show, and edited text back into bytes, by
 * following the type definitions of a dictionary. describe starts a Reader whose read calls itself
 * through records, arrays and indirect values, all charging one shared work counter. An empty
 * result means that the bytes do not read as the type, and callers then fall back to the
 * property's own decoded value; a refused edit throws instead. propertyText and editedProperty
 * choose the path by document format: KLV MXF goes to AAFMXF, structured storage uses the
 * dictionary, and the rest uses the decoded value.
 */
#include "aaf/AAFTypedValues.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFMXFItems.hpp"
#include "aaf/AAFObject.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFProperty.hpp"
#include "aaf/AAFPropertyNames.hpp"
#include "aaf/AAFReader.hpp"
#include "aaf/Ostrel.hpp"
#include "platform/Hex.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::aaf::AAFTypedValues {

namespace {

// Element types and members are followed this deep at most: a file's types
// may nest, or name themselves.
constexpr int kMaxDepth = 16;
// The items a list shows; a longer one shows its count.
constexpr std::size_t kShownItems = 8;
// The work one reading may do: a step for each size or value looked at and
// one for each character put together. A file's records may hold thousands
// of members that are records of thousands more; reading every path through
// them would never end.
constexpr std::size_t kMaxWork = std::size_t{1} << 20;

// Extends the sign by flipping the sign bit and subtracting it again. The single byte 0xFE gives
// 0xFE ^ 0x80 = 0x7E, and 0x7E - 0x80 = -2; 0x05 gives 0x85 - 0x80 = 5.
std::int64_t readSigned(std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    const std::uint64_t raw = assembleUnsigned(bytes, order);
    const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
    // A full 64-bit value has no higher bits to fill, and for an empty span the shift by `bits -
    // 1` below would be out of range.
    if (bits == 64 || bits == 0) return static_cast<std::int64_t>(raw);
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    return static_cast<std::int64_t>((raw ^ sign) - sign);
}

// Appends to `out`, so that callers can write one field after another. Only the low `size` bytes
// of `value` are kept, which is why callers check the range first. 0x0102 in two bytes is 02 01 in
// little-endian order and 01 02 in big-endian order.
void writeUnsigned(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size, AAFByteOrder order) {
    const std::size_t start = out.size();
    out.resize(start + size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = order == AAFByteOrder::little ? start + i : start + size - 1 - i;
        out[at] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Hex digits of `bytes` in groups of `sizes` bytes, `separator` between them.
std::string groupedHex(std::span<const std::uint8_t> bytes, std::initializer_list<std::size_t> sizes, char separator) {
    // The group sizes together must not exceed the length of `bytes`, since subspan does not check
    // it. The callers here pass groups that add up to exactly 16 or 32.
    std::string out;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        if (at) out += separator;
        out += formatHexBytes(bytes.subspan(at, size));
        at += size;
    }
    return out;
}

// Looks for the label prefix at the front, where UL order has it. AAFTypeTables::isStoredUL looks
// for the same four bytes at offset 8, where a stored AUID has them.
bool isUL(const AAFAuid& id) {
    return id.bytes[0] == 0x06 && id.bytes[1] == 0x0E && id.bytes[2] == 0x2B && id.bytes[3] == 0x34;
}

// 16 bytes as a UL or UUID text, given in UL or RFC 4122 byte order.
std::string labelText(const AAFAuid& canonical) {
    if (isUL(canonical)) return "urn:smpte:ul:" + groupedHex(canonical.bytes, {4, 4, 4, 4}, '.');
    return "urn:uuid:" + groupedHex(canonical.bytes, {4, 2, 2, 2, 6}, '-');
}

// An AUID's bytes in UL order for a label, RFC 4122 order for a UUID.
AAFAuid canonicalAuid(std::span<const std::uint8_t, 16> bytes, AAFByteOrder order) {
    AAFAuid auid = AAFAuid::fromData(bytes);
    // MXF keeps a label as it is and a UUID with its halves traded.
    if (order == AAFByteOrder::big && isUL(auid)) return auid;
    // For a little-endian value this is the test that recognises a label; for a big-endian one it
    // comes after the test for a label already in place. ulOfAuid puts the halves back in UL
    // order.
    if (AAFTypeTables::isStoredUL(auid)) return AAFTypeTables::ulOfAuid(auid, order);
    if (order == AAFByteOrder::big) return auid;
    // Data1..Data3 in big-endian order, Data4 as it is.
    const auto& a = bytes;
    // The stored bytes 33 22 11 00 55 44 77 66 become 00 11 22 33 44 55 66 77, which prints as
    // 00112233-4455-6677.
    const std::uint8_t head[8] = {a[3], a[2], a[1], a[0], a[5], a[4], a[7], a[6]};
    std::copy(head, head + 8, auid.bytes.begin());
    return auid;
}

// `bytes` as text of characters of `charset`, up to the first zero unit.
// None where a unit is not one the set holds: ASCII text holds no byte above
// 0x7F, UTF-8 text no broken sequence.
std::optional<std::string> textOf(AAFCharacterSet charset, std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    // Everything but the two single-byte sets is decoded as UTF-16, `none` included, so a string
    // with no known character type still gives text.
    if (charset != AAFCharacterSet::ascii && charset != AAFCharacterSet::utf8)
        return AAFProperties::decodeUTF16String(bytes, order);
    // The text is cut at the zero before it is checked, so bytes behind the terminator cannot make
    // it fail: 41 42 00 FF in ASCII reads as "AB".
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const auto text = bytes.first(static_cast<std::size_t>(end - bytes.begin()));
    const bool held = charset == AAFCharacterSet::ascii
                          ? std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return b < 0x80; })
                          : platform::isValidUtf8(text);
    if (!held) return std::nullopt;
    return std::string(text.begin(), text.end());
}

// What one reading needs at each level of nesting. It holds references, so it must not outlive the
// call that made it. When a nested read gives nothing, the value around it gives nothing too, so
// half-read text does not reach the caller.
struct Reader {
    const AAFTypeDictionary& dictionary;
    AAFByteOrder order;
    const AAFValueContext& context;
    std::size_t& work;  // spent so far, shared by the readings a value nests

    // The method is const yet adds to the counter, because `work` is a reference to a count kept
    // outside the Reader. The count is not handed back when a level ends, so once it passes the
    // limit the following calls fail as well and the recursion unwinds.
    bool spend(std::size_t units) const {
        work += units;
        return work <= kMaxWork;
    }

    // Renames are followed here, so the code that switches on the kind sees the type behind them.
    // Null means that the index leads to no type, and callers test for it.
    const AAFTypeDef* def(std::int32_t index) const {
        const auto resolved = dictionary.resolved(index);
        return resolved ? &dictionary.type(*resolved) : nullptr;
    }

    // The bytes one value of the type takes, or none when that depends on the data, as for
    // strings, references and variable arrays. Records and arrays need it to cut their bytes into
    // parts before reading them. A record of two four-byte integers gives 4 + 4 = 8.
    std::optional<std::size_t> fixedSize(std::int32_t index, int depth) const {
        // The depth limit ends a type that contains itself; the work limit ends types that are
        // shallow but branch widely.
        if (depth > kMaxDepth || !spend(1)) return std::nullopt;
        const AAFTypeDef* t = def(index);
        if (!t) return std::nullopt;
        switch (t->kind) {
            case AAFTypeKind::integer:
            case AAFTypeKind::character:
                return t->size;
            case AAFTypeKind::enumeration:
                return fixedSize(t->element, depth + 1);
            case AAFTypeKind::extendibleEnumeration:
                return 16;
            case AAFTypeKind::record: {
                std::size_t total = 0;
                for (const auto& member : t->members) {
                    const auto size = fixedSize(member.second, depth + 1);
                    // One member of unknown size leaves the record without a size, as the members
                    // behind it would have no known offset.
                    if (!size) return std::nullopt;
                    total += *size;
                }
                return total;
            }
            case AAFTypeKind::fixedArray: {
                const auto size = fixedSize(t->element, depth + 1);
                // A fixed array over 65535 bytes counts as having no fixed size. With four-byte
                // elements, 16383 of them give 65532 and pass, while 16384 give 65536 and do not.
                if (!size || *size * t->count > 0xFFFF) return std::nullopt;
                return *size * t->count;
            }
            default:
                return std::nullopt;
        }
    }

    // The width has to match exactly. A value of another length is reported as unreadable rather
    // than cut or padded, which lets the caller show it another way.
    std::optional<std::string> integerText(const AAFTypeDef& t, std::span<const std::uint8_t> bytes) const {
        if (bytes.size() != t.size) return std::nullopt;
        return t.isSigned ? std::to_string(readSigned(bytes, order)) : std::to_string(assembleUnsigned(bytes, order));
    }

    std::optional<std::string> enumerationText(const AAFTypeDef& t, std::span<const std::uint8_t> bytes) const {
        const AAFTypeDef* element = def(t.element);
        if (!element || element->kind != AAFTypeKind::integer || bytes.size() != element->size) return std::nullopt;
        const std::int64_t value =
            element->isSigned ? readSigned(bytes, order) : static_cast<std::int64_t>(assembleUnsigned(bytes, order));
        // Booleans read as plain words without the number that other enumerations carry. A value
        // other than 0 or 1 goes on to the listed names and then to the bare number.
        if (t.name == "Boolean") {
            if (value == 0) return "false";
            if (value == 1) return "true";
        }
        // The form "Name (3)" is the one that editTextOf shortens and parse accepts, so the three
        // have to change together. When several names share a value, the first is shown.
        for (const auto& [name, v] : t.enumValues)
            if (v == value) return name + " (" + std::to_string(value) + ")";
        // A value without a name is still a valid integer, so it is shown as a number instead of
        // failing.
        return std::to_string(value);
    }

    std::optional<std::string> recordText(std::int32_t index, const AAFTypeDef& t, std::span<const std::uint8_t> bytes,
                                          int depth) const {
        // A product's version reads as its numbers joined by dots, the
        // release type last as a number. The register has that type take
        // one byte; MXF files give it a UInt16 like the four before it.
        if (t.name == "ProductVersionType" && (bytes.size() == 9 || bytes.size() == 10)) {
            // This comes before the size check below because both lengths are accepted, and a
            // record has one fixed size. Four two-byte numbers 2, 1, 0, 5 and a last number 1 read
            // as "2.1.0.5.1"; subspan(8) takes the one or two bytes that remain.
            std::string out;
            for (std::size_t at = 0; at < 8; at += 2)
                out += std::to_string(assembleUnsigned(bytes.subspan(at, 2), order)) + ".";
            return out + std::to_string(assembleUnsigned(bytes.subspan(8), order));
        }
        // From here on the bytes must fill the record exactly. The special cases below test the
        // size along with the name, because a name alone does not settle the layout they read.
        const auto size = fixedSize(index, depth);
        if (!size || *size != bytes.size()) return std::nullopt;
        if (t.name == "Rational" && bytes.size() == 8)
            return std::to_string(readSigned(bytes.subspan(0, 4), order)) + "/" +
                   std::to_string(readSigned(bytes.subspan(4, 4), order));
        if (t.name == "AUID" && bytes.size() == 16) return auidText(bytes.first<16>(), order);
        if ((t.name == "PackageIDType" || t.name == "MobIDType") && bytes.size() == 32) return umidText(bytes, order);
        // A Primer entry: the local tag as items name an unlisted tag, and the
        // label it stands for.
        if (t.name == "LocalTagEntry" && bytes.size() == 18)
            return "0x" + platform::hexNumber(assembleUnsigned(bytes.first(2), order), 4) + " \u2192 " +
                   auidText(bytes.subspan<2, 16>(), order);
        // Both parts are signed single bytes, so 0xFF reads as -1 and the byte order plays no
        // part.
        if (t.name == "VersionType" && bytes.size() == 2)
            return std::to_string(static_cast<std::int8_t>(bytes[0])) + "." +
                   std::to_string(static_cast<std::int8_t>(bytes[1]));
        if (t.name == "TimeStamp" && bytes.size() == 8) {
            // The year is a signed two-byte number in the value's byte order, and the five fields
            // after it are single bytes. The eighth byte is not shown. parse reads this same form
            // back.
            char text[48];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u",
                          static_cast<int>(readSigned(bytes.subspan(0, 2), order)), bytes[2], bytes[3], bytes[4],
                          bytes[5], bytes[6]);
            return std::string(text);
        }
        // Any other record is read member by member as "{name=value, ...}". Members lie back to
        // back, so `at` moves on by each member's size. Since the sizes add up to the length of
        // `bytes`, each subspan stays inside it.
        std::string out = "{";
        std::size_t at = 0;
        for (std::size_t i = 0; i < t.members.size(); ++i) {
            const auto memberSize = fixedSize(t.members[i].second, depth + 1);
            if (!memberSize) return std::nullopt;
            auto text = read(t.members[i].second, bytes.subspan(at, *memberSize), depth + 1);
            // The length of the text is charged as well as the step, because text from deep
            // members is copied again at each level it passes through.
            if (!text || !spend(t.members[i].first.size() + text->size())) return std::nullopt;
            if (i) out += ", ";
            out += t.members[i].first + "=" + *text;
            at += *memberSize;
        }
        return out + "}";
    }

    // Signed and unsigned bytes both count. arrayText uses this to show raw data by its length
    // instead of listing numbers.
    bool isByte(std::int32_t index) const {
        const AAFTypeDef* element = def(index);
        return element && element->kind == AAFTypeKind::integer && element->size == 1;
    }

    bool isReference(std::int32_t index) const {
        const AAFTypeDef* element = def(index);
        return element &&
               (element->kind == AAFTypeKind::strongReference || element->kind == AAFTypeKind::weakReference);
    }

    std::optional<std::string> arrayText(const AAFTypeDef& t, std::span<const std::uint8_t> bytes, int depth) const {
        // Sixteen single bytes in a fixed array are taken as an identifier. A byte array has no
        // multi-byte fields to swap, so it is read as big-endian whatever the order of the value
        // around it.
        if (t.kind == AAFTypeKind::fixedArray && isByte(t.element) && t.count == 16 && bytes.size() == 16)
            return auidText(bytes.first<16>(), AAFByteOrder::big);
        // The elements of a reference collection are not read one by one; the result is at most
        // their number. The context is asked first, with the bytes decoded as a name, and its
        // callback may be unset or give no answer.
        if (isReference(t.element)) {
            // AAF files name an index stream here; MXF batches count their items.
            const std::string name = AAFProperties::decodeUTF16String(bytes, order);
            if (context.collectionCount) {
                if (auto count = context.collectionCount(name)) return "[" + std::to_string(*count) + " refs]";
            }
            // The header is believed only when it accounts for all that follows. 00 00 00 02, 00
            // 00 00 10 and then 32 bytes give 2 * 16 = 40 - 8, shown as "[2 refs]".
            if (order == AAFByteOrder::big && bytes.size() >= 8) {
                const auto count = assembleUnsigned(bytes.subspan(0, 4), order);
                const auto size = assembleUnsigned(bytes.subspan(4, 4), order);
                if (count * size == bytes.size() - 8) return "[" + std::to_string(count) + " refs]";
            }
            return std::nullopt;
        }
        if (isByte(t.element)) return "<" + std::to_string(bytes.size()) + " bytes>";
        const AAFTypeDef* element = def(t.element);
        // A fixed array of characters is one text, whereas a variable array or a set of them holds
        // several strings, each ended by a zero.
        if (element && element->kind == AAFTypeKind::character)
            return t.kind == AAFTypeKind::fixedArray ? textOf(element->charset, bytes, order)
                                                     : stringsText(element->charset, bytes);
        // An MXF batch or array whose header counts no items is empty,
        // whatever item size it gives (FFmpeg writes 0 there, others the
        // element's size).
        if (order == AAFByteOrder::big && t.kind != AAFTypeKind::fixedArray && bytes.size() == 8 &&
            assembleUnsigned(bytes.first(4), order) == 0)
            return "[]";
        const auto size = fixedSize(t.element, depth + 1);
        // Elements of unknown size cannot be told apart, so the length is shown. The zero test
        // also keeps the division and remainder below from dividing by zero.
        if (!size || *size == 0) return "<" + std::to_string(bytes.size()) + " bytes>";
        std::span<const std::uint8_t> items = bytes;
        if (order == AAFByteOrder::big && bytes.size() >= 8) {
            // An MXF array or batch: a count and an item size first, also
            // where the bytes that follow would divide into items without
            // them (a line map of two Int32 values is 16 bytes).
            const auto count = assembleUnsigned(bytes.subspan(0, 4), order);
            const auto itemSize = assembleUnsigned(bytes.subspan(4, 4), order);
            // The item size must be that of the element type and the count must fill the
            // remainder. For 00 00 00 02, 00 00 00 04 and eight more bytes, 4 equals 4 and 2 * 4
            // equals 16 - 8, so the items are the last eight bytes. When the header does not fit,
            // the whole value is treated as bare elements, provided it divides evenly.
            if (itemSize == *size && count * *size == bytes.size() - 8)
                items = bytes.subspan(8);
            else if (bytes.size() % *size != 0)
                return std::nullopt;
        }
        // A remainder means that the bytes are not a list of this element. The value is then
        // unreadable rather than shown without its last piece.
        if (items.size() % *size != 0) return std::nullopt;
        const std::size_t count = items.size() / *size;
        if (t.kind == AAFTypeKind::fixedArray && count != t.count) return std::nullopt;
        return listText(count,
                        [&](std::size_t i) { return read(t.element, items.subspan(i * *size, *size), depth + 1); });
    }

    // "[a, b]" for a short list of small values, which reads better than its
    // count; "[n items]" for a longer one.
    template <typename ItemText>
    std::optional<std::string> listText(std::size_t count, ItemText&& itemText) const {
        // A long list returns before `itemText` is called. That saves reading it, and stringsText
        // depends on it, because it keeps the positions of only the first kShownItems strings.
        if (count > kShownItems) return "[" + std::to_string(count) + " items]";
        std::string out = "[";
        for (std::size_t i = 0; i < count; ++i) {
            auto text = itemText(i);
            if (!text || !spend(text->size())) return std::nullopt;
            if (i) out += ", ";
            out += *text;
        }
        return out + "]";
    }

    // An array of characters holds strings, each ended by a zero unit (the
    // last one may end with the bytes instead).
    std::optional<std::string> stringsText(AAFCharacterSet charset, std::span<const std::uint8_t> bytes) const {
        const std::size_t unit = charset == AAFCharacterSet::ascii || charset == AAFCharacterSet::utf8 ? 1 : 2;
        // Only the strings a short list shows are kept; the rest are counted.
        std::array<std::span<const std::uint8_t>, kShownItems> shown;
        std::size_t count = 0;
        const auto take = [&](std::span<const std::uint8_t> string) {
            if (count < shown.size()) shown[count] = string;
            ++count;
        };
        std::size_t start = 0;
        for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
            // Tests the first and last byte of the unit, which are the same byte for one-byte
            // units and the two halves for UTF-16, so the byte order does not matter. In UTF-16,
            // 41 00 00 00 42 00 has its zero unit at offset 2: "A" is taken, `start` becomes 4,
            // and "B" is left for the step after the loop.
            if (bytes[at] != 0 || bytes[at + unit - 1] != 0) continue;
            take(bytes.subspan(start, at - start));
            start = at + unit;
        }
        // Adds a last string that has no terminator. When the bytes end with a terminator `start`
        // is already at the end, so no empty item is added; two zero units in a row do give an
        // empty string.
        if (start < bytes.size()) take(bytes.subspan(start));
        return listText(count, [&](std::size_t i) { return textOf(charset, shown[i], order); });
    }

    // Reads one value that takes up all of `bytes`; cutting out the right span is up to the
    // caller. Depth and work are checked before the type is looked up, so each nested value passes
    // both limits whatever its kind.
    std::optional<std::string> read(std::int32_t index, std::span<const std::uint8_t> bytes, int depth) const {
        if (depth > kMaxDepth || !spend(1)) return std::nullopt;
        const AAFTypeDef* t = def(index);
        if (!t) return std::nullopt;
        switch (t->kind) {
            case AAFTypeKind::integer:
                return integerText(*t, bytes);
            case AAFTypeKind::character:
                return textOf(t->charset, bytes, order);
            case AAFTypeKind::string: {
                // Falls back to UTF-16 when the element is not a known character type.
                // encodeString makes the same choice, so edited text is written in the coding it
                // was read in.
                const AAFTypeDef* element = def(t->element);
                return textOf(
                    element && element->kind == AAFTypeKind::character ? element->charset : AAFCharacterSet::utf16,
                    bytes, order);
            }
            case AAFTypeKind::enumeration:
                return enumerationText(*t, bytes);
            case AAFTypeKind::extendibleEnumeration: {
                if (bytes.size() != 16) return std::nullopt;
                // The listed values are ULs, so the stored bytes are turned to UL order before
                // they are compared.
                const AAFAuid canonical = canonicalAuid(bytes.first<16>(), order);
                for (const auto& [name, value] : t->extendibleValues)
                    if (value == canonical) return name;
                // The dictionary keeps definition names by stored key, so this lookup takes the
                // bytes as they are and not the canonical form.
                if (auto name = dictionary.definitionName(AAFAuid::fromData(bytes))) return std::string(*name);
                return labelText(canonical);
            }
            case AAFTypeKind::record:
                return recordText(index, *t, bytes, depth);
            case AAFTypeKind::fixedArray:
            case AAFTypeKind::variableArray:
            case AAFTypeKind::set:
                return arrayText(*t, bytes, depth);
            case AAFTypeKind::strongReference: {
                // A big-endian reference of 16 bytes is shown as an identifier. In other cases the
                // bytes are a UTF-16 name, which the context can turn into the class of the object
                // it leads to.
                if (bytes.size() == 16 && order == AAFByteOrder::big) return "→ " + auidText(bytes.first<16>(), order);
                const std::string name = AAFProperties::decodeUTF16String(bytes, order);
                std::optional<std::string> className;
                // The class the object really has is preferred. The declared target class stands
                // in when the callback is unset or finds nothing.
                if (context.strongReferenceClass) className = context.strongReferenceClass(name);
                return "→ " + className.value_or(t->targetClass) + " (" + name + ")";
            }
            case AAFTypeKind::weakReference: {
                // The key comes in one of three ways: as the whole 16-byte value, as a 16-byte key
                // inside a parsed reference, or as a 32-byte key, which is shown as a UMID at
                // once. The bare form is tested first, so a 16-byte value is not parsed as a
                // reference.
                std::optional<AAFAuid> key;
                if (bytes.size() == 16) {
                    key = AAFAuid::fromData(bytes);
                } else if (auto reference = AAFProperties::parseWeakObjectReference(bytes);
                           reference && reference->key.size() == 16) {
                    key = AAFAuid::fromData(reference->key);
                } else if (reference && reference->key.size() == 32) {
                    return "↝ " + umidText(reference->key, order);
                }
                if (!key) return std::nullopt;
                // The name is looked up by the key as stored. A key without a known name is shown
                // as an identifier, so the reference can still be followed by eye.
                if (auto name = dictionary.definitionName(*key)) return "↝ " + std::string(*name);
                return "↝ " + auidText(key->span(), order);
            }
            case AAFTypeKind::stream: {
                const std::string name = AAFProperties::decodeUTF16String(bytes, order);
                if (context.streamSize) {
                    if (auto size = context.streamSize(name)) return "stream of " + std::to_string(*size) + " bytes";
                }
                return "stream " + name;
            }
            case AAFTypeKind::indirect: {
                // A byte-order mark, the value's type id, then the value.
                if (bytes.size() < 17) return std::nullopt;
                // The mark sets the byte order for the type id and the value behind it, whatever
                // the order of the surrounding value. 0x42 means big-endian, and any other byte is
                // taken as little-endian.
                const AAFByteOrder inner = bytes[0] == 0x42 ? AAFByteOrder::big : AAFByteOrder::little;
                const AAFAuid typeID = AAFTypeTables::ulOfAuid(AAFAuid::fromData(bytes.subspan(1, 16)), inner);
                if (auto valueType = dictionary.typeIndexByID(typeID)) {
                    // The inner reader shares `work` and goes one level deeper, so indirect values
                    // nested in each other cannot start with a fresh allowance. With exactly 17
                    // bytes the inner value is empty, and its type decides whether that reads.
                    Reader innerReader{dictionary, inner, context, work};
                    return innerReader.read(*valueType, bytes.subspan(17), depth + 1);
                }
                // A value of a type nobody defined: the guess reads it.
                return std::nullopt;
            }
            case AAFTypeKind::opaque:
                return "<" + std::to_string(bytes.size()) + " bytes>";
            // def has already followed renames, so there is nothing left to read under this kind.
            case AAFTypeKind::rename:
                return std::nullopt;
        }
        return std::nullopt;
    }
};

// Because this does not return, callers can use an optional right after the check that would have
// refused it.
[[noreturn]] void refuse(std::string reason) {
    throw AAFError::editRefused(std::move(reason));
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Accepts a number only when it takes up the whole text and fits Int: "12x", "" and an
// out-of-range number all give none. A leading plus is removed first because from_chars does not
// accept one.
template <typename Int>
std::optional<Int> parseWhole(std::string_view text) {
    Int value{};
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Checks the range that the stored width can hold before writing, since writeUnsigned would drop
// the higher bits without notice.
std::vector<std::uint8_t> integerBytes(const AAFTypeDef& t, std::string_view propertyName, std::string_view text,
                                       AAFByteOrder order) {
    const unsigned bits = t.size * 8u;
    std::vector<std::uint8_t> out;
    if (t.isSigned) {
        // One byte gives -(1 << 7) = -128 up to (1 << 7) - 1 = 127. Eight bytes take the limits of
        // the type instead, because 1 << 63 does not fit a signed 64-bit number.
        const std::int64_t lo =
            bits == 64 ? std::numeric_limits<std::int64_t>::min() : -(std::int64_t{1} << (bits - 1));
        const std::int64_t hi =
            bits == 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (bits - 1)) - 1;
        const auto value = parseWhole<std::int64_t>(text);
        if (!value || *value < lo || *value > hi) {
            // A reader's minus sign, not a hyphen.
            std::string lowest = std::to_string(lo);
            if (lowest.front() == '-') lowest.replace(0, 1, "\u2212");
            refuse(std::string(propertyName) + " needs a whole number from " + lowest + " to " + std::to_string(hi));
        }
        // The cast keeps the two's complement bits, so -2 in two little-endian bytes is written as
        // FE FF, which readSigned turns back into -2.
        writeUnsigned(out, static_cast<std::uint64_t>(*value), t.size, order);
    } else {
        // Shifting a 64-bit number by 64 is undefined, so the widest size takes its limit
        // directly. Two bytes give (1 << 16) - 1 = 65535.
        const std::uint64_t hi =
            bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
        const auto value = parseWhole<std::uint64_t>(text);
        if (!value || *value > hi)
            refuse(std::string(propertyName) + " needs a whole number from 0 to " + std::to_string(hi));
        writeUnsigned(out, *value, t.size, order);
    }
    return out;
}

}  // namespace

std::string auidText(std::span<const std::uint8_t, 16> bytes, AAFByteOrder order) {
    return labelText(canonicalAuid(bytes, order));
}

std::string umidText(std::span<const std::uint8_t> bytes, AAFByteOrder order) {
    // Another length is shown as a byte count, so callers may pass a key without testing it. The
    // subspan of 16 bytes from offset 16 below needs all 32.
    if (bytes.size() != 32) return "<" + std::to_string(bytes.size()) + " bytes>";
    // The label, length and instance number as stored; the material number
    // as the identifier it is (AAF files store it as an AUID).
    std::array<std::uint8_t, 32> umid{};
    std::copy(bytes.begin(), bytes.begin() + 16, umid.begin());
    const AAFAuid material = canonicalAuid(bytes.subspan<16, 16>(), order);
    std::copy(material.bytes.begin(), material.bytes.end(), umid.begin() + 16);
    return "urn:smpte:umid:" + groupedHex(umid, {4, 4, 4, 4, 4, 4, 4, 4}, '.');
}

std::optional<std::string> describe(const AAFTypeDictionary& dictionary, std::int32_t type,
                                    std::span<const std::uint8_t> bytes, AAFByteOrder order,
                                    const AAFValueContext& context) {
    // Each call starts with its own allowance, so one costly value does not use up that of the
    // next. The Reader refers to this local and is gone when the call returns.
    std::size_t work = 0;
    return Reader{dictionary, order, context, work}.read(type, bytes, 0);
}

// Says which types parse can write back. The two must stay in step: parse relies on a true answer
// here when it uses the resolved type and an enumeration's element without testing them again.
bool isEditable(const AAFTypeDictionary& dictionary, std::int32_t type) {
    const auto resolved = dictionary.resolved(type);
    if (!resolved) return false;
    const AAFTypeDef& t = dictionary.type(*resolved);
    switch (t.kind) {
        case AAFTypeKind::integer:
        case AAFTypeKind::string:
            return true;
        // The element must be an integer because parse takes the number of bytes to write from its
        // size.
        case AAFTypeKind::enumeration: {
            const auto element = dictionary.resolved(t.element);
            return element && dictionary.type(*element).kind == AAFTypeKind::integer;
        }
        case AAFTypeKind::record:
            return t.name == "Rational" || t.name == "TimeStamp";
        default:
            return false;
    }
}

std::vector<std::uint8_t> encodeString(const AAFTypeDictionary& dictionary, std::int32_t type,
                                       std::string_view propertyName, std::string_view text, AAFByteOrder order,
                                       bool terminated) {
    const auto resolved = dictionary.resolved(type);
    // The character set is that of the string's element after renames. If either lookup fails, the
    // text is written as UTF-16.
    const auto element = resolved ? dictionary.resolved(dictionary.type(*resolved).element) : std::nullopt;
    const AAFCharacterSet charset = element && dictionary.type(*element).kind == AAFTypeKind::character
                                        ? dictionary.type(*element).charset
                                        : AAFCharacterSet::utf16;
    std::vector<std::uint8_t> out;
    switch (charset) {
        case AAFCharacterSet::ascii:
            // Text outside ASCII is refused, because a byte of 0x80 or more would make textOf give
            // nothing when the value is read back. The UTF-8 case passes the text through
            // sanitizeUtf8 instead of refusing it.
            if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                refuse(std::string(propertyName) + " needs ASCII text");
            out.assign(text.begin(), text.end());
            break;
        case AAFCharacterSet::utf8: {
            const std::string valid = platform::sanitizeUtf8(text);
            out.assign(valid.begin(), valid.end());
            break;
        }
        case AAFCharacterSet::none:
        case AAFCharacterSet::utf16:
            out = AAFProperties::encodeUTF16String(text, order);
            // Its terminator is the unit encodeUTF16String ends with.
            if (!terminated) out.resize(out.size() - 2);
            // Returns here because the zero byte added below is the terminator of single-byte
            // sets; a UTF-16 terminator takes two bytes and is already dealt with.
            return out;
    }
    if (terminated) out.push_back(0);
    return out;
}

// Builds the complete new bytes of a value from text, or throws with a message that names the
// property. Numbers, enumerations and records must keep the size already stored, which also
// catches a property whose bytes do not match its declared type. A string may change length.
std::vector<std::uint8_t> parse(const AAFTypeDictionary& dictionary, std::int32_t type, std::string_view propertyName,
                                std::string_view rawText, AAFByteOrder order, std::size_t storedSize) {
    if (!isEditable(dictionary, type)) refuse(std::string(propertyName) + " cannot be edited");
    const AAFTypeDef& t = dictionary.type(*dictionary.resolved(type));
    const std::string text = trimmed(rawText);
    std::vector<std::uint8_t> out;
    switch (t.kind) {
        case AAFTypeKind::integer:
            if (storedSize != t.size) refuse(std::string(propertyName) + " does not hold a " + t.name);
            return integerBytes(t, propertyName, text, order);
        case AAFTypeKind::string:
            // Strings take the untrimmed text, as spaces at either end may belong to the value.
            // The other kinds use the trimmed copy.
            return encodeString(dictionary, type, propertyName, rawText, order, true);
        case AAFTypeKind::enumeration: {
            const AAFTypeDef& element = dictionary.type(*dictionary.resolved(t.element));
            if (storedSize != element.size) refuse(std::string(propertyName) + " does not hold a " + t.name);
            std::optional<std::int64_t> value;
            std::string lower;
            for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // "Name", "Name (n)" or "n"; booleans also as true/false.
            const std::string bare = trimmed(lower.substr(0, lower.find('(')));
            // Names are compared without regard to case, on the part of the text before any
            // parenthesis, so "name (3)" matches an entry "Name".
            for (const auto& [name, v] : t.enumValues) {
                std::string lowerName;
                for (char c : name) lowerName += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lowerName == bare) value = v;
            }
            if (!value) value = parseWhole<std::int64_t>(bare);
            // Reached when the part before the parenthesis is neither a listed name nor a number.
            // For "other (3)" the 3 is then used, so the form shown for a value works even if its
            // name is not recognised.
            if (!value && lower.find('(') != std::string::npos) {
                const auto open = lower.find('(');
                const auto close = lower.find(')', open);
                if (close != std::string::npos)
                    value =
                        parseWhole<std::int64_t>(trimmed(std::string_view(lower).substr(open + 1, close - open - 1)));
            }
            // A number has to be one of the listed values too. That makes an edit stricter than
            // the display, which shows unlisted numbers as they are.
            bool listed = false;
            for (const auto& entry : t.enumValues) listed |= value && entry.second == *value;
            if (!value || !listed) {
                std::string names;
                for (const auto& entry : t.enumValues) {
                    if (!names.empty()) names += ", ";
                    names += entry.first;
                }
                refuse(std::string(propertyName) + " needs one of " + names);
            }
            writeUnsigned(out, static_cast<std::uint64_t>(*value), element.size, order);
            return out;
        }
        // Leaves the switch for the code below it, which handles the two record types that
        // isEditable admits.
        case AAFTypeKind::record:
            break;
        default:
            refuse(std::string(propertyName) + " cannot be edited");
    }
    if (t.name == "Rational") {
        if (storedSize != 8) refuse(std::string(propertyName) + " does not hold a Rational");
        // Without a slash, substr takes the whole text as the numerator and the denominator is 1,
        // so "25" is stored as 25/1. Each side is trimmed, so "30000 / 1001" is accepted.
        const auto slash = text.find('/');
        const auto numerator = parseWhole<std::int32_t>(trimmed(std::string_view(text).substr(0, slash)));
        const auto denominator = slash == std::string::npos
                                     ? std::optional<std::int32_t>(1)
                                     : parseWhole<std::int32_t>(trimmed(std::string_view(text).substr(slash + 1)));
        if (!numerator || !denominator) refuse(std::string(propertyName) + " needs a rational such as 25/1");
        // Each part passes through a 32-bit unsigned type, which keeps the bits of a negative
        // number: -1 is written as FF FF FF FF.
        writeUnsigned(out, static_cast<std::uint32_t>(*numerator), 4, order);
        writeUnsigned(out, static_cast<std::uint32_t>(*denominator), 4, order);
        return out;
    }
    // TimeStamp: "YYYY-MM-DD HH:MM:SS".
    if (storedSize != 8) refuse(std::string(propertyName) + " does not hold a TimeStamp");
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Catches anything behind the seconds. A complete date and time fills six fields, and
    // "2018-11-07 01:14:09Z" fills seven because the Z lands here, so it is refused.
    char tail = 0;
    const int fields =
        std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u%c", &year, &month, &day, &hour, &minute, &second, &tail);
    if (fields != 6 || year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59)
        refuse(std::string(propertyName) + " needs a date and time such as 2018-11-07 01:14:09");
    // In big-endian order 2018-11-07 01:14:09 becomes 07 E2 0B 07 01 0E 09 00. Only the year
    // depends on the byte order, and the closing zero fills the eighth byte of the record.
    writeUnsigned(out, static_cast<std::uint64_t>(year), 2, order);
    for (unsigned part : {month, day, hour, minute, second, 0u}) out.push_back(static_cast<std::uint8_t>(part));
    return out;
}

namespace {

// Adds the slash only where the parent lacks one, so "/" and "A" give "/A", not "//A", while "/A"
// and "B" give "/A/B".
std::string childPath(std::string_view parent, std::string_view name) {
    std::string path(parent);
    if (path.empty() || path.back() != '/') path += '/';
    return path + std::string(name);
}

// Gives the Reader what the bytes alone cannot tell: classes of child objects, stream sizes and
// collection counts. The callbacks hold references to the document, object and dictionary, so the
// context must not outlive them. Each one answers none when it finds nothing, and the reading then
// takes its own fallback.
AAFValueContext contextOf(const Ostrel& document, const AAFObject& object, const AAFTypeDictionary& dictionary) {
    AAFValueContext context;
    context.strongReferenceClass = [&](std::string_view name) -> std::optional<std::string> {
        const AAFObject* child = document.findObject(childPath(object.path, name));
        if (!child) return std::nullopt;
        if (auto className = dictionary.className(child->classID)) return std::string(*className);
        return std::nullopt;
    };
    context.streamSize = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto found = object.streams.find(name);
        if (found == object.streams.end()) return std::nullopt;
        return found->second.size();
    };
    context.collectionCount = [&](std::string_view name) -> std::optional<std::size_t> {
        // A collection's items are listed in a stream named after it with " index" added. The
        // object's own streams are tried first, and the backend is asked when they do not include
        // it.
        const std::string index = std::string(name) + " index";
        std::optional<std::vector<std::uint8_t>> bytes;
        if (const auto found = object.streams.find(index); found != object.streams.end()) {
            bytes = found->second;
        } else {
            bytes = document.backend().objectStream(object.path, index);
        }
        // The count is the first four bytes of the index, in the document's byte order. A shorter
        // stream gives no count.
        if (!bytes || bytes->size() < 4) return std::nullopt;
        return static_cast<std::size_t>(assembleUnsigned(std::span(*bytes).first(4), document.valueByteOrder()));
    };
    return context;
}

}  // namespace

// MXF items are named through the document's primer. For the other formats a registered name comes
// before one that the file defines, and a pid nobody names gets a description, so there is always
// some text to show.
std::string propertyName(const Ostrel& document, const AAFObject& object, std::uint16_t pid) {
    if (document.format() == AAFStoredFormat::klvMXF)
        return AAFMXF::itemName(document.typeDictionary(), AAFMXF::documentPrimer(document), object, pid);
    if (auto name = AAFPropertyNames::name(pid)) return std::string(*name);
    if (document.format() == AAFStoredFormat::structuredStorage)
        if (auto name = document.typeDictionary().propertyName(pid)) return std::string(*name);
    return AAFPropertyNames::describe(pid);
}

std::string editTextOf(const AAFTypeDictionary& dictionary, std::int32_t type, std::string_view shown) {
    const auto resolved = dictionary.resolved(type);
    if (!resolved || dictionary.type(*resolved).kind != AAFTypeKind::enumeration) return std::string(shown);
    // Removes the number from "Name (3)", leaving "Name" to edit. The last " (" is used and a
    // whole number must stand inside, so a name that has words in parentheses is left complete.
    const auto open = shown.rfind(" (");
    if (open == std::string_view::npos || !shown.ends_with(')')) return std::string(shown);
    if (!parseWhole<std::int64_t>(shown.substr(open + 2, shown.size() - open - 3))) return std::string(shown);
    return std::string(shown.substr(0, open));
}

AAFTypedText propertyText(const Ostrel& document, const AAFObject& object, const AAFProperty& property) {
    if (document.format() == AAFStoredFormat::klvMXF) return AAFMXF::itemText(document, object, property);
    AAFTypedText out;
    if (document.format() == AAFStoredFormat::structuredStorage) {
        const AAFTypeDictionary& dictionary = document.typeDictionary();
        const AAFPropertyType type = dictionary.typeForPid(property.pid);
        if (type.type != AAFTypeDef::kNone) {
            const AAFValueContext context = contextOf(document, object, dictionary);
            // A declared type is used only if the stored bytes read as it. Otherwise the code
            // below shows the value by its stored form, so a wrong or damaged definition does not
            // hide the property.
            if (auto text = describe(dictionary, type.type, property.data.span(), document.valueByteOrder(), context)) {
                out.text = std::move(*text);
                out.typeName = dictionary.type(type.type).name;
                out.editable = isEditable(dictionary, type.type);
                out.source = type.source;
                out.editText = editTextOf(dictionary, type.type, out.text);
                return out;
            }
        }
    }
    out.text = property.displayValue();
    out.typeName = std::string(getShortName(property.form));
    // Without a usable type, only a value already decoded as UTF-16 text can be edited, which
    // matches the test at the end of editedProperty.
    out.editable = property.value.asUTF16String() != nullptr;
    out.editText = out.editable ? *property.value.asUTF16String() : out.text;
    return out;
}

std::string className(const Ostrel& document, const AAFAuid& classID) {
    // Registered names come first, then the names a structured storage file defines, and last a
    // description made from the id.
    if (auto name = AAFClassNames::name(classID)) return std::string(*name);
    if (document.format() == AAFStoredFormat::structuredStorage) {
        if (auto name = document.typeDictionary().className(classID)) return std::string(*name);
    }
    return AAFClassNames::describe(classID);
}

AAFProperty editedProperty(const Ostrel& document, const AAFObject& object, const AAFProperty& property,
                           std::string_view text) {
    if (document.format() == AAFStoredFormat::klvMXF) return AAFMXF::editedItem(document, object, property, text);
    if (document.format() == AAFStoredFormat::structuredStorage) {
        const AAFTypeDictionary& dictionary = document.typeDictionary();
        const AAFPropertyType type = dictionary.typeForPid(property.pid);
        // The text is discarded; the call only tests that the stored bytes read as the declared
        // type before new ones are written in that type. No context is passed, as none of the
        // editable kinds uses it.
        if (type.type != AAFTypeDef::kNone &&
            describe(dictionary, type.type, property.data.span(), document.valueByteOrder())) {
            const std::string label = propertyName(document, object, property.pid);
            std::vector<std::uint8_t> bytes =
                parse(dictionary, type.type, label, text, document.valueByteOrder(), property.data.size());
            // The value is decoded before the next statement moves `bytes` away, so these two
            // steps cannot trade places. Decoding from the new bytes keeps the value and the data
            // in agreement.
            AAFValue value = AAFProperties::decodeValue(property.form, bytes, document.valueByteOrder());
            return AAFProperty(property.pid, property.form, AAFBytes(std::move(bytes)), std::move(value),
                               property.unknownForm);
        }
    }
    // No declared type: only a value that reads as text is replaced by text;
    // a number or reference written as UTF-16 would no longer read as what it is.
    if (!property.value.asUTF16String()) refuse(propertyName(document, object, property.pid) + " is not a text value");
    // The pid, the stored form and the unknown-form setting carry over, and a new property is
    // returned while the given one stays as it was.
    return AAFProperty(property.pid, property.form, AAFBytes(document.encodeText(text)),
                       AAFValue::utf16String(std::string(text)), property.unknownForm);
}

}  // namespace tovrin::aaf::AAFTypedValues
