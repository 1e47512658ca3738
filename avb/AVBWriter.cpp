/*
 * Turns numbers, dates, rectangles, colours and texts into stored bytes and appends them to one
 * growing buffer, `data_`. Integers go through `writeOrdered`, which applies the byte order, and
 * the wider primitives are built from those integer writes. Texts pass through a chain that
 * settles first how an empty text is stored, then the encoding, and ends in `writeCounted`, which
 * puts a 16-bit byte count before the bytes. Range checks come ahead of the first append, so a
 * refused value leaves the buffer as it was.
 */
#include "avb/AVBWriter.hpp"

#include <cmath>
#include <cstring>

#include "avb/AVBError.hpp"
#include "avb/AVBReader.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::avb {

namespace {

std::span<const std::uint8_t> utf8Bytes(std::string_view text) {
    return platform::bytesOf(text);
}

// MacRoman bytes of the text, or its UTF-8 bytes when MacRoman lacks a character.
AVBBytes macRomanOrUtf8(std::string_view text) {
    if (auto encoded = platform::encodeMacRoman(text)) return std::move(*encoded);
    auto bytes = utf8Bytes(text);
    return AVBBytes(bytes.begin(), bytes.end());
}

}  // namespace

// Needs `width` to be at most 8, the size of the scratch array. For 0x1234 at width 2, big-endian
// shifts by 8 then 0 and gives 12 34; little-endian shifts by 0 then 8 and gives 34 12.
void AVBWriter::writeOrdered(std::uint64_t v, std::size_t width, AVBByteOrder order) {
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = 8 * (order == AVBByteOrder::big ? width - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(v >> shift);
    }
    data_.insert(data_.end(), bytes, bytes + width);
}

void AVBWriter::writeData(std::span<const std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void AVBWriter::writeDouble(double v) {
    std::uint64_t bits;
    // Copies the bit pattern, so the double is stored in the writer's byte order like any 64-bit
    // integer.
    std::memcpy(&bits, &v, sizeof bits);
    writeUInt64(bits);
}

std::optional<std::pair<std::int32_t, std::int16_t>> AVBWriter::exp10Parts(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double m = value;
    int e = 0;
    // Scales by ten until no fraction is left, six times at most: 0.125 becomes 1.25, 12.5, then
    // 125, giving mantissa 125 and exponent -3. A third never becomes whole and ends as 333333
    // with exponent -6.
    for (int step = 0; step < 6; ++step) {
        if (m == std::floor(m)) break;
        const double n = m * 10.0;
        // Stops while the mantissa still fits, giving up the remaining fraction: 1234567890.5
        // cannot be scaled once more, so it is stored as 1234567890 with exponent 0.
        if (std::fabs(n) >= 2147483647.0) break;
        m = n;
        --e;
    }
    // The bounds lie just outside the int32 range because the fraction is cut off afterwards:
    // -2147483648.5 still truncates to a value that fits.
    if (!(m > -2147483649.0 && m < 2147483648.0)) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(std::trunc(m)), static_cast<std::int16_t>(e)};
}

void AVBWriter::writeExp10(double value) {
    const auto parts = exp10Parts(value);
    if (!parts)
        throw AVBError::invalidPropertyValue("exp10 value " + platform::formatDouble(value) +
                                             " does not fit a 32-bit mantissa");
    // The casts keep the two's complement bits, so an exponent of -3 is stored as 0xFFFD.
    writeExp10Parts(static_cast<std::uint32_t>(parts->first), static_cast<std::uint16_t>(parts->second));
}

void AVBWriter::writeFourCC(std::string_view text) {
    // Short texts are padded with spaces and anything past four bytes is dropped: "AB" is stored
    // as "AB" and two spaces.
    std::array<std::uint8_t, 4> bytes = {0x20, 0x20, 0x20, 0x20};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
    writeFourCCBytes(bytes);
}

void AVBWriter::writeFourCCBytes(const std::array<std::uint8_t, 4>& bytes) {
    if (order_ == AVBByteOrder::little)
        data_.insert(data_.end(), bytes.rbegin(), bytes.rend());
    else
        data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void AVBWriter::writeUUID(std::string_view text) {
    const auto uuid = parseUUIDText(text).value_or(std::array<std::uint8_t, 16>{});
    if (order_ == AVBByteOrder::little) {
        // Only the leading 4-, 2- and 2-byte groups are reversed; the last eight bytes keep their
        // order in both byte orders.
        const std::uint8_t swapped[16] = {uuid[3], uuid[2], uuid[1],  uuid[0],  uuid[5],  uuid[4],  uuid[7],  uuid[6],
                                          uuid[8], uuid[9], uuid[10], uuid[11], uuid[12], uuid[13], uuid[14], uuid[15]};
        data_.insert(data_.end(), swapped, swapped + 16);
    } else {
        data_.insert(data_.end(), uuid.begin(), uuid.end());
    }
}

void AVBWriter::writeDate(platform::TimePoint date) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(date.time_since_epoch()).count();
    constexpr std::int64_t second = 1'000'000'000;
    constexpr std::int64_t limit = 4294967296LL * second;
    // The lower bound is one second below zero because the division truncates: half a second
    // before 1970 is stored as 0, a full second before is refused.
    if (!(ns > -second && ns < limit))
        throw AVBError::invalidPropertyValue("date " + std::to_string(ns / second) +
                                             " s since 1970 does not fit an unsigned 32-bit field");
    writeUInt32(static_cast<std::uint32_t>(ns / second));  // truncates toward zero
}

void AVBWriter::writeRect(const AVBPropertyMap& rect) {
    static constexpr std::string_view keys[] = {"top", "left", "bottom", "right"};
    // All four sides are checked before the first write, so a refusal on the last side leaves no
    // partial rectangle. A side that is missing or has no integer value stays 0.
    std::int16_t values[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        const AVBValue* value = rect.find(keys[i]);
        const auto number = value ? value->asInt() : std::nullopt;
        if (!number) continue;
        if (*number < -32768 || *number > 32767)
            throw AVBError::invalidPropertyValue("rect \"" + std::string(keys[i]) + "\" = " + std::to_string(*number) +
                                                 " is outside -32768…32767");
        values[i] = static_cast<std::int16_t>(*number);
    }
    writeUInt16(1);
    for (auto v : values) writeInt16(v);
}

void AVBWriter::writeRGB(const AVBPropertyMap& rgb) {
    writeUInt16(1);
    for (std::string_view key : {"r", "g", "b"}) {
        const AVBValue* value = rgb.find(key);
        const auto number = value ? value->asInt() : std::nullopt;
        // A component that is missing or not an integer is written as 0, which keeps the record at
        // four 16-bit words.
        writeUInt16(static_cast<std::uint16_t>(number.value_or(0)));
    }
}

void AVBWriter::writeCounted(std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> bytes,
                             bool complement) {
    const std::size_t count = prefix.size() + bytes.size();
    // 0xFFFF is excluded as a count because it marks a null string, so 65534 is the longest that
    // can be stored.
    if (count >= 0xFFFF)
        throw AVBError::invalidPropertyValue("a text of " + std::to_string(count) +
                                             " stored bytes does not fit a counted string (at most 65534)");
    writeUInt16(static_cast<std::uint16_t>(count));
    writeData(prefix);
    if (complement) {
        // Only the text is inverted, not the count or the prefix: 0x41 is stored as 0xBE.
        for (auto b : bytes) data_.push_back(static_cast<std::uint8_t>(0xFF - b));
    } else {
        writeData(bytes);
    }
}

void AVBWriter::writeCountedString(std::string_view text, AVBTextEncoding encoding) {
    // Two zero bytes precede UTF-8 text and are included in the count, so "abc" is stored with
    // count 5 and an empty text with count 2.
    static constexpr std::uint8_t kPrefix[2] = {0, 0};
    if (encoding == AVBTextEncoding::utf8) {
        writeCounted(kPrefix, utf8Bytes(text), false);
    } else {
        // Text that falls back to UTF-8 here gets no zero prefix, unlike the branch above.
        const AVBBytes bytes = macRomanOrUtf8(text);
        writeCounted({}, bytes, false);
    }
}

void AVBWriter::writeCountedStringOrNull(std::string_view text, AVBTextEncoding encoding) {
    if (text.empty())
        writeUInt16(0xFFFF);
    else
        writeCountedString(text, encoding);
}

void AVBWriter::writeString(std::string_view text, AVBStringForm form) {
    // Empty text differs by form: count 0 for MacRoman, count 2 with the bare prefix for UTF-8,
    // and the null mark 0xFFFF for the inverted forms. The null form ignores the text altogether.
    switch (form) {
        case AVBStringForm::null:
            writeUInt16(0xFFFF);
            return;
        case AVBStringForm::macRoman:
            if (text.empty())
                writeUInt16(0);
            else
                writeCountedString(text, AVBTextEncoding::macRoman);
            return;
        case AVBStringForm::utf8:
        case AVBStringForm::utf8Prefixed:
            writeCountedString(text, AVBTextEncoding::utf8);
            return;
        case AVBStringForm::utf8Inverted:
            if (text.empty())
                writeUInt16(0xFFFF);
            else
                writeCounted({}, utf8Bytes(text), true);
            return;
        case AVBStringForm::macRomanInverted:
            if (text.empty()) {
                writeUInt16(0xFFFF);
            } else {
                const AVBBytes bytes = macRomanOrUtf8(text);
                writeCounted({}, bytes, true);
            }
            return;
    }
}

// Emptiness overrides the form here: even the UTF-8 forms give 0xFFFF instead of a bare prefix.
void AVBWriter::writeStringOrNull(std::string_view text, AVBStringForm form) {
    if (text.empty())
        writeUInt16(0xFFFF);
    else
        writeString(text, form);
}

void AVBWriter::writeStringValue(const AVBValue& value) {
    const std::string* text = value.asString();
    // A value that holds no string is written as a zero count, not as the null mark.
    if (!text) {
        writeUInt16(0);
        return;
    }
    if (text->empty()) {
        switch (value.emptyText()) {
            case AVBEmptyText::zeroCount:
                writeUInt16(0);
                return;
            case AVBEmptyText::nullCount:
                writeUInt16(0xFFFF);
                return;
            case AVBEmptyText::normal:
                break;
        }
    }
    // Reached by non-empty texts and by empty ones marked normal, whose form decides the count. A
    // value holding a string must also have a form, since it is dereferenced unchecked.
    writeString(*text, *value.stringForm());
}

}  // namespace tovrin::avb
