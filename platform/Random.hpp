#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrin::platform {

// Fills the span with random bytes. The system's is getrandom(2); tests pass
// a deterministic one so stamped ids are golden.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;
RandomSource systemRandom();

std::uint64_t randomU64(const RandomSource& source);

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Upper-case 8-4-4-4-12.
    std::string text() const;
    void appendText(std::string& out) const;
    // Accepts upper or lower case 8-4-4-4-12 only.
    static std::optional<Uuid> parse(std::string_view text);
    // A version-4 UUID from the source.
    static Uuid random(const RandomSource& source);

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace tovrin::platform
