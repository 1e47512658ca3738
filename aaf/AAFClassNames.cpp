/*
 * Turns class identifiers into short readable names from a fixed table, with a piece of the hex
 * text as the fallback. The lookup searches a sorted copy of the table, made on the first call and
 * shared by later ones, so rows can be written in any order. Each identifier should have one row,
 * and the array's stated size has to change with the number of rows.
 */
#include "aaf/AAFClassNames.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tovrin::aaf::AAFClassNames {

namespace {

// The first three are the root class IDs of AAF compound files.
constexpr std::array<std::pair<AAFAuid, std::string_view>, 27> kNames{{
    {AAFAuid::fromHex("414146420d004f4d060e2b34010101ff"), "AAF-SS"},
    {AAFAuid::fromHex("0102010d00020000060e2b3403020101"), "AAF-SS-4K"},
    {AAFAuid::fromHex("4d5846420d004f4d060e2b34010101ff"), "MXF-SS"},
    {AAFAuid::fromHex("0101010d01010035060e2b3402060101"), "CompositionMob"},
    {AAFAuid::fromHex("0101010d01010036060e2b3402060101"), "MasterMob"},
    {AAFAuid::fromHex("0101010d01010037060e2b3402060101"), "SourceMob"},
    {AAFAuid::fromHex("0101010d0101003b060e2b3402060101"), "TimelineMobSlot"},
    {AAFAuid::fromHex("0101010d01010039060e2b3402060101"), "EventMobSlot"},
    {AAFAuid::fromHex("0101010d0101000f060e2b3402060101"), "Sequence"},
    {AAFAuid::fromHex("0101010d01010011060e2b3402060101"), "SourceClip"},
    {AAFAuid::fromHex("0101010d01010009060e2b3402060101"), "Filler"},
    {AAFAuid::fromHex("0101010d01010014060e2b3402060101"), "Timecode"},
    {AAFAuid::fromHex("0101010d0101000b060e2b3402060101"), "NestedScope"},
    {AAFAuid::fromHex("0101010d0101000a060e2b3402060101"), "OperationGroup"},
    {AAFAuid::fromHex("0101010d0101000d060e2b3402060101"), "ScopeReference"},
    {AAFAuid::fromHex("0101010d0101000e060e2b3402060101"), "Selector"},
    {AAFAuid::fromHex("0101010d01010005060e2b3402060101"), "EssenceGroup"},
    {AAFAuid::fromHex("0101010d01010032060e2b3402060101"), "NetworkLocator"},
    {AAFAuid::fromHex("0101010d01010041060e2b3402060101"), "DescriptiveMarker"},
    {AAFAuid::fromHex("0101010d01010008060e2b3402060101"), "CommentMarker"},
    {AAFAuid::fromHex("0101010d0101003d060e2b3402060101"), "ConstantValue"},
    {AAFAuid::fromHex("0101010d0101003e060e2b3402060101"), "VaryingValue"},
    {AAFAuid::fromHex("0101010d0101003f060e2b3402060101"), "TaggedValue"},
    {AAFAuid::fromHex("0101010d0101002f060e2b3402060101"), "Header"},
    {AAFAuid::fromHex("0101010d01010018060e2b3402060101"), "ContentStorage"},
    {AAFAuid::fromHex("0101010d01010022060e2b3402060101"), "Dictionary"},
    {AAFAuid::fromHex("0101010d0101001c060e2b3402060101"), "OperationDefinition"},
}};

}  // namespace

std::optional<std::string_view> name(const AAFAuid& classID) noexcept {
    // Sorted once by bytes, so that the many keys that name no class (data
    // definitions, most weak references) are turned away in a few compares.
    static const auto sorted = [] {
        // The table is constant, so a copy is sorted. Initialising a local static is thread-safe,
        // so concurrent first calls build it once.
        auto rows = kNames;
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first.bytes < b.first.bytes; });
        return rows;
    }();
    // The search must compare by the same bytes as the sort above, or it could miss rows that are
    // there.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), classID.bytes,
                               [](const auto& row, const auto& key) { return row.first.bytes < key; });
    // The search gives the first row not below the key, which may be another class. A key starting
    // 0101010d01010017 lands on the ContentStorage row, whose eighth byte is 18, and so has no
    // name. The view returned points at a string literal and stays valid.
    if (it != sorted.end() && it->first == classID) return it->second;
    return std::nullopt;
}

std::string describe(const AAFAuid& classID) {
    if (auto found = name(classID)) return std::string(*found);
    // Sixteen digits cover the first 8 of the 16 bytes, so unnamed identifiers that differ only in
    // their later bytes get the same text.
    return classID.formatHex().substr(0, 16);
}

}  // namespace tovrin::aaf::AAFClassNames
