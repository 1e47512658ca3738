/*
 * Turns one tagged value into display text, stored bytes or a hash, each by a switch on valueCase
 * that picks the matching accessor. The accessors return something to dereference, so each is used
 * only under its own case. Weak references go through WeakKey::text in all three paths, which
 * makes that text their common form.
 */
#include "aaf/AAFValue.hpp"

#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFWriter.hpp"
#include "platform/Hash.hpp"

namespace tovrin::aaf {

namespace {

std::string byteCountText(std::size_t count) {
    return std::to_string(count);
}

}  // namespace

// Text keys return their bytes unchanged. A class key with no registered name leaves the switch
// and ends up as hex, just as a hex key does.
std::string AAFValue::WeakKey::text() const {
    switch (kind) {
        case Kind::text:
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        case Kind::classKey:
            if (auto name = AAFClassNames::name(AAFAuid::fromData(bytes.span()))) return std::string(*name);
            break;
        case Kind::hex:
            break;
    }
    return formatHexBytes(bytes.span());
}

std::optional<std::string> AAFValue::asWeakRef() const {
    // The index 8 must stay the position of WeakKey among the alternatives of storage_, so adding
    // or reordering alternatives there affects this line.
    if (const WeakKey* key = std::get_if<8>(&storage_)) return key->text();
    return std::nullopt;
}

std::string AAFValue::describe() const {
    switch (valueCase()) {
        case Case::data:
            return "<" + byteCountText(asData()->size()) + " bytes>";
        case Case::utf16String:
            return *asUTF16String();
        case Case::int32:
            return std::to_string(*asInt32());
        case Case::int64:
            return std::to_string(*asInt64());
        case Case::uint32:
            return std::to_string(*asUInt32());
        case Case::bool_:
            return *asBool() ? "true" : "false";
        case Case::auid:
            return asAuid()->formatHex();
        case Case::strongRef:
            return "\u2192 " + *asStrongRef();
        case Case::weakRef:
            return "\u219D " + *asWeakRef();
        case Case::refVector:
            return "[" + std::to_string(asRefVector()->size()) + " refs]";
        // Shows the form's short name and the size, never the content: 12 bytes end in "<12>",
        // where plain data reads "<12 bytes>".
        case Case::unknown: {
            const Unknown& u = *asUnknown();
            return std::string(getShortName(u.form)) + "<" + byteCountText(u.data.size()) + ">";
        }
    }
    return {};
}

// The byte order matters only for the text and integer cases. Raw data, identifiers, booleans,
// reference lists and unknown values come out the same in either order.
AAFBytes AAFValue::encode(AAFByteOrder order) const {
    switch (valueCase()) {
        case Case::data:
            return *asData();
        case Case::utf16String:
            return AAFProperties::encodeUTF16String(*asUTF16String(), order);
        case Case::strongRef:
            return AAFProperties::encodeUTF16String(*asStrongRef(), order);
        case Case::weakRef:
            return AAFProperties::encodeUTF16String(*asWeakRef(), order);
        case Case::int32:
        case Case::uint32: {
            AAFWriter writer(4, order);
            // The cast keeps the bit pattern, so −1 is written as four FF bytes and both 32-bit
            // cases can share one writer.
            writer.writeUInt32(valueCase() == Case::int32 ? static_cast<std::uint32_t>(*asInt32()) : *asUInt32());
            return writer.buffer();
        }
        case Case::int64: {
            AAFWriter writer(8, order);
            writer.writeUInt64(static_cast<std::uint64_t>(*asInt64()));
            return writer.buffer();
        }
        case Case::bool_:
            return AAFBytes{static_cast<std::uint8_t>(*asBool() ? 1 : 0)};
        case Case::auid:
            return AAFBytes(asAuid()->span());
        case Case::refVector: {
            std::string joined;
            const auto& refs = *asRefVector();
            for (std::size_t i = 0; i < refs.size(); ++i) {
                // Zero bytes stand between entries, with none after the last: "ab" and "c" give 61
                // 62 00 63. An empty list gives no bytes.
                if (i > 0) joined.push_back('\0');
                joined += refs[i];
            }
            return AAFBytes(std::span(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()));
        }
        case Case::unknown:
            return asUnknown()->data;
    }
    return {};
}

}  // namespace tovrin::aaf

std::size_t std::hash<tovrin::aaf::AAFValue>::operator()(const tovrin::aaf::AAFValue& value) const noexcept {
    using Case = tovrin::aaf::AAFValue::Case;
    tovrin::platform::Hasher hasher;
    // The case goes in first, so an int32 of 5 and a uint32 of 5 feed the hasher different input
    // although their numbers match.
    hasher.feedInteger(static_cast<std::uint64_t>(value.valueCase()));
    switch (value.valueCase()) {
        case Case::data:
            hasher.feed(value.asData()->span());
            break;
        case Case::utf16String:
            hasher.feedText(*value.asUTF16String());
            break;
        case Case::int32:
            // Widening through int64 extends the sign, so −1 is fed as 64 one bits.
            hasher.feedInteger(static_cast<std::uint64_t>(static_cast<std::int64_t>(*value.asInt32())));
            break;
        case Case::int64:
            hasher.feedInteger(static_cast<std::uint64_t>(*value.asInt64()));
            break;
        case Case::uint32:
            hasher.feedInteger(std::uint64_t{*value.asUInt32()});
            break;
        case Case::bool_:
            hasher.feedInteger(std::uint64_t{*value.asBool() ? 1u : 0u});
            break;
        case Case::auid:
            hasher.feedInteger(std::uint64_t{16});
            hasher.feed(std::span<const std::uint8_t>(value.asAuid()->bytes));
            break;
        case Case::strongRef:
            hasher.feedText(*value.asStrongRef());
            break;
        case Case::weakRef:
            // Two keys of different kinds that read as the same text feed the same input. That
            // costs a collision at most, which a hash table resolves by comparing the values.
            hasher.feedText(*value.asWeakRef());
            break;
        case Case::refVector:
            // The count goes in before the entries, so the length of the list is part of the hash
            // and an empty list still feeds a zero.
            hasher.feedInteger(static_cast<std::uint64_t>(value.asRefVector()->size()));
            for (const auto& text : *value.asRefVector()) {
                hasher.feedText(text);
            }
            break;
        case Case::unknown:
            // Feeding the form keeps equal bytes stored under different forms apart.
            hasher.feedInteger(std::uint64_t{rawValue(value.asUnknown()->form)});
            hasher.feed(value.asUnknown()->data.span());
            break;
    }
    return hasher.result();
}
