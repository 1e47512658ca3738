/*
 * Lets a codec test describe a payload once: builder calls put bytes in a writer and, beside them,
 * put the value those bytes must decode to in a map. The check helpers take tables of cases and
 * run them through the decode and encode functions of one codec family. One wants byte-exact round
 * trips, two want particular errors, and one feeds in cut and altered payloads. Builder calls must
 * follow the payload's field order, because the bytes land in the writer as each call runs.
 */
#pragma once

// Fixtures for the timeline codecs: a builder that writes a payload in either
// byte order and, beside it, the property map that payload must decode to.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::avb::test {

// Writes fields into one shared writer and records the keys they decode to.
// `row()` starts a map of its own on the same bytes, for list rows.
class Fixture {
public:
    explicit Fixture(AVBByteOrder order) : w_(std::make_shared<AVBWriter>(order)) {}

    AVBByteOrder order() const { return w_->byteOrder(); }
    // The row writes at the writer's current end and starts with an empty map. Create and fill it
    // at the moment its bytes are due; handing it to `list()` later adds only its map.
    Fixture row() const { return Fixture(w_); }
    const AVBPropertyMap& map() const { return map_; }
    AVBBytes bytes() const { return w_->data(); }
    AVBWriter& writer() { return *w_; }

    // Bytes with no key: tags, counts, versions.
    Fixture& raw(std::initializer_list<std::uint8_t> bytes) {
        for (auto b : bytes) w_->writeUInt8(b);
        return *this;
    }
    Fixture& level(std::uint8_t version) { return raw({0x02, version}); }
    Fixture& end() { return raw({0x03}); }
    Fixture& ext(std::uint8_t id, std::uint8_t type) { return raw({0x01, id, type}); }
    Fixture& count16(std::uint16_t n) {
        w_->writeUInt16(n);
        return *this;
    }
    Fixture& count32(std::uint32_t n) {
        w_->writeUInt32(n);
        return *this;
    }

    Fixture& i32(std::string_view key, std::int32_t v) {
        w_->writeInt32(v);
        return set(key, AVBValue::int_(v));
    }
    Fixture& i16(std::string_view key, std::int16_t v) {
        w_->writeInt16(v);
        return set(key, AVBValue::int_(v));
    }
    Fixture& u16(std::string_view key, std::uint16_t v) {
        w_->writeUInt16(v);
        return set(key, AVBValue::int_(v));
    }
    Fixture& byte(std::string_view key, std::uint8_t v) {
        w_->writeUInt8(v);
        return set(key, AVBValue::int_(v));
    }
    Fixture& signedByte(std::string_view key, std::int8_t v) {
        // The cast keeps the bit pattern: -1 is written as FF while the map expects -1.
        w_->writeUInt8(static_cast<std::uint8_t>(v));
        return set(key, AVBValue::int_(v));
    }
    Fixture& boolean(std::string_view key, bool v) {
        w_->writeBool(v);
        return set(key, AVBValue::bool_(v));
    }
    Fixture& ref(std::string_view key, std::uint32_t v) {
        w_->writeUInt32(v);
        return set(key, AVBValue::ref(v));
    }
    Fixture& u32(std::string_view key, std::uint32_t v) {
        w_->writeUInt32(v);
        return set(key, AVBValue::uint(v));
    }
    Fixture& u64(std::string_view key, std::uint64_t v) {
        w_->writeUInt64(v);
        return set(key, AVBValue::uint(v));
    }
    Fixture& float64(std::string_view key, double v) {
        w_->writeDouble(v);
        return set(key, AVBValue::double_(v));
    }
    // Writes no length, so a format that counts these bytes needs a `count32` first.
    Fixture& data(std::string_view key, const std::vector<std::uint8_t>& bytes) {
        w_->writeData(bytes);
        return set(key, AVBValue::data(AVBData(bytes)));
    }
    // A counted MacRoman string; the empty text is written as the null count.
    Fixture& string(std::string_view key, std::string_view text) {
        if (text.empty()) {
            w_->writeUInt16(0xFFFF);
            return set(key, AVBValue::string("", AVBStringForm::null));
        }
        w_->writeString(text, AVBStringForm::macRoman);
        return set(key, AVBValue::string(std::string(text), AVBStringForm::macRoman));
    }
    Fixture& rate(std::int32_t mantissa, std::int16_t exponent);
    // A MobID item, kept as "mob_id" and "mob_id_data".
    Fixture& mobID(std::uint8_t seed = 0x11);
    // Writes nothing: the rows wrote their bytes when they were filled, so this only gathers their
    // maps, which must come in that same order. The count is the caller's job too, with `count16`
    // or `count32` ahead of the first row, or neither for a list of fixed length.
    Fixture& list(std::string_view key, const std::vector<Fixture>& rows) {
        std::vector<AVBPropertyMap> maps;
        for (const auto& r : rows) maps.push_back(r.map());
        return set(key, AVBValue::list(std::move(maps)));
    }
    // Unlike `list()`, writes its own 32-bit count: {7, 9} becomes the words 2, 7, 9.
    Fixture& refs(std::string_view key, const std::vector<std::uint32_t>& indices) {
        w_->writeUInt32(static_cast<std::uint32_t>(indices.size()));
        for (auto i : indices) w_->writeUInt32(i);
        return set(key, AVBValue::refs(indices));
    }
    // The keyed methods all end here. Called directly, it adds an expected value for bytes written
    // some other way, such as through `raw()` or `writer()`.
    Fixture& set(std::string_view key, AVBValue value) {
        map_.set(AVBKey::copy(key), std::move(value));
        return *this;
    }

private:
    explicit Fixture(std::shared_ptr<AVBWriter> w) : w_(std::move(w)) {}

    // Shared by a fixture, its rows and their copies, so all of them append to one byte stream,
    // and `bytes()` on a row returns the whole payload. The map below belongs to each object
    // alone.
    std::shared_ptr<AVBWriter> w_;
    AVBPropertyMap map_;
};

// The item is 49 bytes long: 17 for the first tag, count and label, 8 for the four tagged bytes, 5
// for the 32-bit word, 6 for the two 16-bit words and 13 for the closing tag, count and bytes.
// Counts and words follow the byte order; bytes written singly are the same in both.
inline std::vector<std::uint8_t> mobIDItemBytes(AVBByteOrder order, std::uint8_t seed) {
    AVBWriter w(order);
    w.writeUInt8(0x41);
    w.writeUInt32(12);
    const std::uint8_t label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
    for (auto b : label) w.writeUInt8(b);
    for (std::uint8_t n : {std::uint8_t{0x13}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) {
        w.writeUInt8(0x44);
        w.writeUInt8(n);
    }
    w.writeUInt8(0x48);
    // Only this word depends on the seed: 0x44 makes it 0x44556644.
    w.writeUInt32(0x44556600u + seed);
    w.writeUInt8(0x46);
    w.writeUInt16(0x2233);
    w.writeUInt8(0x46);
    w.writeUInt16(0x0011);
    w.writeUInt8(0x41);
    w.writeUInt32(8);
    for (std::uint8_t b : {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80}) w.writeUInt8(b);
    return w.take();
}

// Two fields in the payload become three keys: the parts as stored and their product. Mantissa
// 48000 with exponent 0 gives 48000 × 10^0 = 48000.0 under "edit_rate".
inline Fixture& Fixture::rate(std::int32_t mantissa, std::int16_t exponent) {
    w_->writeInt32(mantissa);
    w_->writeInt16(exponent);
    set("edit_rate_mantissa", AVBValue::int_(mantissa));
    set("edit_rate_exp10", AVBValue::int_(exponent));
    return set("edit_rate", AVBValue::double_(std::pow(10.0, exponent) * static_cast<double>(mantissa)));
}

// The expected text comes from reading the same bytes back, so no text form is spelled out here.
// The reader must use the fixture's order, or it would misread the item's counts and words.
inline Fixture& Fixture::mobID(std::uint8_t seed) {
    const auto bytes = mobIDItemBytes(order(), seed);
    w_->writeData(bytes);
    AVBReader r(std::span<const std::uint8_t>(bytes), order());
    set("mob_id", AVBValue::string(r.readMobID(), AVBStringForm::macRoman));
    return set("mob_id_data", AVBValue::data(AVBData(bytes)));
}

// One class's canonical payload, written by `build` in the given order.
struct CodecCase {
    std::string name;
    std::string classId;
    // Run on a new fixture for each byte order, so it must write through that fixture and keep no
    // state between runs.
    std::function<void(Fixture&)> build;
};

// The canonical cases of each timeline family, in their test files.
const std::vector<CodecCase>& componentCodecCases();
const std::vector<CodecCase>& trackGroupCodecCases();
const std::vector<CodecCase>& effectParameterCodecCases();
const std::vector<CodecCase>& positionCodecCases();

using FamilyDecode = AVBPropertyMap (*)(std::string_view, const AVBData&, AVBByteOrder);
using FamilyEncode = AVBBytes (*)(std::string_view, const AVBPropertyMap&, AVBByteOrder);

// Returns the caught error, or nullopt when `f` returns normally. An exception of another type is
// not caught here and goes on to the caller.
template <typename F>
std::optional<AVBError> errorOf(F&& f) {
    try {
        f();
    } catch (const AVBError& e) {
        return e;
    }
    return std::nullopt;
}

inline std::string describe(const AVBPropertyMap& map) {
    std::string out;
    for (const auto& [key, value] : map) out += std::string(key.view()) + "=" + value.displayText() + "; ";
    return out;
}

// Each case decodes to its map and encodes back to its bytes, in both orders.
inline void expectRoundTrips(const std::vector<CodecCase>& cases, FamilyDecode decode, FamilyEncode encode) {
    for (const auto& c : cases) {
        for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            SCOPED_TRACE(c.name + " (" + orderName(order) + ")");
            Fixture f(order);
            c.build(f);
            const AVBBytes bytes = f.bytes();
            AVBPropertyMap decoded;
            // ASSERT leaves the whole helper, so a throw here also ends the run for the remaining
            // cases, while a failed EXPECT lets them go on.
            ASSERT_NO_THROW(decoded = decode(c.classId, AVBData(bytes), order)) << toHex(bytes);
            EXPECT_EQ(decoded, f.map()) << "decoded:  " << describe(decoded) << "\nexpected: " << describe(f.map());
            AVBBytes encoded;
            ASSERT_NO_THROW(encoded = encode(c.classId, decoded, order));
            EXPECT_EQ(toHex(encoded), toHex(bytes));
        }
    }
}

// A payload that must fail to decode with `message`, in both byte orders.
struct DecodeErrorCase {
    std::string name;
    std::string classId;
    std::function<void(Fixture&)> build;
    std::string message;
};

inline void expectDecodeErrors(const std::vector<DecodeErrorCase>& cases, FamilyDecode decode) {
    for (const auto& c : cases) {
        for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            SCOPED_TRACE(c.name + " (" + orderName(order) + ")");
            Fixture f(order);
            c.build(f);
            // Only the bytes count here. The map gathered by the fixture is not looked at, so a
            // case may use any key names.
            auto error = errorOf([&] { decode(c.classId, AVBData(f.bytes()), order); });
            ASSERT_TRUE(error) << "decoded without error";
            EXPECT_STREQ(error->what(), c.message.c_str());
        }
    }
}

// A map that the encoder must refuse by the range rule, with a message that
// names the field.
struct EncodeRefusal {
    std::string name;
    std::string classId;
    // Receives an empty map, so fields it does not set are absent when the encoder runs.
    std::function<void(AVBPropertyMap&)> edit;
    std::string messagePart;
};

inline void expectEncodeRefusals(const std::vector<EncodeRefusal>& cases, FamilyEncode encode) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVBPropertyMap map;
        c.edit(map);
        auto error = errorOf([&] { encode(c.classId, map, AVBByteOrder::big); });
        ASSERT_TRUE(error) << "encoded without error";
        EXPECT_EQ(error->errorCase(), AVBError::Case::invalidPropertyValue);
        EXPECT_NE(std::string(error->what()).find(c.messagePart), std::string::npos) << error->what();
        EXPECT_NE(std::string(error->what()).find(c.classId), std::string::npos) << error->what();
    }
}

// Every strict prefix and a spread of single-byte changes of each case either
// decodes or fails with the toolkit's error; whatever decodes re-encodes
// (or is refused) and what it re-encodes to decodes again.
inline void expectHostileInputSafe(const std::vector<CodecCase>& cases, FamilyDecode decode, FamilyEncode encode) {
    // Follows one input through decode, encode and decode. An AVBError from either of the first
    // two steps is an accepted outcome and ends the probe; another type of exception escapes and
    // fails the test. The last decode may not throw at all, since its input came from the encoder,
    // but its result is not compared with the first map.
    auto probe = [&](const std::string& classId, const AVBBytes& bytes, AVBByteOrder order) {
        std::optional<AVBPropertyMap> map;
        try {
            map = decode(classId, AVBData(bytes), order);
        } catch (const AVBError&) {
            return;
        }
        AVBBytes again;
        try {
            again = encode(classId, *map, order);
        } catch (const AVBError&) {
            return;
        }
        EXPECT_NO_THROW(decode(classId, AVBData(again), order)) << toHex(bytes);
    };
    for (const auto& c : cases) {
        for (auto order : {AVBByteOrder::little, AVBByteOrder::big}) {
            SCOPED_TRACE(c.name + " (" + orderName(order) + ")");
            Fixture f(order);
            c.build(f);
            const AVBBytes bytes = f.bytes();
            for (std::size_t n = 0; n < bytes.size(); ++n) {
                SCOPED_TRACE("prefix " + std::to_string(n));
                const AVBBytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
                probe(c.classId, prefix, order);
            }
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // A byte of 0x02 is replaced by 0x01, 0x80 and 0xFD in turn. The complement always
                // differs from the original; the other two can equal it, and then the unchanged
                // payload is probed.
                for (std::uint8_t v : {std::uint8_t{0x01}, std::uint8_t{0x80}, static_cast<std::uint8_t>(~bytes[i])}) {
                    AVBBytes changed = bytes;
                    changed[i] = v;
                    probe(c.classId, changed, order);
                }
            }
        }
    }
}

}  // namespace tovrin::avb::test
