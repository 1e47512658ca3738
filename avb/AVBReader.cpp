/*
 * Decodes the format's compound values, such as identifiers, rectangles, dates and counted texts,
 * out of one byte buffer, moving pos_ forward as it goes. Bytes are consumed through take() or
 * readBytes(), which test the bounds before pos_ moves, and order_ decides how multi-byte fields
 * and stored identifiers are turned round. Raw results are views of the shared buffer when
 * shared() gives one and copies otherwise. The whole-MobID methods rest on one parser, so the text
 * and the raw form accept the same bytes. Text methods read a two-byte count first, then decode
 * that many bytes.
 */
#include "avb/AVBReader.hpp"

#include <cmath>
#include <cstring>

#include "avb/AVBError.hpp"
#include "platform/Hex.hpp"

namespace tovrin::avb {

namespace {

// UUID bytes stored in a little-endian file: the first three fields reversed.
constexpr std::array<std::size_t, 16> kLittleUUIDOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// In a little-endian file out[0] comes from stored[3] and out[4] from stored[5]; the last eight
// bytes keep their places in both orders.
std::array<std::uint8_t, 16> uuidFromStored(const std::uint8_t* stored, AVBByteOrder order) {
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 16; ++i)
        out[i] = order == AVBByteOrder::little ? stored[kLittleUUIDOrder[i]] : stored[i];
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string fourCCText(const std::array<std::uint8_t, 4>& bytes) {
    for (auto b : bytes)
        if (b >= 0x80) return "????";
    return std::string(reinterpret_cast<const char*>(bytes.data()), 4);
}

std::string uuidText(std::span<const std::uint8_t, 16> b) {
    std::string text;
    text.reserve(36);
    platform::appendHex(text, b.first<4>());
    text += '-';
    platform::appendHex(text, b.subspan<4, 2>());
    text += '-';
    platform::appendHex(text, b.subspan<6, 2>());
    text += '-';
    platform::appendHex(text, b.subspan<8, 2>());
    text += '-';
    platform::appendHex(text, b.subspan<10, 6>());
    return text;
}

std::optional<std::array<std::uint8_t, 16>> parseUUIDText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::size_t byte = 0;
    // Each group has an even number of digits, so a pair never straddles a dash; the last pair
    // starts at 34, which keeps text[i + 1] inside the 36 characters, and success writes exactly
    // 16 bytes.
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

AVBReader::AVBReader(std::span<const std::uint8_t> data, AVBByteOrder order, std::int64_t position)
    : bytes_(data), order_(order) {
    seek(position);
}

// Members are initialised in declaration order, so bytes_ is taken from data before the move into
// kept_.
AVBReader::AVBReader(AVBData&& data, AVBByteOrder order, std::int64_t position)
    : bytes_(data.bytes()), kept_(std::move(data)), order_(order) {
    seek(position);
}

void AVBReader::seek(std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes_.size()) throw AVBError::truncated();
    pos_ = static_cast<std::size_t>(offset);
}

void AVBReader::skip(std::int64_t count) {
    const std::int64_t here = position();
    // Adding one before negating keeps the smallest 64-bit count from overflowing. From position
    // 4, a count of -4 tests 3 >= 4 and passes, while -5 tests 4 >= 4 and throws.
    if (count < 0 ? -(count + 1) >= here : count > remaining()) throw AVBError::truncated();
    pos_ = static_cast<std::size_t>(here + count);
}

void AVBReader::requireElements(std::uint64_t count, std::uint64_t minBytesEach) const {
    const auto left = static_cast<std::uint64_t>(remaining());
    if (minBytesEach == 0) return;
    // Dividing avoids the overflow that count * minBytesEach could have: with 10 bytes left and 4
    // each, 2 elements pass and 3 throw.
    if (count > left / minBytesEach) throw AVBError::truncated();
}

void AVBReader::failTruncated() {
    throw AVBError::truncated();
}

void AVBReader::failTag(std::uint8_t got, std::uint8_t expected) {
    throw AVBError::unexpectedTag(got, expected);
}

std::uint8_t AVBReader::peekUInt8() const {
    if (atEnd()) throw AVBError::truncated();
    return bytes_[pos_];
}

double AVBReader::readDouble() {
    const std::uint64_t bits = readOrdered<8>(order_);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::pair<std::uint32_t, std::uint16_t> AVBReader::readExp10Parts() {
    // Checked for both fields at once, so that with 4 or 5 bytes left the mantissa is not consumed
    // before the throw.
    if (remaining() < 6) throw AVBError::truncated();
    const std::uint32_t mantissa = readUInt32();
    return {mantissa, readUInt16()};
}

double AVBReader::readExp10() {
    auto [mantissa, exponent] = readExp10Parts();
    // Both parts are signed here: mantissa 25 with exponent 0xFFFE, which is -2, gives 0.25.
    return std::pow(10.0, static_cast<double>(static_cast<std::int16_t>(exponent))) *
           static_cast<double>(static_cast<std::int32_t>(mantissa));
}

std::span<const std::uint8_t> AVBReader::readBytes(std::int64_t count) {
    if (count < 0) throw AVBError::truncated();
    if (static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(remaining())) throw AVBError::truncated();
    return {take(static_cast<std::size_t>(count)), static_cast<std::size_t>(count)};
}

AVBData AVBReader::sharedSlice(const AVBData& shared, std::size_t start, std::size_t count) const {
    if (base_ == 0 || !shared.owner()) return shared.slice(start, count);
    // As the range's own slice would slice it: an empty view lies at the
    // slice's start, not at `start`.
    if (count == 0) return AVBData(shared.owner(), shared.offset() + base_, 0);
    // start counts from the range, so the range's own offset must be added: base_ 100 and start 8
    // slice at 108.
    return shared.slice(base_ + start, count);
}

AVBData AVBReader::readData(std::int64_t count) {
    const std::size_t start = pos_;
    auto span = readBytes(count);
    if (const AVBData* shared = this->shared()) return sharedSlice(*shared, start, span.size());
    return AVBData::copyOf(span);
}

std::array<std::uint8_t, 4> AVBReader::readFourCCBytes() {
    return classCodeBytesAt(take(4), order_);
}

std::string AVBReader::readFourCC() {
    return fourCCText(readFourCCBytes());
}

std::string AVBReader::readUUID() {
    auto uuid = uuidFromStored(take(16), order_);
    return uuidText(uuid);
}

platform::TimePoint AVBReader::readDate() {
    return platform::TimePoint(std::chrono::seconds(readUInt32()));
}

AVBPropertyMap AVBReader::readRect() {
    // Two leading bytes and four 16-bit sides make 10; testing them together leaves pos_ unmoved
    // when the rectangle is cut short.
    if (remaining() < 10) throw AVBError::truncated();
    readUInt16();
    AVBFields map;
    // Separate declarators are evaluated left to right, so this line fixes the stored order: top,
    // left, bottom, right.
    const std::int32_t top = readInt16(), left = readInt16(), bottom = readInt16(), right = readInt16();
    map.set("bottom", AVBValue::int_(bottom));
    map.set("left", AVBValue::int_(left));
    map.set("right", AVBValue::int_(right));
    map.set("top", AVBValue::int_(top));
    return map.take();
}

AVBPropertyMap AVBReader::readRGB() {
    if (remaining() < 8) throw AVBError::truncated();
    readUInt16();
    const std::int32_t r = readUInt16(), g = readUInt16(), b = readUInt16();
    AVBFields map;
    map.set("b", AVBValue::int_(b));
    map.set("g", AVBValue::int_(g));
    map.set("r", AVBValue::int_(r));
    return map.take();
}

namespace {

// The stored bytes of a MobID's material number, read and checked.
std::array<std::uint8_t, 16> readMaterialStored(AVBReader& r) {
    // Gathers the 16 bytes as stored, with tags and length left out; making text from them needs
    // uuidFromStored afterwards.
    std::array<std::uint8_t, 16> stored{};
    r.expectTag(0x48);
    std::memcpy(stored.data(), r.readBytes(4).data(), 4);
    r.expectTag(0x46);
    std::memcpy(stored.data() + 4, r.readBytes(2).data(), 2);
    r.expectTag(0x46);
    std::memcpy(stored.data() + 6, r.readBytes(2).data(), 2);
    r.expectTag(0x41);
    const std::uint32_t length = r.readUInt32();
    if (length != 8) throw AVBError::unexpectedTag(static_cast<std::uint8_t>(length & 0xFF), 8);
    std::memcpy(stored.data() + 8, r.readBytes(8).data(), 8);
    return stored;
}

// What a MobID item holds, read and checked; its text is made only by those
// that show it, since an item kept as bytes is read again to make it.
struct MobIDParts {
    // A view into the reader's buffer, so the parts must not outlive it.
    std::span<const std::uint8_t> label;
    std::uint8_t numbers[4];
    std::array<std::uint8_t, 16> material;
};

// Consumes 49 bytes on success: 17 for the label with its tag and length, 8 for four tagged
// numbers and 24 for the material.
MobIDParts readMobIDParts(AVBReader& r) {
    MobIDParts parts;
    r.expectTag(0x41);
    if (r.readUInt32() != 12) throw AVBError::truncated();
    parts.label = r.readBytes(12);
    for (auto& n : parts.numbers) {
        r.expectTag(0x44);
        n = r.readUInt8();
    }
    parts.material = readMaterialStored(r);
    return parts;
}

}  // namespace

std::string AVBReader::readMobIDMaterial() {
    return uuidText(uuidFromStored(readMaterialStored(*this).data(), order_));
}

std::string AVBReader::readMobID() {
    const MobIDParts parts = readMobIDParts(*this);
    std::string text = "smpte:";
    platform::appendHex(text, parts.label);
    text += " len:" + std::to_string(parts.numbers[0]) + " inst:" + std::to_string(parts.numbers[1]) + "." +
            std::to_string(parts.numbers[2]) + "." + std::to_string(parts.numbers[3]);
    text += " material:" + uuidText(uuidFromStored(parts.material.data(), order_));
    return text;
}

AVBData AVBReader::readMobIDData() {
    const std::size_t start = pos_;
    // Parsed only to check the tags and lengths and to find the end; the parts are dropped and the
    // bytes are returned as stored, in the file's byte order.
    readMobIDParts(*this);
    const std::size_t count = pos_ - start;
    if (const AVBData* shared = this->shared()) return sharedSlice(*shared, start, count);
    return AVBData::copyOf(bytes_.subspan(start, count));
}

std::string AVBReader::readString(AVBTextEncoding encoding) {
    const std::uint16_t count = readUInt16();
    // Both counts mean that no text bytes follow, so the longest text is 65534 bytes.
    if (count == 0 || count == 0xFFFF) return {};
    auto stored = readBytes(count);
    if (encoding == AVBTextEncoding::utf8) return decodeUTF8String(stored);
    return AVBStringForms::decode(stored, false).text;
}

std::span<const std::uint8_t> AVBReader::readCountedBytes(std::uint16_t count) {
    if (count > remaining()) {
        // Steps back over the count the caller has just read, so the error leaves pos_ at the
        // count. Calling this after anything but that two-byte read would rewind to the wrong
        // place.
        pos_ -= 2;
        throw AVBError::truncated();
    }
    return readBytes(count);
}

AVBDecodedString AVBReader::readStringWithForm(bool allowInverted) {
    const std::uint16_t count = readUInt16();
    if (count == 0 || count == 0xFFFF) return {{}, AVBStringForm::null};
    return AVBStringForms::decode(readCountedBytes(count), allowInverted);
}

AVBValue AVBReader::readStoredText(std::uint16_t count, bool allowInverted) {
    return storedTextValue(readCountedBytes(count), allowInverted);
}

AVBValue AVBReader::storedTextValue(std::span<const std::uint8_t> stored, bool allowInverted) {
    // plainText is tried first and its bytes are copied into the value's own string; only when it
    // gives nothing does decode run, and only there does allowInverted matter.
    if (const auto plain = AVBStringForms::plainText(stored))
        return AVBValue::string(std::string(reinterpret_cast<const char*>(plain->text.data()), plain->text.size()),
                                plain->form);
    auto decoded = AVBStringForms::decode(stored, allowInverted);
    return AVBValue::string(std::move(decoded.text), decoded.form);
}

AVBValue AVBReader::readUTF8TextValue() {
    const std::uint16_t count = readUInt16();
    // Zero and 0xFFFF get different empty marks, so the value still tells which count was stored.
    if (count == 0) return AVBValue::storedEmptyString(AVBStringForm::utf8Prefixed, AVBEmptyText::zeroCount);
    if (count == 0xFFFF) return AVBValue::storedEmptyString(AVBStringForm::utf8Prefixed, AVBEmptyText::nullCount);
    return AVBValue::string(decodeUTF8String(readCountedBytes(count)), AVBStringForm::utf8Prefixed);
}

}  // namespace tovrin::avb
