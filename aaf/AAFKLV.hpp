#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFKLVPacket.hpp"

namespace tovrin::aaf {

// The KLV layer of MXF files: BER lengths, single packets, scans of a byte
// buffer into packets, and the key tests that recognise an MXF file.
//
// BER lengths: one byte 00-7F is the length itself; 0x80 + n (n = 1 ... 8) is
// followed by n bytes of length, most significant first (leading zero bytes
// accepted). 0x80 alone and n above 8 are refused.
namespace AAFKLV {

// The four bytes every SMPTE universal label starts with.
inline constexpr std::array<std::uint8_t, 4> keyPrefix{0x06, 0x0E, 0x2B, 0x34};
// A key, the longest BER length field, nothing more: what a packet's header
// can take.
inline constexpr std::size_t maxHeaderSize = 16 + 9;

struct BERLength {
    std::uint64_t length = 0;
    // Bytes the length field used, 1 to 9.
    std::uint8_t size = 1;
    friend bool operator==(const BERLength&, const BERLength&) = default;
};

// The length whose field starts at `index`. Throws AAFError::truncated() when
// the index or the field's bytes lie outside the buffer, and for the first
// bytes 0x80 and 0x89 ... 0xFF.
BERLength decodeBERLength(std::span<const std::uint8_t> bytes, std::size_t index);

// The shortest form: 200 → 81 C8, 300 → 82 01 2C.
std::vector<std::uint8_t> encodeBERLength(std::uint64_t length);

// The length in a field of exactly `size` bytes (1 for the short form, else
// 0x80 + size - 1 and the length with leading zeros), or none when it does not
// fit in that many bytes.
std::optional<std::vector<std::uint8_t>> encodeBERLength(std::uint64_t length, std::uint8_t size);

// The packet whose key starts `fileOffset` bytes into a stream, read from
// `head`, the stream's bytes from that offset on (at least the key and the
// length field; more are ignored), when the stream ends at `limit`. Throws
// AAFError::truncated() when the key or length field is cut short or the
// value would pass `limit`.
AAFKLVPacket readPacketHeader(std::span<const std::uint8_t> head, std::uint64_t fileOffset, std::uint64_t limit);

struct ReadResult {
    AAFKLVPacket packet;
    // Offset just past the value.
    std::uint64_t end = 0;
};

// The packet at `offset` of the buffer; its value must lie inside the buffer.
// Throws AAFError::truncated().
ReadResult readPacket(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The packets from `start` on, in order: bytes that do not start with
// keyPrefix are stepped over one at a time; the scan stops when fewer than 16
// bytes remain, after `maxCount` packets, or (with `stopAtPartition`) before a
// partition pack that is not the first packet found. A damaged packet fails
// the whole scan with AAFError::truncated().
std::vector<AAFKLVPacket> parsePackets(std::span<const std::uint8_t> bytes, std::uint64_t start, std::size_t maxCount,
                                       bool stopAtPartition);

// Header, body and footer partition packs (and the random index pack, which
// shares the pattern): 06 0E 2B 34 02 05 01 xx 0D 01 02 01 01 kk xx xx, with
// any kk but 05, which marks the Primer pack.
bool isPartitionKey(const AAFAuid& key) noexcept;

// KLV fill items: 06 0E 2B 34 01 01 01 xx 03 01 02 10 01 00 00 00.
bool isFillKey(const AAFAuid& key) noexcept;

// Sets whose items have 2-byte local tags and 2-byte lengths (byte 5 = 0x53),
// the coding of header metadata sets and index table segments.
bool isLocalSetKey(const AAFAuid& key) noexcept;

// Index table segments: 06 0E 2B 34 02 53 01 xx 0D 01 02 01 01 10 xx xx.
bool isIndexSegmentKey(const AAFAuid& key) noexcept;

// At least 20 bytes whose first 16 are a partition pack key.
bool isMXFData(std::span<const std::uint8_t> bytes) noexcept;

// isMXFData of the file's first 20 bytes; false when the file cannot be
// opened or read. Never throws.
bool isMXFFile(const std::filesystem::path& path) noexcept;

}  // namespace AAFKLV
}  // namespace tovrin::aaf
