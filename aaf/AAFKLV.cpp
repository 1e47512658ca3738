/*
 * Reads and writes the key-length-value framing of MXF streams and classifies packet keys.
 * decodeBERLength serves readPacketHeader, which checks a packet against the end of its stream;
 * readPacket applies that to a buffer, and parsePackets repeats it to list many packets. Limits
 * are tested by subtracting from the end, not by adding to an offset, so that a huge stored length
 * does not wrap round and pass. Packets come back as offsets, not as copied values.
 */
#include "aaf/AAFKLV.hpp"

#include <algorithm>

#include "aaf/AAFError.hpp"
#include "platform/FileIO.hpp"

namespace tovrin::aaf::AAFKLV {

namespace {

bool hasPrefix(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= keyPrefix.size() && std::equal(keyPrefix.begin(), keyPrefix.end(), bytes.begin());
}

// The caller keeps `from` plus the list's length within the key's 16 bytes; nothing checks it
// here. The key tests below compare bytes in separate runs so that byte 7 may hold anything.
bool matches(const AAFAuid& key, std::size_t from, std::initializer_list<std::uint8_t> expected) noexcept {
    std::size_t i = from;
    for (std::uint8_t b : expected) {
        if (key.bytes[i++] != b) return false;
    }
    return true;
}

}  // namespace

BERLength decodeBERLength(std::span<const std::uint8_t> bytes, std::size_t index) {
    if (index >= bytes.size()) throw AAFError::truncated();
    std::uint8_t first = bytes[index];
    if (first < 0x80) return {first, 1};
    // The first byte less 0x80 counts the length bytes: 82 01 2C gives a count of 2, then (1 << 8)
    // | 0x2C = 300, with a size of 3.
    std::size_t count = first - 0x80u;
    if (count < 1 || count > 8) throw AAFError::truncated();
    // index is below the buffer's size here, so the subtraction cannot wrap.
    if (count > bytes.size() - index - 1) throw AAFError::truncated();
    std::uint64_t length = 0;
    for (std::size_t i = 1; i <= count; ++i) length = (length << 8) | bytes[index + i];
    return {length, static_cast<std::uint8_t>(count + 1)};
}

std::vector<std::uint8_t> encodeBERLength(std::uint64_t length) {
    if (length < 0x80) return {static_cast<std::uint8_t>(length)};
    std::uint8_t count = 0;
    // Counts the significant bytes: 300 needs two, so the field takes three. The count is 1 to 8
    // and holds the length, so the sized overload returns a value and may be dereferenced.
    for (std::uint64_t rest = length; rest != 0; rest >>= 8) ++count;
    return *encodeBERLength(length, static_cast<std::uint8_t>(count + 1));
}

std::optional<std::vector<std::uint8_t>> encodeBERLength(std::uint64_t length, std::uint8_t size) {
    if (size == 1) {
        if (length >= 0x80) return std::nullopt;
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(length)};
    }
    if (size < 2 || size > 9) return std::nullopt;
    std::size_t count = size - 1u;
    // Shifting a 64-bit value by 64 is undefined, so eight length bytes skip the test; they hold
    // any length.
    if (count < 8 && (length >> (8 * count)) != 0) return std::nullopt;
    std::vector<std::uint8_t> out(size);
    out[0] = static_cast<std::uint8_t>(0x80 + count);
    // Fills from the last byte back, which leaves the leading zeros in place: 200 in a field of 4
    // becomes 83 00 00 C8.
    for (std::size_t i = 0; i < count; ++i) {
        out[size - 1 - i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return out;
}

AAFKLVPacket readPacketHeader(std::span<const std::uint8_t> head, std::uint64_t fileOffset, std::uint64_t limit) {
    if (fileOffset > limit || limit - fileOffset < 16 || head.size() < 16) throw AAFError::truncated();
    // The length field may not reach past the stream's end either.
    std::uint64_t available = std::min<std::uint64_t>(head.size(), limit - fileOffset);
    auto bounded = head.first(static_cast<std::size_t>(std::min<std::uint64_t>(available, maxHeaderSize)));
    BERLength ber = decodeBERLength(bounded, 16);
    AAFKLVPacket packet;
    packet.key = AAFAuid::fromData(bounded);
    packet.fileOffset = fileOffset;
    packet.lengthSize = ber.size;
    packet.valueLength = ber.length;
    // valueOffset() cannot pass limit here: the field was read inside it.
    if (ber.length > limit - packet.valueOffset()) throw AAFError::truncated();
    return packet;
}

ReadResult readPacket(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset > bytes.size()) throw AAFError::truncated();
    AAFKLVPacket packet = readPacketHeader(bytes.subspan(static_cast<std::size_t>(offset)), offset, bytes.size());
    return {packet, packet.endOffset()};
}

std::vector<AAFKLVPacket> parsePackets(std::span<const std::uint8_t> bytes, std::uint64_t start, std::size_t maxCount,
                                       bool stopAtPartition) {
    std::vector<AAFKLVPacket> packets;
    std::uint64_t position = start;
    // The first test comes before the subtraction because `start` may lie past the buffer; the
    // result is then empty.
    while (position <= bytes.size() && bytes.size() - position >= 16 && packets.size() < maxCount) {
        auto here = bytes.subspan(static_cast<std::size_t>(position));
        if (!hasPrefix(here)) {
            // Step to the next place the prefix's first byte occurs.
            auto next = std::find(here.begin() + 1, here.end(), keyPrefix[0]);
            position += static_cast<std::uint64_t>(next - here.begin());
            continue;
        }
        ReadResult read = readPacket(bytes, position);
        if (stopAtPartition && !packets.empty() && isPartitionKey(read.packet.key)) break;
        packets.push_back(read.packet);
        position = read.end;
    }
    return packets;
}

bool isPartitionKey(const AAFAuid& key) noexcept {
    return matches(key, 0, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01}) &&
           matches(key, 8, {0x0D, 0x01, 0x02, 0x01, 0x01}) && key.bytes[13] != 0x05;
}

bool isFillKey(const AAFAuid& key) noexcept {
    return matches(key, 0, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01}) &&
           matches(key, 8, {0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00});
}

bool isLocalSetKey(const AAFAuid& key) noexcept {
    return matches(key, 0, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53});
}

bool isIndexSegmentKey(const AAFAuid& key) noexcept {
    return isLocalSetKey(key) && key.bytes[6] == 0x01 && matches(key, 8, {0x0D, 0x01, 0x02, 0x01, 0x01, 0x10});
}

bool isMXFData(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 20 && isPartitionKey(AAFAuid::fromData(bytes));
}

bool isMXFFile(const std::filesystem::path& path) noexcept {
    // is_regular_file can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        // Only regular files: opening a FIFO would wait for a writer.
        if (!std::filesystem::is_regular_file(path)) return false;
        return isMXFData(platform::readFilePrefix(path, 20));
    } catch (...) {
        return false;
    }
}

}  // namespace tovrin::aaf::AAFKLV
