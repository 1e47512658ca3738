#include "aaf/AAFAuid.hpp"

#include "aaf/AAFHash.hpp"

namespace tovrin::aaf {

AAFAuid AAFAuid::fromData(std::span<const std::uint8_t> data) {
    if (data.size() < 16) throw std::invalid_argument("an identifier needs 16 bytes");
    AAFAuid result;
    for (std::size_t i = 0; i < 16; ++i) result.bytes[i] = data[i];
    return result;
}

std::string formatHexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string AAFAuid::formatHex() const {
    return formatHexBytes(bytes);
}

}  // namespace tovrin::aaf

std::size_t std::hash<tovrin::aaf::AAFAuid>::operator()(const tovrin::aaf::AAFAuid& auid) const noexcept {
    tovrin::aaf::AAFHasher hasher;
    hasher.feed(std::uint64_t{16});
    hasher.feed(std::span<const std::uint8_t>(auid.bytes));
    return hasher.result();
}
