/*
 * Gives the tests their shared tools: printers for failure messages, conversion between hex text
 * and bytes, a catcher for thrown errors, ready-made decoded chunks and a writer of whole bin
 * files. The hex helpers and thrownError keep no state. BinBuilder gathers objects and header
 * settings in public fields, and build() writes the header from them first and then the objects in
 * the order they were added.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBChunk.hpp"
#include "avb/AVBData.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBValue.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::avb {

// GoogleTest finds PrintTo by the namespace of its argument, so both overloads have to stay in
// tovrin::avb and not in the test namespace.
inline void PrintTo(const AVBValue& value, std::ostream* os) {
    *os << "AVBValue(" << static_cast<int>(value.kind()) << ": " << value.displayText() << ")";
}
inline void PrintTo(const AVBError& error, std::ostream* os) {
    *os << error.diagnostic();
}

}  // namespace tovrin::avb

namespace tovrin::avb::test {

// "02 01 0a" → {0x02, 0x01, 0x0a}; spaces are ignored.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair until the second arrives; -1 means that none is waiting.
    // Other characters are skipped without touching it, so "0 2" still gives the one byte 0x02,
    // and a single digit left at the end gives no byte.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Separators go between bytes, not behind the last, so the text can be compared with a
        // literal such as "02 01 0A".
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline AVBData dataOf(std::string_view hexText) {
    return AVBData(hex(hexText));
}

// The AVBError that `f` throws; a test failure when it throws none.
template <typename F>
AVBError thrownError(F&& f) {
    // Other exception types are not caught here and reach the test runner.
    try {
        f();
    } catch (const AVBError& e) {
        return e;
    }
    // ADD_FAILURE records the failure without leaving the function, so some error still has to be
    // returned.
    ADD_FAILURE() << "no AVBError thrown";
    return AVBError::cancelled();
}

// A chunk that holds `properties` as already decoded.
inline AVBChunk decoded(std::uint32_t index, std::string classId, AVBPropertyMap properties) {
    AVBChunk chunk;
    chunk.index = index;
    chunk.classId = std::move(classId);
    chunk.properties = std::move(properties);
    // Marks the properties as the finished result, since this chunk is given no payload to decode.
    chunk.isDecoded = true;
    return chunk;
}

inline const char* orderName(AVBByteOrder order) {
    return order == AVBByteOrder::little ? "little" : "big";
}

// Writes a bin file around (class code, payload) objects: the header as this
// toolkit writes it, with knobs for a hostile object count or root.
struct BinBuilder {
    AVBByteOrder order = AVBByteOrder::little;
    std::string saveText = "2024/03/05 14:07:09";
    std::uint32_t rootIndex = 1;
    // When set, it replaces the real object count in the header, while build() still writes just
    // the objects that were added.
    std::optional<std::uint32_t> claimedObjects;
    std::uint32_t lastSaveSeconds = 1709647629;
    std::uint32_t lastSaveExtra = 7;
    std::string creator = "Media Composer 18.12.15";
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> objects;

    BinBuilder& add(std::string classId, std::vector<std::uint8_t> payload) {
        objects.emplace_back(std::move(classId), std::move(payload));
        return *this;
    }

    std::vector<std::uint8_t> header() const {
        AVBWriter w(order);
        const bool little = order == AVBByteOrder::little;
        // The two bytes are the number 6 as a 16-bit value in the file's byte order: 06 00 for
        // little, 00 06 for big.
        w.writeUInt8(little ? 6 : 0);
        w.writeUInt8(little ? 0 : 6);
        for (char c : std::string_view("Domain")) w.writeUInt8(static_cast<std::uint8_t>(c));
        w.writeFourCC("OBJD");
        w.writeCountedString("AObjDoc", AVBTextEncoding::macRoman);
        w.writeUInt8(4);
        w.writeCountedString(saveText, AVBTextEncoding::macRoman);
        w.writeUInt32(claimedObjects.value_or(static_cast<std::uint32_t>(objects.size())));
        w.writeUInt32(rootIndex);
        for (char c : std::string_view(little ? "IIII" : "MMMM")) w.writeUInt8(static_cast<std::uint8_t>(c));
        w.writeUInt32(lastSaveSeconds);
        w.writeUInt32(lastSaveExtra);
        w.writeFourCC("ATob");
        w.writeFourCC("ATve");
        w.writeUInt16(30);
        std::string padded = creator;
        // Brings the text to exactly 30 bytes, the length written before it: shorter names are
        // filled with spaces and longer ones cut.
        padded.resize(30, ' ');
        for (char c : padded) w.writeUInt8(static_cast<std::uint8_t>(c));
        for (int i = 0; i < 16; ++i) w.writeUInt8(0);
        return w.take();
    }

    std::vector<std::uint8_t> build() const {
        AVBWriter w(order);
        w.writeData(header());
        for (const auto& [code, payload] : objects) {
            w.writeFourCC(code);
            // The size counts the payload alone, without the eight bytes of code and size.
            w.writeUInt32(static_cast<std::uint32_t>(payload.size()));
            w.writeData(payload);
        }
        return w.take();
    }
};

}  // namespace tovrin::avb::test
