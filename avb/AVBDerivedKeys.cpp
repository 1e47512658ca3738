#include "avb/AVBDerivedKeys.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb::AVBDerivedKeys {

namespace {

// The double a rate's stored parts read back as. The parts a double is
// stored as (AVBWriter::exp10Parts) give back the very double for the rates
// files hold; for others the product of the parts may differ from the
// double typed in its last bits, which is no loss, but never by more.
bool readsBackAs(double stored, double typed) {
    return stored == typed || std::fabs(stored - typed) <= 4 * DBL_EPSILON * std::fabs(typed);
}

void setRate(AVBPropertyMap& properties, const AVBRateKeys& keys, double typed, std::string_view example,
             std::vector<std::string>& set) {
    const auto parts = AVBWriter::exp10Parts(typed);
    const double stored = parts ? exp10Value(parts->first, parts->second) : 0.0;
    if (!parts || !readsBackAs(stored, typed))
        throw AVBError::invalidPropertyValue(std::string(keys.value.view()) + " needs a number such as " +
                                             std::string(example) +
                                             " that the bin can store: at most 6 decimals, and no more than "
                                             "2147483647 with the decimal point left out");
    properties.set(keys.value, AVBValue::double_(stored));
    properties.set(keys.mantissa, AVBValue::int_(parts->first));
    properties.set(keys.exponent, AVBValue::int_(parts->second));
    set.insert(set.end(), {std::string(keys.mantissa.view()), std::string(keys.exponent.view())});
}

// After an edit of a rate's mantissa or exponent, the double that the two
// read back as (an exponent outside 16 bits is refused by its field's rule).
void setRateValue(AVBPropertyMap& properties, const AVBRateKeys& keys, std::vector<std::string>& set) {
    const auto mantissa = intValue(properties, keys.mantissa);
    const auto exponent = intValue(properties, keys.exponent);
    if (!mantissa || !exponent || !properties.contains(keys.value)) return;
    const auto clamped = static_cast<std::int16_t>(std::clamp(*exponent, -32768, 32767));
    properties.set(keys.value, AVBValue::double_(exp10Value(*mantissa, clamped)));
    set.emplace_back(keys.value.view());
}

// A descriptor's name as its encoder stores it: UTF-16 in the file's byte
// order, behind the byte-order mark the stored bytes began with, if any.
AVBValue wideName(const AVBData& stored, std::string_view text, AVBByteOrder order) {
    AVBBytes bytes;
    const auto old = stored.bytes();
    if (old.size() >= 2 && ((old[0] == 0xFE && old[1] == 0xFF) || (old[0] == 0xFF && old[1] == 0xFE)))
        bytes.assign(old.begin(), old.begin() + 2);
    const auto name =
        platform::encodeUtf16(text, order == AVBByteOrder::little ? platform::Endian::little : platform::Endian::big);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return AVBValue::data(std::move(bytes));
}

}  // namespace

bool isReadOnly(std::string_view key, std::string_view classId, bool isTrackRow) {
    if (isTrackRow) return false;
    if (key == "mob_id") return true;
    return (key == "leader_length" && classId == "MPGP") || (key == "byte_order" && classId == "AVUP") ||
           (key == "empty" && classId == "URLL");
}

std::vector<std::string> setWithDerived(AVBPropertyMap& properties, std::string_view key, const AVBValue& value,
                                        AVBByteOrder order) {
    std::vector<std::string> set{std::string(key)};
    for (const auto* keys : {&kEditRateKeys, &kSampleRateKeys}) {
        const bool stored = properties.contains(keys->mantissa) || properties.contains(keys->exponent);
        if (key == keys->value.view() && stored && value.asDouble()) {
            setRate(properties, *keys, *value.asDouble(), keys == &kEditRateKeys ? "23.976" : "48000", set);
            return set;
        }
        if (key == keys->mantissa.view() || key == keys->exponent.view()) {
            properties.set(AVBKey::copy(key), value);
            setRateValue(properties, *keys, set);
            return set;
        }
    }
    properties.set(AVBKey::copy(key), value);
    // One field, read under both spellings.
    if (key == "color_siting" || key == "color_sitting") {
        const AVBKey other = key == "color_siting" ? AVBKey("color_sitting") : AVBKey("color_siting");
        if (properties.contains(other)) {
            properties.set(other, value);
            set.emplace_back(other.view());
        }
    }
    if (key == "wchar_string" && value.asString())
        if (const AVBData* stored = dataValue(properties, "wchar")) {
            properties.set("wchar", wideName(*stored, *value.asString(), order));
            set.emplace_back("wchar");
        }
    return set;
}

}  // namespace tovrin::avb::AVBDerivedKeys
