#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "avb/codecs/ComponentRuns.hpp"

namespace tovrin::avb::codecs::runs {

namespace {

// The 32-bit words of a run that holds them all, in the file's order, for
// a vector to take in one pass: made from a range it knows the length of, it
// is sized once and its elements are not zeroed first only to be overwritten.
// It defines what the vector's range constructor uses, nothing more.
class OrderedWords {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::uint32_t;

    OrderedWords(const std::uint8_t* at, AVBByteOrder order) noexcept : p_(at), order_(order) {}
    std::uint32_t operator*() const noexcept { return loadOrdered<std::uint32_t>(p_, order_); }
    OrderedWords& operator++() noexcept {
        p_ += 4;
        return *this;
    }
    OrderedWords operator++(int) noexcept {
        OrderedWords before = *this;
        p_ += 4;
        return before;
    }
    OrderedWords operator+(std::size_t n) const noexcept { return OrderedWords(p_ + n * 4, order_); }
    difference_type operator-(const OrderedWords& other) const noexcept { return (p_ - other.p_) / 4; }
    std::strong_ordering operator<=>(const OrderedWords& other) const noexcept { return p_ <=> other.p_; }
    bool operator==(const OrderedWords& other) const noexcept { return p_ == other.p_; }

private:
    const std::uint8_t* p_;
    AVBByteOrder order_;
};

}  // namespace

AVBValue sequenceRefs(const std::uint8_t* at, std::uint32_t count, AVBByteOrder order) {
    const OrderedWords words(at + kSequenceHeadBytes, order);
    return AVBValue::refs(std::vector<std::uint32_t>(words, words + count));
}

// A source clip whose component has no name, effect id or extension and
// that carries no MobID block is one run of fixed size, its Component, Clip
// and Source Clip levels back to back: most clips of a bin are read here,
// with one check of the bounds, one test of the byte order and one compare
// of each level's start for the whole object. Anything else, a level that
// does not start as it should included, is left unread for the level by
// level path, whose fields, checks and errors come in the same order as here
// (it fails at the same tag with the same error).
bool decodeWholeSourceClip(AVBReader& r, AVBFields& map) {
    constexpr std::size_t kClipAt = kComponentFixedBytes, kSourceAt = kClipAt + kClipBytes;
    constexpr std::size_t kBytes = kSourceAt + kSourceClipRunBytes;
    const std::uint8_t* at = r.peekRun(kBytes);
    if (!at || !isComponentRun(at) || !startsLevel(at, 3) || !startsLevel(at + kClipAt, 1) ||
        !startsLevel(at + kSourceAt, 3) || at[kBytes - 1] != AVBLevel::kEnd)
        return false;
    r.takeRun(kBytes);
    readCheckedRunInOrder(at, r.byteOrder(), [&](auto& in) {
        readComponentRunFields(in, map);
        readClipFields(in, map);
        readSourceClipFields(in, map);
    });
    return true;
}

// The same for a sequence: its Component level with no name, effect id or
// extension, then its own level with every reference and the end byte there.
bool decodeWholeSequence(AVBReader& r, AVBFields& map) {
    constexpr std::size_t kSequenceAt = kComponentFixedBytes, kHeadBytes = kSequenceAt + kSequenceHeadBytes;
    const std::uint8_t* at = r.peekRun(kHeadBytes);
    if (!at || !isComponentRun(at) || !startsLevel(at, 3) || !startsLevel(at + kSequenceAt, 3)) return false;
    const std::uint32_t count = loadOrdered<std::uint32_t>(at + kSequenceAt + 2, r.byteOrder());
    const std::size_t bytes = kHeadBytes + std::size_t{count} * 4 + 1;
    if (!r.peekRun(bytes) || at[bytes - 1] != AVBLevel::kEnd) return false;
    r.takeRun(bytes);
    readCheckedRunInOrder(at, r.byteOrder(), [&](auto& in) {
        readComponentRunFields(in, map);
        AVBLevel::begin(in, 3);
        in.readUInt32();
    });
    map.set("components", sequenceRefs(at + kSequenceAt, count, r.byteOrder()));
    return true;
}

}  // namespace tovrin::avb::codecs::runs
