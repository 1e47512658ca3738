/*
 * Maps the identifier or the name of a data definition to a data kind, and a kind to a display
 * word. The two lookups are independent, and both answer nullopt for an input they do not know,
 * which leaves the fallback to the caller.
 */
#include "aaf/mobgraph/AAFDataKind.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/TextEncoding.hpp"

namespace tovrin::aaf {

namespace {

// Leaves `text` untouched unless the whole prefix matches.
bool dropPrefix(std::string_view& text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size() || !platform::equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

// For instance, the first field 6F3C8CE1 of a legacy GUID appears in the table as e18c3c6f, while
// its last eight bytes keep their order.
std::optional<AAFDataKind> dataKindOfIdentifier(const AAFAuid& identifier) noexcept {
    // Stored byte order: the SMPTE labels with their halves swapped, the
    // legacy GUIDs with their first three fields little-endian.
    static constexpr std::array<std::pair<AAFAuid, AAFDataKind>, 10> known{{
        {AAFAuid::fromHex("0202030100010000060e2b3404010101"), AAFDataKind::picture},
        {AAFAuid::fromHex("0202030100020000060e2b3404010101"), AAFDataKind::sound},
        {AAFAuid::fromHex("0102030100010000060e2b3404010101"), AAFDataKind::timecode},
        {AAFAuid::fromHex("0102030100020000060e2b3404010101"), AAFDataKind::timecode},
        {AAFAuid::fromHex("0102030100030000060e2b3404010101"), AAFDataKind::timecode},
        {AAFAuid::fromHex("32a7cb05aa1dd31180ad006008143e6f"), AAFDataKind::picture},  // PictureWithMatte
        {AAFAuid::fromHex("e18c3c6fef6cd211807d006008143e6f"),
         AAFDataKind::picture},  // {6F3C8CE1-6CEF-11D2-807D-006008143E6F}
        {AAFAuid::fromHex("e1ebe178ef6cd211807d006008143e6f"),
         AAFDataKind::sound},  // {78E1EBE1-6CEF-11D2-807D-006008143E6F}
        {AAFAuid::fromHex("815e277fe577d211807f006008143e6f"),
         AAFDataKind::timecode},  // {7F275E81-77E5-11D2-807F-006008143E6F}
        {AAFAuid::fromHex("f02abbd234d2d21189ee006097116212"),
         AAFDataKind::edgecode},  // {D2BB2AF0-D234-11D2-89EE-006097116212}
    }};
    for (const auto& [id, kind] : known) {
        if (id == identifier) return kind;
    }
    return std::nullopt;
}

std::optional<AAFDataKind> dataKindOfName(std::string_view name) noexcept {
    // Both prefixes are optional, so the results are ignored, but the order counts:
    // "DataDef_LegacySound" is cut to "Sound", whereas "LegacyDataDef_Sound" keeps "DataDef_Sound"
    // and matches nothing.
    dropPrefix(name, "DataDef_");
    dropPrefix(name, "Legacy");
    static constexpr std::array<std::pair<std::string_view, AAFDataKind>, 5> names{{
        {"Picture", AAFDataKind::picture},
        {"PictureWithMatte", AAFDataKind::picture},
        {"Sound", AAFDataKind::sound},
        {"Timecode", AAFDataKind::timecode},
        {"Edgecode", AAFDataKind::edgecode},
    }};
    for (const auto& [text, kind] : names) {
        // Compares whole names, so "PictureWithMatte" cannot stop at "Picture".
        if (platform::equalsIgnoringASCIICase(name, text)) return kind;
    }
    return std::nullopt;
}

std::string_view mediaKindText(AAFDataKind kind) noexcept {
    switch (kind) {
        case AAFDataKind::picture:
            return "Video";
        case AAFDataKind::sound:
            return "Audio";
        case AAFDataKind::unknown:
            return "Unknown";
        // Takes timecode and edgecode, and would take a kind added to the enum later.
        default:
            return "Other";
    }
}

}  // namespace tovrin::aaf
