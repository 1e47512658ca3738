#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBError.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBWriter.hpp"

// What every object codec shares: the level framing (0x02, version, fields,
// extension blocks, 0x03), the typed lookups through which encoders read a
// property map, the range rule, and the keys kept in two forms.
namespace tovrin::avb {

// Typed lookups: a missing key or a value of another case gives none, and the
// encoder writes the field's default. Values are never converted.
std::optional<std::int32_t> intValue(const AVBPropertyMap& map, std::string_view key);
std::optional<std::uint64_t> uintValue(const AVBPropertyMap& map, std::string_view key);
std::optional<std::uint32_t> refValue(const AVBPropertyMap& map, std::string_view key);
const std::vector<std::uint32_t>* refsValue(const AVBPropertyMap& map, std::string_view key);
std::optional<bool> boolValue(const AVBPropertyMap& map, std::string_view key);
const std::vector<AVBPropertyMap>* listValue(const AVBPropertyMap& map, std::string_view key);
std::optional<double> doubleValue(const AVBPropertyMap& map, std::string_view key);
const AVBData* dataValue(const AVBPropertyMap& map, std::string_view key);
const AVBPropertyMap* dictValue(const AVBPropertyMap& map, std::string_view key);
std::optional<std::string_view> textValue(const AVBPropertyMap& map, std::string_view key);
// The form of a `string` value; macRoman otherwise.
AVBStringForm stringFormValue(const AVBPropertyMap& map, std::string_view key);

// Views of a property for encoders: the elements of a `list`, `refs` or
// `data` under `key`, empty for a missing key or another case.
std::span<const AVBPropertyMap> rowsOf(const AVBPropertyMap& map, std::string_view key);
std::span<const std::uint32_t> refsOf(const AVBPropertyMap& map, std::string_view key);
std::span<const std::uint8_t> bytesOf(const AVBPropertyMap& map, std::string_view key);

// A count or length that a level stores as a signed number (read from a
// reader or a fixed run): a negative one can be held by no payload, so it
// reads as truncated.
template <typename In>
std::uint64_t readSignedCount16(In& reader) {
    const std::int16_t count = reader.readInt16();
    if (count < 0) throw AVBError::truncated();
    return static_cast<std::uint64_t>(count);
}
template <typename In>
std::uint64_t readSignedCount32(In& reader) {
    const std::int32_t count = reader.readInt32();
    if (count < 0) throw AVBError::truncated();
    return static_cast<std::uint64_t>(count);
}

namespace AVBLevel {

constexpr std::uint8_t kStart = 0x02;
constexpr std::uint8_t kEnd = 0x03;
constexpr std::uint8_t kExtension = 0x01;

// 0x02 then the level's version byte, from a reader or a fixed run.
template <typename In>
inline void begin(In& reader, std::uint8_t version) {
    reader.expectTag(kStart);
    reader.expectTag(version);
}
void begin(AVBWriter& writer, std::uint8_t version);
template <typename In>
inline void end(In& reader) {
    reader.expectTag(kEnd);
}
void end(AVBWriter& writer);

// Reads extension blocks while the next byte is 0x01. `readBlock` reads the
// items of one block and returns false for an id the level does not know,
// which fails with unknownExtTag carrying the id and `levelCode`.
[[noreturn]] void failUnknownExtension(std::uint8_t id, std::string_view levelCode);
// A template rather than a std::function: it runs once per level of every
// object read, and the block readers are small lambdas that inline here.
template <typename ReadBlock>
void readExtensions(AVBReader& reader, std::string_view levelCode, ReadBlock&& readBlock) {
    while (auto id = reader.readExtensionTag()) {
        if (!readBlock(*id)) [[unlikely]]
            failUnknownExtension(*id, levelCode);
    }
}
// 0x01 and the block id.
void beginExtension(AVBWriter& writer, std::uint8_t id);

// The range rule's error: names the class code, the key and the value.
AVBError rangeError(std::string_view classId, std::string_view key, std::string_view value, std::string_view allowed);
// Throws the range rule's error when `count` rows or elements exceed `max`.
void checkCount(std::string_view classId, std::string_view key, std::uint64_t count, std::uint64_t max);

// Runs `write`; a refusal by the writer (invalidPropertyValue) is given the
// class code and the key, so the user learns which field could not be written.
void withField(std::string_view classId, std::string_view key, const std::function<void()>& write);

}  // namespace AVBLevel

// Writes fields of one object from its property map with the shared defaults
// and the range rule; every refusal names the class code and the key.
class AVBFieldWriter {
public:
    AVBFieldWriter(AVBWriter& writer, const AVBPropertyMap& map, std::string_view classId)
        : w_(writer), map_(map), classId_(classId) {}

    AVBWriter& writer() noexcept { return w_; }
    const AVBPropertyMap& map() const noexcept { return map_; }
    std::string_view classId() const noexcept { return classId_; }
    AVBFieldWriter row(const AVBPropertyMap& rowMap) const { return AVBFieldWriter(w_, rowMap, classId_); }

    // Each writer of a field narrower than its key's value kind reports the
    // field's rule to an open AVBFieldProbe (AVBFieldRule.hpp) as it writes.
    void byteLow(std::string_view key);        // low 8 bits of an `int`, read back as 0…255
    void signedByteLow(std::string_view key);  // low 8 bits of an `int`, read back as -128…127
    void boolean(std::string_view key);        // 1 or 0
    void u16Low(std::string_view key);         // low 16 bits of an `int`, read back as 0…65535
    void u16InRange(std::string_view key);     // `int` in 0…65535
    void i16(std::string_view key);            // `int` in -32768…32767
    void i32(std::string_view key);            // the 32 bits of an `int`
    void u32(std::string_view key);            // `uint` in 0…4294967295
    void ref(std::string_view key);            // `ref`
    void u64(std::string_view key);            // the 64 bits of a `uint`
    void float64(std::string_view key);        // `double`
    // Text through the fourCC writer (`fallback` for a missing key or another case).
    void fourCC(std::string_view key, std::string_view fallback = "");
    void uuid(std::string_view key);          // text through the UUID writer
    void string(std::string_view key);        // text in its form
    void stringOrNull(std::string_view key);  // 0xFFFF for an empty text
    void rect(std::string_view key);          // `dict` through the rect writer
    void rgb(std::string_view key);           // `dict` through the rgb writer

private:
    AVBWriter& w_;
    const AVBPropertyMap& map_;
    std::string_view classId_;
};

// The three keys of an exp10 rate: the readable double and its raw parts.
struct AVBRateKeys {
    AVBKey value;
    AVBKey mantissa;
    AVBKey exponent;
};
inline const AVBRateKeys kEditRateKeys{"edit_rate", "edit_rate_mantissa", "edit_rate_exp10"};
inline const AVBRateKeys kSampleRateKeys{"sample_rate", "sample_rate_mantissa", "sample_rate_exp10"};

// mantissa × 10^exponent as the C library's pow gives the power.
double exp10Value(std::int32_t mantissa, std::int16_t exponent);

// Reads an exp10 rate (from a reader or a fixed run) into its three keys.
// Most rates of a bin are whole numbers: times 10^0 the mantissa is the value
// as it stands, with no power to look up.
// Inline: a call would cost a quarter of its work.
template <typename In>
[[gnu::always_inline]] inline void readRate(In& reader, AVBFields& map, const AVBRateKeys& keys) {
    auto [mantissaBits, exponentBits] = reader.readExp10Parts();
    const auto mantissa = static_cast<std::int32_t>(mantissaBits);
    const auto exponent = static_cast<std::int16_t>(exponentBits);
    const double value = exponent == 0 ? static_cast<double>(mantissa) : exp10Value(mantissa, exponent);
    map.setMade(keys.mantissa, [mantissa]() noexcept { return AVBValue::int_(mantissa); });
    map.setMade(keys.exponent, [exponent]() noexcept { return AVBValue::int_(exponent); });
    map.setMade(keys.value, [value]() noexcept { return AVBValue::double_(value); });
}
// Writes the raw parts when both are `int` (exponent clamped to 16 bits), else
// the double through the exponent writer, else `defaultValue`.
void writeRate(AVBFieldWriter& out, const AVBRateKeys& keys, double defaultValue = 25.0);

// Reads a MobID item into "mob_id" (its text) and "mob_id_data" (its 49 bytes).
void readMobIDItem(AVBReader& reader, AVBFields& map);
// When "mob_id_data" is present writes 0x01, `blockId` and its bytes unchanged
// and returns true. The bytes must be one MobID item that reads back in the
// writer's byte order; anything else is refused, since it would make an
// object that no decoder can read.
bool writeMobIDBlock(AVBFieldWriter& out, std::uint8_t blockId);

}  // namespace tovrin::avb
