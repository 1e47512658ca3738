/*
 * Turns the raw bytes of stored properties into numbers, colours, identifiers and text, and reads
 * indexes and paths out of storage names. The fixed-width readers check the length first and then
 * assemble the value through readU16, readU32 and readU64, which check nothing themselves. The
 * text readers try several layouts in a set order, tagged blob first, and an absent result from
 * one is what lets the next have its turn. Nothing is shared between calls beyond constants, and
 * results own their bytes rather than pointing into the input.
 */
#include "aaf/mobgraph/AAFValueReaders.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "aaf/AAFProperties.hpp"
#include "otio/OTIOBuilders.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::aaf {

namespace {

constexpr std::array<std::uint8_t, 4> kBlobTag{0x50, 0x55, 0x56, 0x41};  // "PUVA"
constexpr std::uint8_t kIndirectMarker = 0x4C;
// The AAF String type (UTF-16 text) as an indirect value stores its id.
constexpr AAFAuid kStringType = AAFAuid::fromHex("0002100100000000060e2b3401040101");
// One marker byte plus the 16 bytes of the type identifier; the payload starts here.
constexpr std::size_t kIndirectHeader = 17;

// The caller must have checked that four bytes are there. Shifting single bytes makes the result
// independent of the host's byte order and of alignment, and widening each byte first keeps the
// shift by 24 out of the sign bit of an int.
std::uint32_t readU32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t readU64(const std::uint8_t* p) noexcept {
    return static_cast<std::uint64_t>(readU32(p)) | (static_cast<std::uint64_t>(readU32(p + 4)) << 32);
}

std::uint16_t readU16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The bytes up to the first zero byte, as strict UTF-8.
std::optional<std::string> utf8UpToZero(ByteSpan bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const ByteSpan text(bytes.begin(), end);
    // Only the part before the zero byte is checked, so stray bytes after the terminator do not
    // spoil the text.
    if (!platform::isValidUtf8(text)) return std::nullopt;
    return std::string(text.begin(), text.end());
}

bool startsWithBlobTag(ByteSpan bytes) noexcept {
    return bytes.size() >= kBlobTag.size() && std::equal(kBlobTag.begin(), kBlobTag.end(), bytes.begin());
}

bool isHexDigit(char32_t c) noexcept {
    if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F')) return true;
    // The full-width forms U+FF10-FF19, U+FF21-FF26 and U+FF41-FF46.
    return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// Unlike isHexDigit, this gives no value to full-width digits, so a name that isElementStorageName
// accepts can still have no readable index in elementIndexKey.
int asciiHexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int64_t> integerFromData(ByteSpan bytes) noexcept {
    if (bytes.size() >= 8) return static_cast<std::int64_t>(readU64(bytes.data()));
    // The signed cast comes before the widening, so FF FF FF FF gives -1 and not 4294967295.
    if (bytes.size() >= 4) return static_cast<std::int32_t>(readU32(bytes.data()));
    return std::nullopt;
}

std::optional<std::uint32_t> uint32FromData(ByteSpan bytes) noexcept {
    if (bytes.size() < 4) return std::nullopt;
    return readU32(bytes.data());
}

std::optional<AAFRational> rationalFromData(ByteSpan bytes) noexcept {
    if (bytes.size() < 8) return std::nullopt;
    const auto denominator = static_cast<std::int32_t>(readU32(bytes.data() + 4));
    // Refusing zero here lets callers divide by the denominator; a negative one is passed on as it
    // is.
    if (denominator == 0) return std::nullopt;
    return AAFRational{static_cast<std::int32_t>(readU32(bytes.data())), denominator};
}

std::vector<std::int32_t> int32ListFromData(ByteSpan bytes) {
    std::vector<std::int32_t> values;
    values.reserve(bytes.size() / 4);
    // Ten bytes give two values: offsets 0 and 4 fit, while 8 + 4 is past the end.
    for (std::size_t offset = 0; offset + 4 <= bytes.size(); offset += 4) {
        values.push_back(static_cast<std::int32_t>(readU32(bytes.data() + offset)));
    }
    return values;
}

std::optional<AAFRGBColor> rgbColorFromData(ByteSpan bytes) noexcept {
    if (bytes.size() < 6) return std::nullopt;
    return AAFRGBColor{readU16(bytes.data()), readU16(bytes.data() + 2), readU16(bytes.data() + 4)};
}

std::optional<AAFAuid> weakReferenceKey(ByteSpan bytes) noexcept {
    if (bytes.size() < 16) return std::nullopt;
    AAFAuid key;
    // Counting from the end skips whatever precedes the key, and with exactly 16 bytes it takes
    // the whole value.
    std::memcpy(key.bytes.data(), bytes.data() + bytes.size() - 16, 16);
    return key;
}

std::vector<std::uint8_t> swapGUIDByteOrder(ByteSpan bytes) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    if (bytes.size() != 8 && bytes.size() != 16) return out;
    constexpr std::array<std::size_t, 8> order{3, 2, 1, 0, 5, 4, 7, 6};
    // Reads from the input and writes to the copy, so no byte is overwritten before it is used. 00
    // 11 22 33 44 55 66 77 becomes 33 22 11 00 55 44 77 66.
    for (std::size_t i = 0; i < order.size(); ++i) out[i] = bytes[order[i]];
    return out;
}

std::optional<std::string> utf16TextFromData(ByteSpan bytes) {
    if (bytes.size() < 2) return std::nullopt;
    // The search for the terminator goes by whole units. In 41 00 00 01 the two middle bytes are
    // zero but belong to different units, so the text does not end there.
    std::size_t units = bytes.size() / 2;
    std::size_t count = 0;
    while (count < units && !(bytes[2 * count] == 0 && bytes[2 * count + 1] == 0)) ++count;
    // An empty text counts as absent, which sends indirectValueText and indirectStringText on to
    // their next reading.
    if (count == 0) return std::nullopt;
    return platform::decodeUtf16(bytes.first(2 * count), platform::Endian::little);
}

std::optional<AAFIndirectValue> decodeIndirectValue(ByteSpan bytes) {
    // A value of exactly 17 bytes passes and has an empty payload.
    if (bytes.size() < kIndirectHeader || bytes[0] != kIndirectMarker) return std::nullopt;
    return AAFIndirectValue{AAFAuid::fromData(bytes.subspan(1, 16)),
                            std::vector<std::uint8_t>(bytes.begin() + kIndirectHeader, bytes.end())};
}

std::optional<std::uint32_t> indirectUInt32(ByteSpan bytes) {
    auto indirect = decodeIndirectValue(bytes);
    if (!indirect) return std::nullopt;
    return uint32FromData(indirect->payload);
}

std::optional<std::string> taggedBlobText(ByteSpan bytes) {
    // The tag is searched for, not expected at offset 0, because a blob may sit inside an indirect
    // value, behind its 17 header bytes.
    const auto found = std::search(bytes.begin(), bytes.end(), kBlobTag.begin(), kBlobTag.end());
    if (found == bytes.end()) return std::nullopt;
    const auto tag = static_cast<std::uint64_t>(found - bytes.begin());
    const std::uint64_t size = bytes.size();
    // Guards the length read at tag + 36 and also demands at least one byte of text after it.
    if (!(tag + 40 < size)) return std::nullopt;
    const std::uint64_t length = readU32(bytes.data() + tag + 36);
    const std::uint64_t textStart = tag + 40;
    // The sums are 64-bit, so a huge stored length cannot wrap. With the tag at 17 the text starts
    // at 57; in a value of 62 bytes a length of 3 ends it at 60, while a length of 9 falls back to
    // 62.
    const std::uint64_t textEnd = (length > 0 && textStart + length <= size) ? textStart + length : size;
    return utf8UpToZero(bytes.subspan(textStart, textEnd - textStart));
}

std::optional<std::string> indirectValueText(ByteSpan bytes) {
    // This has to come before the indirect reading, which would take the blob's own header for
    // payload.
    if (auto blob = taggedBlobText(bytes)) return blob;
    auto indirect = decodeIndirectValue(bytes);
    if (!indirect) return std::nullopt;
    const std::vector<std::uint8_t>& payload = indirect->payload;
    // Text of the String type is text whatever its length: "Red" and its
    // terminator are 8 bytes, and would otherwise read as a number.
    if (indirect->typeID == kStringType) {
        if (auto text = utf16TextFromData(payload)) return text;
    }
    // For other types the size decides before any text is tried: a payload of 41 00 00 00 gives
    // "65", not "A".
    if (payload.size() == 4) return std::to_string(static_cast<std::int32_t>(readU32(payload.data())));
    if (payload.size() == 8) return std::to_string(static_cast<std::int64_t>(readU64(payload.data())));
    if (auto text = utf16TextFromData(payload)) return text;
    return utf8UpToZero(payload);
}

std::optional<std::string> indirectStringText(ByteSpan bytes) {
    if (auto blob = taggedBlobText(bytes)) return blob;
    auto indirect = decodeIndirectValue(bytes);
    // A payload that still starts with the tag is a blob taggedBlobText could not read, so its
    // header must not be shown as text.
    if (!indirect || startsWithBlobTag(indirect->payload)) return std::nullopt;
    if (auto text = utf16TextFromData(indirect->payload)) return text;
    return utf8UpToZero(indirect->payload);
}

std::int64_t elementIndexKey(std::string_view text) noexcept {
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    // Searching from the right keeps braces earlier in the name out of the way: "a{b}-4403{1a}"
    // gives 26.
    const std::size_t open = text.rfind('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) return none;
    std::string_view digits = text.substr(open + 1, close - open - 1);
    if (digits.empty()) return none;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return none;
    // The magnitude may reach 2^63 only for a negative value.
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : static_cast<std::uint64_t>(none);
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        const int digit = asciiHexValue(c);
        // The sign test comes first, since -1 cast to unsigned would be huge. The division then
        // asks, before multiplying, whether magnitude * 16 + digit would stay within the limit, so
        // the next line cannot overflow.
        if (digit < 0 || magnitude > (limit - static_cast<std::uint64_t>(digit)) / 16) return none;
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // 2^63 has no positive int64 counterpart to negate, so the minimum is returned directly.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

void sortByElementIndex(std::vector<std::string>& paths) {
    std::vector<std::pair<std::int64_t, std::string>> keyed;
    keyed.reserve(paths.size());
    for (std::string& path : paths) {
        // The key must be read before the next line moves the path away.
        const std::int64_t key = elementIndexKey(otio::lastPathComponent(path));
        keyed.emplace_back(key, std::move(path));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

bool isElementStorageName(std::string_view text) {
    // Works on code points, because a full-width digit takes three bytes in UTF-8 and the check
    // for four digits would otherwise miscount.
    const auto decoded = platform::decodeUtf8(text);
    if (!decoded) return false;
    const std::u32string& chars = *decoded;
    if (chars.empty() || chars.back() != U'}') return false;
    const std::size_t open = chars.rfind(U'{');
    const std::size_t dash = chars.rfind(U'-');
    if (open == std::u32string::npos || dash == std::u32string::npos || dash > open) return false;
    if (open - dash - 1 != 4) return false;
    for (std::size_t i = dash + 1; i < open; ++i) {
        if (!isHexDigit(chars[i])) return false;
    }
    const std::size_t last = chars.size() - 1;
    // Refuses empty braces, as in "name-4403{}", which the loop below would let through without
    // testing anything.
    if (last <= open + 1) return false;
    for (std::size_t i = open + 1; i < last; ++i) {
        if (!isHexDigit(chars[i])) return false;
    }
    return true;
}

std::optional<std::string> strongReferencePath(std::string_view parentPath, const AAFProperty& property) {
    if (property.form != AAFStoredForm::strongObjectReference) return std::nullopt;
    const std::string name = AAFProperties::decodeUTF16String(property.data);
    if (name.empty()) return std::nullopt;
    return childPath(parentPath, name);
}

std::string childPath(std::string_view parentPath, std::string_view name) {
    std::string path(parentPath);
    // The root path already ends in its slash, so adding another would give "//name".
    if (path != "/") path += '/';
    path += name;
    return path;
}

}  // namespace tovrin::aaf
