/*
 * Looks up rows of the registered tables by pid, label or name, and converts labels between the
 * order of a UL and the order of a stored AUID. Label lookups compare in UL order, so an AUID
 * taken from a file goes through ulOfAuid first. The lookups return pointers into the tables, or
 * null when no row matches.
 */
#include <algorithm>

#include "aaf/AAFTypeTables.hpp"

namespace tovrin::aaf::AAFTypeTables {

namespace {

// Byte 7 is the register's version of an entry; files write whichever
// version they were made with.
bool sameLabel(const AAFULBytes& row, const AAFAuid& ul, bool anySetCoding) noexcept {
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 7 || (anySetCoding && i == 5)) continue;
        if (row[i] != ul.bytes[i]) return false;
    }
    return true;
}

template <typename Row>
const Row* findByUL(std::span<const Row> rows, const AAFAuid& ul, bool anySetCoding) noexcept {
    // An exact match is sought through the whole table first, so rows that differ only in the
    // version byte stay distinguishable. The looser pass takes the first row that fits.
    for (const Row& row : rows) {
        if (row.ul == ul.bytes) return &row;
    }
    for (const Row& row : rows) {
        if (sameLabel(row.ul, ul, anySetCoding)) return &row;
    }
    return nullptr;
}

template <typename Row>
const Row* findByName(std::span<const Row> rows, std::string_view name) noexcept {
    for (const Row& row : rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace

const AAFPropertyRow* propertyByPid(std::uint16_t pid) noexcept {
    // Without this test the search would return the first of the rows that share pid 0.
    if (pid == 0) return nullptr;
    const auto rows = properties();
    // The binary search relies on the rows being sorted by pid. It stops at the first row not
    // below `pid`, which may be a different one, hence the comparison after it.
    const auto found = std::lower_bound(rows.begin(), rows.end(), pid,
                                        [](const AAFPropertyRow& row, std::uint16_t p) { return row.pid < p; });
    return found != rows.end() && found->pid == pid ? &*found : nullptr;
}

const AAFPropertyRow* propertyByUL(const AAFAuid& ul) noexcept { return findByUL(properties(), ul, false); }
const AAFClassRow* classByUL(const AAFAuid& ul) noexcept { return findByUL(classes(), ul, true); }
const AAFTypeRow* typeByUL(const AAFAuid& ul) noexcept { return findByUL(types(), ul, false); }
const AAFTypeRow* typeByName(std::string_view name) noexcept { return findByName(types(), name); }
const AAFClassRow* classByName(std::string_view name) noexcept { return findByName(classes(), name); }

// The row number is a pointer difference, so `row` must be a reference into the table itself, not
// a copy of a row.
std::uint16_t rowOf(const AAFTypeRow& row) noexcept { return static_cast<std::uint16_t>(&row - types().data()); }
std::uint16_t rowOf(const AAFClassRow& row) noexcept { return static_cast<std::uint16_t>(&row - classes().data()); }

AAFAuid auidOfUL(const AAFAuid& ul, AAFByteOrder order) noexcept {
    AAFAuid auid;
    const auto& u = ul.bytes;
    if (order == AAFByteOrder::little) {
        // UL bytes 08 09 0A 0B 0C 0D 0E 0F become 0B 0A 09 08 0D 0C 0F 0E: one four-byte field and
        // two two-byte fields, each reversed.
        const std::uint8_t head[8] = {u[11], u[10], u[9], u[8], u[13], u[12], u[15], u[14]};
        std::copy(head, head + 8, auid.bytes.begin());
    } else {
        std::copy(u.begin() + 8, u.end(), auid.bytes.begin());
    }
    std::copy(u.begin(), u.begin() + 8, auid.bytes.begin() + 8);
    return auid;
}

AAFAuid ulOfAuid(const AAFAuid& auid, AAFByteOrder order) noexcept {
    AAFAuid ul;
    const auto& a = auid.bytes;
    std::copy(a.begin() + 8, a.end(), ul.bytes.begin());
    if (order == AAFByteOrder::little) {
        const std::uint8_t tail[8] = {a[3], a[2], a[1], a[0], a[5], a[4], a[7], a[6]};
        std::copy(tail, tail + 8, ul.bytes.begin() + 8);
    } else {
        std::copy(a.begin(), a.begin() + 8, ul.bytes.begin() + 8);
    }
    return ul;
}

// Data4 is not byte-swapped, so this test needs no byte order.
bool isStoredUL(const AAFAuid& auid) noexcept {
    return auid.bytes[8] == 0x06 && auid.bytes[9] == 0x0E && auid.bytes[10] == 0x2B && auid.bytes[11] == 0x34;
}

AAFAuid ulOf(const AAFULBytes& bytes) noexcept { return AAFAuid(bytes); }

}  // namespace tovrin::aaf::AAFTypeTables
