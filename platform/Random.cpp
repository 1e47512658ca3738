/*
 * Turns random bytes into 64-bit numbers and version-4 UUIDs, and converts UUIDs to and from text.
 * Numbers and UUIDs draw on the source the caller passes, so a fixed source gives repeatable
 * results. Writing and parsing share one layout: sixteen bytes in order, with a dash before bytes
 * 4, 6, 8 and 10.
 */
#include "platform/Random.hpp"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "platform/Hex.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::platform {

RandomSource systemRandom() {
    return [](std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            // getrandom may give fewer bytes than asked, so each pass asks for the rest; an
            // interrupted call leaves the count unchanged and is repeated.
            ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw PlatformError(PlatformError::Kind::unavailable,
                                    std::string("The system's random source failed: ") + std::strerror(errno));
            }
            done += static_cast<std::size_t>(got);
        }
    };
}

std::uint64_t randomU64(const RandomSource& source) {
    std::array<std::uint8_t, 8> bytes{};
    source(bytes);
    std::uint64_t value = 0;
    // The first byte becomes the highest, whatever the machine's byte order.
    for (std::uint8_t b : bytes) value = (value << 8) | b;
    return value;
}

std::string Uuid::text() const {
    std::string out;
    out.reserve(36);
    appendText(out);
    return out;
}

void Uuid::appendText(std::string& out) const {
    const std::span<const std::uint8_t> all(bytes);
    appendHex(out, all.subspan(0, 4));
    for (std::size_t group : {4, 6, 8}) {
        out.push_back('-');
        appendHex(out, all.subspan(group, 2));
    }
    out.push_back('-');
    appendHex(out, all.subspan(10, 6));
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Uuid uuid;
    std::size_t at = 0;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[at++] != '-') return std::nullopt;
        }
        // Thirty-two digits and four dashes make 36, so the length check keeps both reads inside
        // the text.
        int hi = nibble(text[at]), lo = nibble(text[at + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        uuid.bytes[i] = static_cast<std::uint8_t>((hi << 4) | lo);
        at += 2;
    }
    return uuid;
}

Uuid Uuid::random(const RandomSource& source) {
    Uuid uuid;
    source(uuid.bytes);
    // Version 4 goes into the high half of byte 6 (0xAB becomes 0x4B), the variant into the top
    // two bits of byte 8 (0xFF becomes 0xBF).
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

}  // namespace tovrin::platform
