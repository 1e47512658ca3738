/*
 * Gives typed access to property maps and writes their values as binary fields, one key at a time.
 * A field writer looks up its key, falls back to a default when there is no value of the right
 * type, and passes the result to the byte writer. Where a field holds less than its value type,
 * the writer reports the rule to the open probe before any range check, so the rule is known even
 * when the value is refused. Range failures carry the class and key in their text. The functions
 * at the end handle rates, MobID items and empty-when-absent views of lists and bytes.
 */
#include "avb/AVBLevel.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "avb/AVBFieldRule.hpp"
#include "platform/JsonWriter.hpp"

namespace tovrin::avb {

// A missing key and a value that is not an int both give an empty result, so callers cannot tell
// the two apart. The lookups below follow the same pattern.
std::optional<std::int32_t> intValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asInt() : std::nullopt;
}
std::optional<std::uint64_t> uintValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asUInt() : std::nullopt;
}
std::optional<std::uint32_t> refValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asRef() : std::nullopt;
}
// Hands out a pointer and no copy, so it must not be used after the map is changed or destroyed.
const std::vector<std::uint32_t>* refsValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asRefs() : nullptr;
}
std::optional<bool> boolValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asBool() : std::nullopt;
}
const std::vector<AVBPropertyMap>* listValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asList() : nullptr;
}
std::optional<double> doubleValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asDouble() : std::nullopt;
}
const AVBData* dataValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asData() : nullptr;
}
const AVBPropertyMap* dictValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->asDict() : nullptr;
}
std::optional<std::string_view> textValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    return v ? v->stringValue() : std::nullopt;
}
// Falls back to macRoman, so a text that was never stored still has a form to be written in.
AVBStringForm stringFormValue(const AVBPropertyMap& map, std::string_view key) {
    const AVBValue* v = map.find(key);
    auto form = v ? v->stringForm() : std::nullopt;
    return form.value_or(AVBStringForm::macRoman);
}

// Opens a level with its marker byte and version; end() must follow once the level's fields are
// written.
void AVBLevel::begin(AVBWriter& writer, std::uint8_t version) {
    writer.writeUInt8(kStart);
    writer.writeUInt8(version);
}
void AVBLevel::end(AVBWriter& writer) {
    writer.writeUInt8(kEnd);
}

// Copies the code into the error, which must own its text because it outlives the view passed in.
void AVBLevel::failUnknownExtension(std::uint8_t id, std::string_view levelCode) {
    throw AVBError::unknownExtTag(id, std::string(levelCode));
}

void AVBLevel::beginExtension(AVBWriter& writer, std::uint8_t id) {
    writer.writeUInt8(kExtension);
    writer.writeUInt8(id);
}

// Returns the error and leaves the throw to the caller. For class TMBC, key "x" and value 70000 it
// reads: TMBC "x": 70000 does not fit its field (0…65535).
AVBError AVBLevel::rangeError(std::string_view classId, std::string_view key, std::string_view value,
                              std::string_view allowed) {
    return AVBError::invalidPropertyValue(std::string(classId) + " \"" + std::string(key) +
                                          "\": " + std::string(value) + " does not fit its field (" +
                                          std::string(allowed) + ")");
}

// `max` itself is allowed. The check has to come before the count is narrowed to its field, where
// a larger one would wrap.
void AVBLevel::checkCount(std::string_view classId, std::string_view key, std::uint64_t count, std::uint64_t max) {
    if (count > max)
        throw rangeError(classId, key, std::to_string(count) + " entries", "at most " + std::to_string(max));
}

void AVBLevel::withField(std::string_view classId, std::string_view key, const std::function<void()>& write) {
    try {
        write();
    } catch (const AVBError& error) {
        // Only invalid values gain the class and key; other cases are rethrown unchanged so their
        // type and payload stay intact. Nested calls put the outer class and key first.
        if (error.errorCase() != AVBError::Case::invalidPropertyValue) throw;
        throw AVBError::invalidPropertyValue(std::string(classId) + " \"" + std::string(key) + "\": " + error.text());
    }
}

void AVBFieldWriter::byteLow(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::range(0, 255));
    // Keeps the low eight bits without an error: 300 is stored as 44 and -1 as 255. The reported
    // range is the one that comes back unchanged.
    w_.writeUInt8(static_cast<std::uint8_t>(intValue(map_, key).value_or(0)));
}
// Stores the same byte as byteLow() would; only the reported range differs, because the field is
// read as signed.
void AVBFieldWriter::signedByteLow(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::range(-128, 127));
    w_.writeUInt8(static_cast<std::uint8_t>(intValue(map_, key).value_or(0)));
}
// No rule is reported, since both values of a bool fit the field.
void AVBFieldWriter::boolean(std::string_view key) {
    w_.writeBool(boolValue(map_, key).value_or(false));
}
void AVBFieldWriter::u16Low(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::range(0, 65535));
    // Keeps the low 16 bits, so 65537 is stored as 1; u16InRange() refuses such a value instead.
    w_.writeUInt16(static_cast<std::uint16_t>(intValue(map_, key).value_or(0)));
}
void AVBFieldWriter::u16InRange(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::range(0, 65535));
    const std::int32_t v = intValue(map_, key).value_or(0);
    if (v < 0 || v > 65535) throw AVBLevel::rangeError(classId_, key, std::to_string(v), "0…65535");
    w_.writeUInt16(static_cast<std::uint16_t>(v));
}
void AVBFieldWriter::i16(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::range(-32768, 32767));
    const std::int32_t v = intValue(map_, key).value_or(0);
    if (v < -32768 || v > 32767) throw AVBLevel::rangeError(classId_, key, std::to_string(v), "-32768…32767");
    w_.writeInt16(static_cast<std::int16_t>(v));
}
// The value type is as wide as the field, so there is no rule to report and nothing to check.
void AVBFieldWriter::i32(std::string_view key) {
    w_.writeInt32(intValue(map_, key).value_or(0));
}
void AVBFieldWriter::u32(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::range(0, 4294967295));
    const std::uint64_t v = uintValue(map_, key).value_or(0);
    // The value is held in 64 bits, so this must precede the cast: 4294967296 would otherwise be
    // stored as 0.
    if (v > 0xFFFFFFFFull) throw AVBLevel::rangeError(classId_, key, std::to_string(v), "0…4294967295");
    w_.writeUInt32(static_cast<std::uint32_t>(v));
}
// A missing reference is written as 0, which other code here reads as no object.
void AVBFieldWriter::ref(std::string_view key) {
    w_.writeUInt32(refValue(map_, key).value_or(0));
}
void AVBFieldWriter::u64(std::string_view key) {
    w_.writeUInt64(uintValue(map_, key).value_or(0));
}
void AVBFieldWriter::float64(std::string_view key) {
    w_.writeDouble(doubleValue(map_, key).value_or(0.0));
}
void AVBFieldWriter::fourCC(std::string_view key, std::string_view fallback) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::fourCharacters());
    // The fallback is used only when the map has no text under the key, not when the text is
    // empty.
    w_.writeFourCC(textValue(map_, key).value_or(fallback));
}
void AVBFieldWriter::uuid(std::string_view key) {
    AVBFieldProbe::note(map_, key, AVBFieldRule::uuid());
    w_.writeUUID(textValue(map_, key).value_or(""));
}
void AVBFieldWriter::string(std::string_view key) {
    const AVBValue* value = map_.find(key);
    AVBLevel::withField(classId_, key, [&] {
        // A stored text is written from the whole value, so that its own form goes with it; a
        // missing or non-text value becomes an empty string.
        if (value && value->asString())
            w_.writeStringValue(*value);
        else
            w_.writeString("", stringFormValue(map_, key));
    });
}
void AVBFieldWriter::stringOrNull(std::string_view key) {
    const AVBValue* value = map_.find(key);
    AVBLevel::withField(classId_, key, [&] {
        // An empty text marked as other than normal is written from the value itself, so that the
        // mark reaches the writer. The rest go through the empty-or-null choice of
        // writeStringOrNull().
        if (value && value->asString() && value->emptyText() != AVBEmptyText::normal)
            w_.writeStringValue(*value);
        else
            w_.writeStringOrNull(textValue(map_, key).value_or(""), stringFormValue(map_, key));
    });
}
void AVBFieldWriter::rect(std::string_view key) {
    // A shared empty map replaces a missing rect, so writeRect() always gets a map and its
    // defaults apply.
    static const AVBPropertyMap empty;
    const AVBPropertyMap* value = dictValue(map_, key);
    AVBLevel::withField(classId_, key, [&] { w_.writeRect(value ? *value : empty); });
}
void AVBFieldWriter::rgb(std::string_view key) {
    static const AVBPropertyMap empty;
    const AVBPropertyMap* value = dictValue(map_, key);
    w_.writeRGB(value ? *value : empty);
}

namespace {

// 10 to the `exponent`, as std::pow gives it: rates are read for most objects
// of a bin and their exponents are small, so those powers are worked out once
// and so are bit for bit what the C library's pow gives. The table is filled
// at run time through a volatile pointer: a compiler that works the powers out
// itself (GCC does, even through a volatile base) rounds some of them
// differently in the last bit, 10^23 for one.
double powerOfTen(std::int16_t exponent) {
    // The table covers exponents -24 to 24, which makes 49 entries; exponent -2 sits at index 22.
    constexpr int kReach = 24;
    static const auto table = [] {
        double (*volatile power)(double, double) = static_cast<double (*)(double, double)>(&std::pow);
        std::array<double, 2 * kReach + 1> powers{};
        for (int e = -kReach; e <= kReach; ++e) powers[e + kReach] = power(10.0, static_cast<double>(e));
        return powers;
    }();
    if (exponent >= -kReach && exponent <= kReach) return table[exponent + kReach];
    return std::pow(10.0, static_cast<double>(exponent));
}

}  // namespace

// Mantissa 2997 with exponent -2 gives about 29.97. The power is multiplied in, not divided out,
// and changing that could alter the last bit of the result.
double exp10Value(std::int32_t mantissa, std::int16_t exponent) {
    return powerOfTen(exponent) * static_cast<double>(mantissa);
}

// Writes the stored mantissa and exponent when both are present, so the rate keeps its exact parts
// instead of being derived again from a double. If either is missing, the other is ignored and the
// double or the default is encoded.
void writeRate(AVBFieldWriter& out, const AVBRateKeys& keys, double defaultValue) {
    const auto mantissa = intValue(out.map(), keys.mantissa);
    const auto exponent = intValue(out.map(), keys.exponent);
    // Reported before the branch, so a probe hears the exponent's rule even when the key is not
    // set.
    AVBFieldProbe::note(out.map(), keys.exponent, AVBFieldRule::range(-32768, 32767));
    if (mantissa && exponent) {
        // An exponent of 40000 is stored as 32767; a plain cast would wrap it to a negative
        // number. A negative mantissa keeps its bit pattern through the unsigned cast.
        const std::int32_t clamped = std::clamp(*exponent, -32768, 32767);
        out.writer().writeExp10Parts(static_cast<std::uint32_t>(*mantissa),
                                     static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped)));
        return;
    }
    const double value = doubleValue(out.map(), keys.value).value_or(defaultValue);
    AVBLevel::withField(out.classId(), keys.value, [&] { out.writer().writeExp10(value); });
}

void readMobIDItem(AVBReader& reader, AVBFields& map) {
    AVBData bytes = reader.readMobIDData();
    // A second reader decodes the text from the bytes just taken, in the same byte order. It only
    // views them, so they are moved into the map last.
    AVBReader text(bytes.bytes(), reader.byteOrder());
    map.set("mob_id", AVBValue::string(text.readMobID(), AVBStringForm::macRoman));
    map.set("mob_id_data", AVBValue::data(std::move(bytes)));
}

// Returns false and writes nothing when the key is absent. A value that is present but unusable
// throws, so it is not silently dropped.
bool writeMobIDBlock(AVBFieldWriter& out, std::uint8_t blockId) {
    const AVBValue* value = out.map().find("mob_id_data");
    if (!value) return false;
    const AVBData* bytes = value->asData();
    bool readable = false;
    if (bytes) {
        try {
            AVBReader check(bytes->bytes(), out.writer().byteOrder());
            check.readMobID();
            // Bytes left over after one MobID make the item unusable too, not just a failed
            // decode.
            readable = check.atEnd();
        } catch (const AVBError&) {
            readable = false;
        }
    }
    // This runs before the extension is opened, so a refused item leaves no half-written block.
    // Past this point `bytes` cannot be null.
    if (!readable)
        throw AVBLevel::rangeError(out.classId(), "mob_id_data", value->displayText(),
                                   "one 49-byte MobID item in the file's byte order");
    AVBLevel::beginExtension(out.writer(), blockId);
    // The bytes go out as stored, without conversion, which is why the check above decodes them in
    // the writer's byte order.
    out.writer().writeData(bytes->bytes());
    return true;
}

// An absent or non-list value gives an empty span, so callers can loop without a null check. The
// span borrows the rows, as the next two functions borrow their data.
std::span<const AVBPropertyMap> rowsOf(const AVBPropertyMap& map, std::string_view key) {
    const auto* rows = listValue(map, key);
    return rows ? std::span<const AVBPropertyMap>(*rows) : std::span<const AVBPropertyMap>();
}

std::span<const std::uint32_t> refsOf(const AVBPropertyMap& map, std::string_view key) {
    const auto* refs = refsValue(map, key);
    return refs ? std::span<const std::uint32_t>(*refs) : std::span<const std::uint32_t>();
}

std::span<const std::uint8_t> bytesOf(const AVBPropertyMap& map, std::string_view key) {
    const AVBData* data = dataValue(map, key);
    return data ? data->bytes() : std::span<const std::uint8_t>();
}

}  // namespace tovrin::avb
