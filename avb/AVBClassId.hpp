#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tovrin::avb {

// A four-character class code, kept as its four bytes in text order so a code
// that shows as "????" is still written back with its own bytes. It reads as
// text: compared with "CMPO", converted to std::string_view, printed.
class AVBClassId {
public:
    constexpr AVBClassId() = default;
    constexpr explicit AVBClassId(std::array<std::uint8_t, 4> bytes) : bytes_(bytes) {}
    // The first four bytes of the text, padded with spaces.
    static constexpr AVBClassId fromText(std::string_view text) {
        std::array<std::uint8_t, 4> bytes = {0x20, 0x20, 0x20, 0x20};
        for (std::size_t i = 0; i < 4 && i < text.size(); ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
        return AVBClassId(bytes);
    }
    // Implicit from text, so a code can be given as "CMPO".
    AVBClassId(std::string_view text) : AVBClassId(fromText(text)) {}    // NOLINT(google-explicit-constructor)
    AVBClassId(const char* text) : AVBClassId(fromText(text)) {}         // NOLINT(google-explicit-constructor)
    AVBClassId(const std::string& text) : AVBClassId(fromText(text)) {}  // NOLINT(google-explicit-constructor)

    const std::array<std::uint8_t, 4>& bytes() const noexcept { return bytes_; }
    // The code as text: its four bytes, or "????" when one is 0x80 or above.
    std::string_view view() const noexcept {
        std::uint32_t word;
        std::memcpy(&word, bytes_.data(), 4);
        if (word & 0x80808080u) return "????";
        return {reinterpret_cast<const char*>(bytes_.data()), 4};
    }
    operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
    std::string text() const { return std::string(view()); }

    friend bool operator==(const AVBClassId& a, const AVBClassId& b) noexcept { return a.bytes_ == b.bytes_; }
    friend bool operator==(const AVBClassId& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const AVBClassId& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const AVBClassId& a, const std::string& b) noexcept { return a.view() == b; }
    friend auto operator<=>(const AVBClassId& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::string operator+(std::string a, const AVBClassId& b) { return a.append(b.view()); }
    friend std::string operator+(const AVBClassId& a, std::string_view b) {
        std::string text(a.view());
        return text.append(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const AVBClassId& id) { return out << id.view(); }

private:
    std::array<std::uint8_t, 4> bytes_{};
};

// A four-byte code as one word, so a code compares in one step; the byte
// order is the machine's own when the compiler merges the four loads.
constexpr std::uint32_t classCodeWord(std::string_view code) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24;
}

// Whether two codes given as text are one code. Codec tables are searched by
// it for every object read: four bytes compared as one word, not through memcmp.
constexpr bool sameClassCode(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.size() != 4) return a == b;
    return classCodeWord(a) == classCodeWord(b);
}

}  // namespace tovrin::avb
