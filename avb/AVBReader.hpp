#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBStringForm.hpp"
#include "avb/AVBValue.hpp"
#include "platform/DateText.hpp"

namespace tovrin::avb {

// A cursor over one buffer that reads the format's primitives in the file's
// byte order. Every read that needs more bytes than remain throws
// AVBError::truncated and leaves the position where it was.
class AVBReader {
public:
    AVBReader(std::span<const std::uint8_t> data, AVBByteOrder order, std::int64_t position = 0);
    // Over a shared buffer: readData then gives views of it instead of copies.
    // The reader borrows `data` (a decoder reads every object through one, so
    // holding a count of the buffer would cost two atomic updates an object)
    // and must not outlive it; a temporary is kept by the reader instead.
    // Made for every object read, so defined here.
    AVBReader(const AVBData& data, AVBByteOrder order, std::int64_t position = 0)
        : bytes_(data.bytes()), borrowed_(&data), order_(order) {
        if (position != 0) seek(position);
    }
    // Over bytes [offset, offset + size) of a shared buffer, as if they were
    // all of it: positions count from `offset`, and readData gives views of
    // the buffer, each the view a reader over that range's own slice would
    // give. So a document reads its objects without a slice (and a count of
    // its buffer) made for each. The range must lie inside `data`.
    AVBReader(const AVBData& data, std::size_t offset, std::size_t size, AVBByteOrder order) noexcept
        : bytes_(data.bytes().subspan(offset, size)), borrowed_(&data), base_(offset), order_(order) {}
    AVBReader(AVBData&& data, AVBByteOrder order, std::int64_t position = 0);
    // A reader views its bytes; it must not outlive them.
    AVBReader(std::vector<std::uint8_t>&&, AVBByteOrder, std::int64_t = 0) = delete;

    AVBByteOrder byteOrder() const noexcept { return order_; }
    std::int64_t position() const noexcept { return static_cast<std::int64_t>(pos_); }
    std::int64_t remaining() const noexcept { return static_cast<std::int64_t>(bytes_.size() - pos_); }
    bool atEnd() const noexcept { return pos_ == bytes_.size(); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

    void seek(std::int64_t offset);
    void skip(std::int64_t count);

    // Throws truncated unless `count` elements of at least `minBytesEach` bytes
    // can still follow. Call it before reserving room for a count read from a
    // file, so a hostile count never allocates more than the input could fill.
    void requireElements(std::uint64_t count, std::uint64_t minBytesEach) const;

    // The next `count` bytes when that many remain, the position moved past
    // them; null, with nothing read, otherwise. See readFixed.
    const std::uint8_t* takeRun(std::size_t count) noexcept {
        if (count > bytes_.size() - pos_) return nullptr;
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += count;
        return p;
    }
    // The next `count` bytes when that many remain, null otherwise; nothing is read.
    const std::uint8_t* peekRun(std::size_t count) const noexcept {
        return count > bytes_.size() - pos_ ? nullptr : bytes_.data() + pos_;
    }

    std::uint8_t peekUInt8() const;
    void expectTag(std::uint8_t expected) {
        const std::uint8_t got = readUInt8();
        if (got != expected) [[unlikely]]
            failTag(got, expected);
    }
    // The id of the extension block that starts here (0x01, then the id);
    // none when the next byte is not 0x01. Read for every level of every
    // object, so defined here.
    std::optional<std::uint8_t> readExtensionTag() {
        if (atEnd() || bytes_[pos_] != 0x01) return std::nullopt;
        if (remaining() < 2) [[unlikely]] {
            ++pos_;  // the marker is consumed before the missing id is noticed
            failTruncated();
        }
        pos_ += 2;
        return bytes_[pos_ - 1];
    }

    // The fixed-width reads are the inner loop of every decoder: defined here
    // so that each is a bounds check and a load where it is called.
    std::uint8_t readUInt8() { return *take(1); }
    bool readBool() { return readUInt8() == 1; }
    std::uint16_t readUInt16() { return static_cast<std::uint16_t>(readOrdered<2>(order_)); }
    std::int16_t readInt16() { return static_cast<std::int16_t>(readUInt16()); }
    std::uint32_t readUInt32() { return static_cast<std::uint32_t>(readOrdered<4>(order_)); }
    std::int32_t readInt32() { return static_cast<std::int32_t>(readUInt32()); }
    std::uint32_t readUInt32LE() { return static_cast<std::uint32_t>(readOrdered<4>(AVBByteOrder::little)); }
    std::uint32_t readUInt32BE() { return static_cast<std::uint32_t>(readOrdered<4>(AVBByteOrder::big)); }
    std::int64_t readInt64() { return static_cast<std::int64_t>(readOrdered<8>(order_)); }
    std::uint64_t readUInt64() { return readOrdered<8>(order_); }
    double readDouble();
    double readExp10();
    std::pair<std::uint32_t, std::uint16_t> readExp10Parts();

    // Exactly `count` bytes; a negative count is truncated. The span views the
    // reader's buffer; readData views the shared buffer when there is one.
    std::span<const std::uint8_t> readBytes(std::int64_t count);
    AVBData readData(std::int64_t count);

    std::string readFourCC();
    // The four class-code bytes in text order (unreversed in a little-endian file).
    std::array<std::uint8_t, 4> readFourCCBytes();
    std::string readUUID();
    platform::TimePoint readDate();
    AVBPropertyMap readRect();
    AVBPropertyMap readRGB();

    std::string readMobID();
    std::string readMobIDMaterial();
    AVBData readMobIDData();

    std::string readString(AVBTextEncoding encoding);
    std::string readStringInEncoding(AVBTextEncoding encoding) { return readString(encoding); }
    AVBDecodedString readStringWithForm(bool allowInverted);
    // A counted text as a value; an empty one keeps how it was stored. Most
    // texts of a bin are empty: those are made here, without a call.
    AVBValue readStringValue(bool allowInverted) {
        const std::uint16_t count = readUInt16();
        if (isEmptyTextCount(count)) return emptyTextValue(count);
        return readStoredText(count, allowInverted);
    }
    // A text count of 0 or 0xFFFF (the same bytes in either order) stores no
    // text; its value keeps which of the two it was.
    static constexpr bool isEmptyTextCount(std::uint16_t count) noexcept { return count == 0 || count == 0xFFFF; }
    static AVBValue emptyTextValue(std::uint16_t count) noexcept {
        return AVBValue::storedEmptyString(AVBStringForm::null,
                                           count == 0 ? AVBEmptyText::zeroCount : AVBEmptyText::normal);
    }
    // Counted UTF-8 text (form utf8Prefixed); an empty one keeps how it was stored.
    AVBValue readUTF8TextValue();
    // The value of a text's stored bytes (its count, neither 0 nor 0xFFFF,
    // already read): what readStringValue gives for them, for a decoder that
    // has checked a whole object's bytes are there before reading any.
    static AVBValue storedTextValue(std::span<const std::uint8_t> stored, bool allowInverted);

private:
    template <typename, bool>
    friend class AVBRunOf;
    const std::uint8_t* take(std::size_t count) {
        if (count > bytes_.size() - pos_) [[unlikely]]
            failTruncated();
        const std::uint8_t* p = bytes_.data() + pos_;
        pos_ += count;
        return p;
    }
    template <std::size_t Width>
    std::uint64_t readOrdered(AVBByteOrder order) {
        using Word = std::conditional_t<
            Width == 1, std::uint8_t,
            std::conditional_t<Width == 2, std::uint16_t, std::conditional_t<Width == 4, std::uint32_t, std::uint64_t>>>;
        static_assert(Width == sizeof(Word));
        return loadOrdered<Word>(take(Width), order);
    }
    // The `count` bytes of a text whose two-byte count was just read; a count
    // beyond the end is reported at the count.
    std::span<const std::uint8_t> readCountedBytes(std::uint16_t count);
    // The `count` bytes of a text whose count was just read, as a value.
    AVBValue readStoredText(std::uint16_t count, bool allowInverted);
    [[noreturn]] static void failTruncated();
    [[noreturn]] static void failTag(std::uint8_t got, std::uint8_t expected);

    const AVBData* shared() const noexcept { return borrowed_ ? borrowed_ : kept_ ? &*kept_ : nullptr; }
    // The shared buffer's view of `count` bytes at `start`.
    AVBData sharedSlice(const AVBData& shared, std::size_t start, std::size_t count) const;

    std::span<const std::uint8_t> bytes_;
    const AVBData* borrowed_ = nullptr;
    // Where bytes_ starts in the borrowed buffer (0 unless read over a range).
    std::size_t base_ = 0;
    std::optional<AVBData> kept_;
    AVBByteOrder order_;
    std::size_t pos_ = 0;
};

// Where a run of fixed-size fields takes its byte order from: held with the
// run, as the reader's, or known when compiling, which makes each field a
// plain load without a test of the order.
struct AVBHeldOrder {
    AVBByteOrder order;
    AVBByteOrder operator()() const noexcept { return order; }
};
template <AVBByteOrder Order>
struct AVBKnownOrder {
    constexpr AVBByteOrder operator()() const noexcept { return Order; }
};

// The fixed-width reads of AVBReader over bytes already known to be there, so
// without a bounds check each: a decoder reads a run of fixed-size fields
// through one (see readFixed) and each field is then a load where it is used.
// A run whose tag bytes were all compared when it was measured (TagsChecked)
// steps over each tag instead of testing it again.
template <typename OrderOf, bool TagsChecked = false>
class AVBRunOf {
public:
    AVBRunOf(const std::uint8_t* at, OrderOf order) noexcept : p_(at), order_(order) {}

    AVBByteOrder byteOrder() const noexcept { return order_(); }
    void expectTag([[maybe_unused]] std::uint8_t expected) {
        const std::uint8_t got = readUInt8();
        if constexpr (!TagsChecked) {
            if (got != expected) [[unlikely]]
                AVBReader::failTag(got, expected);
        }
    }
    std::uint8_t readUInt8() noexcept { return *p_++; }
    bool readBool() noexcept { return readUInt8() == 1; }
    std::uint16_t readUInt16() noexcept { return read<std::uint16_t>(); }
    std::int16_t readInt16() noexcept { return static_cast<std::int16_t>(readUInt16()); }
    std::uint32_t readUInt32() noexcept { return read<std::uint32_t>(); }
    std::int32_t readInt32() noexcept { return static_cast<std::int32_t>(readUInt32()); }
    std::pair<std::uint32_t, std::uint16_t> readExp10Parts() noexcept {
        const std::uint32_t mantissa = readUInt32();
        return {mantissa, readUInt16()};
    }
    // The bytes the run is at, and a step past bytes read some other way
    // (a text's, whose value is made from them).
    const std::uint8_t* here() const noexcept { return p_; }
    void skip(std::size_t count) noexcept { p_ += count; }

private:
    template <typename Word>
    Word read() noexcept {
        const Word v = loadOrdered<Word>(p_, order_());
        p_ += sizeof(Word);
        return v;
    }
    const std::uint8_t* p_;
    [[no_unique_address]] OrderOf order_;
};

// A run in the reader's byte order.
class AVBFixedRun : public AVBRunOf<AVBHeldOrder> {
public:
    AVBFixedRun(const std::uint8_t* at, AVBByteOrder order) noexcept : AVBRunOf(at, AVBHeldOrder{order}) {}
};

// A run whose byte order is known when compiling: the runs read for nearly
// every object take it (see readRunInOrder).
template <AVBByteOrder Order>
class AVBOrderedRun : public AVBRunOf<AVBKnownOrder<Order>> {
public:
    explicit AVBOrderedRun(const std::uint8_t* at) noexcept : AVBRunOf<AVBKnownOrder<Order>>(at, {}) {}
};

// Runs `read` (a generic callable) over the fixed-size bytes at `at` as a
// Run (AVBOrderedRun or AVBCheckedRun) of `order`: one test of the order for
// the whole run.
template <template <AVBByteOrder> class Run, typename Read>
inline void readRunAs(const std::uint8_t* at, AVBByteOrder order, Read&& read) {
    if (order == AVBByteOrder::little) {
        Run<AVBByteOrder::little> run(at);
        read(run);
    } else {
        Run<AVBByteOrder::big> run(at);
        read(run);
    }
}

template <typename Read>
inline void readRunInOrder(const std::uint8_t* at, AVBByteOrder order, Read&& read) {
    readRunAs<AVBOrderedRun>(at, order, read);
}

// An AVBOrderedRun whose every tag byte the decoder compared before taking
// it, along with its bounds (the whole-object reads of the common classes
// do): each tag is stepped over. A tag read through one that was not
// compared first would go unchecked.
template <AVBByteOrder Order>
class AVBCheckedRun : public AVBRunOf<AVBKnownOrder<Order>, true> {
public:
    explicit AVBCheckedRun(const std::uint8_t* at) noexcept : AVBRunOf<AVBKnownOrder<Order>, true>(at, {}) {}
};

// readRunInOrder over a run whose tags are known to be right (see AVBCheckedRun).
template <typename Read>
inline void readCheckedRunInOrder(const std::uint8_t* at, AVBByteOrder order, Read&& read) {
    readRunAs<AVBCheckedRun>(at, order, read);
}

// Runs `read` (a generic callable taking AVBReader& or AVBFixedRun&) over the
// next `count` bytes, which it must read exactly: as a fixed run when they are
// all there, otherwise over the reader itself, whose checked reads then fail
// at the first field that does not fit, as reading field by field does. The
// results, the errors and their order are the same either way.
template <typename Read>
inline void readFixed(AVBReader& reader, std::size_t count, Read&& read) {
    if (const std::uint8_t* at = reader.takeRun(count)) {
        AVBFixedRun run(at, reader.byteOrder());
        read(run);
    } else {
        read(reader);
    }
}

// readFixed with the run in a byte order known when compiling (see
// readRunInOrder): for the runs of nearly every object, whose fields then
// each load without a test of the order, at the cost of a second copy of
// `read`.
template <typename Read>
[[gnu::always_inline]] inline void readFixedInOrder(AVBReader& reader, std::size_t count, Read&& read) {
    if (const std::uint8_t* at = reader.takeRun(count)) {
        readRunInOrder(at, reader.byteOrder(), read);
    } else {
        read(reader);
    }
}

// The text of a four-character code: ASCII, or "????" when a byte is 0x80 or above.
std::string fourCCText(const std::array<std::uint8_t, 4>& bytes);
// 16 UUID bytes in text order as the upper-case 8-4-4-4-12 text.
std::string uuidText(std::span<const std::uint8_t, 16> bytes);
// 32 hexadecimal digits (either case) grouped 8-4-4-4-12; none for any other text.
std::optional<std::array<std::uint8_t, 16>> parseUUIDText(std::string_view text);

}  // namespace tovrin::avb
