/*
 * Builds an identifier from raw bytes, formats it as text and hashes it, keeping the stored byte
 * order throughout.
 */
#include "aaf/AAFAuid.hpp"

#include "platform/Hash.hpp"
#include "platform/Hex.hpp"

namespace tovrin::aaf {

AAFAuid AAFAuid::fromData(std::span<const std::uint8_t> data) {
    if (data.size() < 16) throw std::invalid_argument("an identifier needs 16 bytes");
    AAFAuid result;
    for (std::size_t i = 0; i < 16; ++i) result.bytes[i] = data[i];
    return result;
}

std::string formatHexBytes(std::span<const std::uint8_t> bytes) {
    return platform::hexBytes(bytes, platform::HexCase::lower);
}

std::string AAFAuid::formatHex() const {
    return formatHexBytes(bytes);
}

}  // namespace tovrin::aaf

std::size_t std::hash<tovrin::aaf::AAFAuid>::operator()(const tovrin::aaf::AAFAuid& auid) const noexcept {
    tovrin::platform::Hasher hasher;
    // The count goes in first as 64 bits, so an AAFBytes holding the same 16 bytes feeds its
    // hasher identical input.
    hasher.feedInteger(std::uint64_t{16});
    hasher.feed(std::span<const std::uint8_t>(auid.bytes));
    return hasher.result();
}
