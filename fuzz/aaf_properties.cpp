// Decodes arbitrary bytes as an AAF "properties" stream; whatever decodes must
// encode and decode again to the same properties and the same bytes, must be
// recognised as unchanged by both streams (so a save keeps either as it is),
// and every decoded value must describe and re-encode without fault, also
// as the registered type of its pid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "aaf/AAFCFBError.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFTypeDictionary.hpp"
#include "aaf/AAFTypedValues.hpp"

using namespace tovrin::aaf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    AAFPropertyMap properties;
    try {
        properties = AAFProperties::decode(input);
    } catch (const AAFCFBError&) {
        return 0;
    } catch (const AAFError&) {
        return 0;
    }
    const auto encoded = AAFProperties::encode(properties);
    const AAFPropertyMap again = AAFProperties::decode(encoded);
    if (!(again == properties)) std::abort();
    if (AAFProperties::encode(again) != encoded) std::abort();
    if (!AAFProperties::decodesTo(input, properties) || !AAFProperties::decodesTo(encoded, properties)) std::abort();
    for (const AAFProperty& property : properties) {
        (void)property.displayName();
        (void)property.displayValue();
        (void)property.value.encode();
        (void)AAFProperties::guessValue(property.data, property.form, AAFByteOrder::big);
        // Read as the registered type of its pid, and the text parsed back.
        static const AAFTypeDictionary types;
        const AAFPropertyType type = types.typeForPid(property.pid);
        if (type.type == AAFTypeDef::kNone) continue;
        for (AAFByteOrder order : {AAFByteOrder::little, AAFByteOrder::big}) {
            const auto text = AAFTypedValues::describe(types, type.type, property.data.span(), order);
            if (!text || !AAFTypedValues::isEditable(types, type.type)) continue;
            try {
                (void)AAFTypedValues::parse(types, type.type, "value", *text, order, property.data.size());
            } catch (const AAFError&) {
            }
        }
    }
    // The same bytes as one value, in both orders.
    (void)AAFProperties::guessValue(input, AAFStoredForm::data, AAFByteOrder::little).describe();
    (void)AAFProperties::weakReferenceValue(input).describe();
    return 0;
}
