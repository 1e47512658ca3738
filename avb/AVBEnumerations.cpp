/*
 * Turns stored codes and identifiers into readable labels. The first half looks a property key up
 * in a fixed list of tables and gives its rows or the label of one code. The second half
 * normalises an identifier and looks it up in a map built once from a generated table, whose form
 * is checked when compiling. Lookups that find nothing give an empty optional, and a chunk whose
 * fetch throws AVBError is treated the same way.
 */
#include "avb/AVBEnumerations.hpp"

#include <initializer_list>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "avb/AVBError.hpp"
#include "avb/AVBValue.hpp"
#include "avb/Kelmar.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

std::string AVBEnumCase::displayLabel() const {
    return label + " (" + std::to_string(raw) + ")";
}

// Feeds both fields that the defaulted equality compares, so equal cases give equal hashes.
std::size_t AVBEnumCase::hashValue() const {
    platform::Hasher hasher;
    hasher.feedPlain(raw);
    hasher.feedText(label);
    return hasher.result();
}

namespace AVBPropertyEnum {

namespace {

struct Row {
    std::int32_t raw;
    std::string_view label;
};

// Several keys may share one set of rows, as media_kind_id and track_type do. timecodeOnly limits
// the table to the class TCCP.
struct Table {
    std::initializer_list<std::string_view> keys;
    std::initializer_list<Row> rows;
    bool timecodeOnly = false;
};

const std::initializer_list<Table>& tables() {
    static const std::initializer_list<Table> all = {
        {{"media_kind_id", "track_type"},
         {{0, "null"},
          {1, "picture"},
          {2, "sound"},
          {3, "timecode"},
          {4, "edgecode"},
          {5, "attribute"},
          {6, "effectdata"},
          {7, "DescriptiveMetadata"},
          {16, "DataEssenceTrack"}}},
        {{"mob_kind"},
         {{0, "PT_NULL"},
          {1, "PT_FILE_MOB"},
          {2, "PT_TAPE_MOB"},
          {3, "PT_FILM_MOB"},
          {4, "PT_NAGRA_MOB"},
          {5, "PT_AMA_LINK"}}},
        {{"domain_type"}, {{0, "linked_with_file"}, {1, "omf_legacy"}, {4, "mxf_managed_umid"}}},
        {{"mob_type_id"}, {{1, "CompositionMob"}, {2, "MasterMob"}, {3, "SourceMob"}}},
        {{"usage_code"},
         {{0, "none"},
          {1, "precompute"},
          {2, "subclip"},
          {3, "effect"},
          {4, "group"},
          {5, "groupoofter"},
          {6, "motion"},
          {7, "mastermob"},
          {9, "precompute_file"}}},
        {{"frame_layout"},
         {{0, "FullFrame"}, {1, "SeparateFields"}, {2, "OneField"}, {3, "MixedFields"}, {4, "SegmentedFrame"}}},
        {{"color_siting", "color_sitting"},
         {{0, "CoSiting"}, {1, "Averaging"}, {2, "ThreeTap"}, {3, "Quincunx"}, {4, "Rec601"}, {255, "UnknownSiting"}}},
        {{"film_kind"}, {{0, "FtNull"}, {1, "Ft35MM"}, {2, "Ft16MM"}, {3, "Ft8MM"}, {4, "Ft65MM"}}},
        {{"code_format"}, {{0, "EtNull"}, {1, "EtKeycode"}, {2, "EtEdgenum4"}, {3, "EtEdgenum5"}}},
        {{"flags"}, {{0, "NonDrop"}, {1, "Drop"}}, true},
        {{"interp_kind"},
         {{2, "ConstantInterp"}, {3, "LinearInterp"}, {5, "BezierInterpolator"}, {6, "CubicInterpolator"}}},
        {{"value_type"}, {{1, "int"}, {2, "double"}, {4, "reference"}}},
        {{"alpha_transparency"}, {{0, "MinValueTransparent"}, {1, "MaxValueTransparent"}}},
        {{"electro_spatial_formulation"},
         {{0, "EsDefault"},
          {1, "EsTwoChannelMode"},
          {2, "EsSingleChannelMode"},
          {3, "EsPrimarySecondaryMode"},
          {4, "EsStereophonicMode"},
          {7, "EsSingleChannelDoubleSamplingFrequencyMode"},
          {8, "EsStereoLeftChannelDoubleSamplingFrequencyMode"},
          {9, "EsStereoRightChannelDoubleSamplingFrequencyMode"},
          {15, "EsMultiChannelMode"}}},
    };
    return all;
}

// Searches the tables in order, and the first one that lists the key settles the result. A second
// table with the same key would not be reached, even when the class rules out the first.
const Table* tableOf(std::string_view key, std::optional<std::string_view> classId) {
    for (const auto& table : tables()) {
        for (auto k : table.keys) {
            if (k != key) continue;
            // A caller that passes no class also gets nothing here, since an empty optional
            // differs from one that holds TCCP.
            if (table.timecodeOnly && classId != std::optional<std::string_view>("TCCP")) return nullptr;
            return &table;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::vector<AVBEnumCase>> cases(std::string_view key, std::optional<std::string_view> classId) {
    const Table* table = tableOf(key, classId);
    if (!table) return std::nullopt;
    std::vector<AVBEnumCase> out;
    out.reserve(table->rows.size());
    for (const auto& row : table->rows) out.push_back({row.raw, std::string(row.label)});
    return out;
}

// An unknown key and a code without a row both give none. For usage_code, 7 gives mastermob and 8
// gives none, as the rows go from 7 to 9.
std::optional<std::string> label(std::string_view key, std::int32_t raw, std::optional<std::string_view> classId) {
    const Table* table = tableOf(key, classId);
    if (!table) return std::nullopt;
    for (const auto& row : table->rows)
        if (row.raw == raw) return std::string(row.label);
    return std::nullopt;
}

std::optional<std::vector<std::string>> stringChoices(std::string_view key) {
    if (key == "compress_method") return std::vector<std::string>{"AVHD", "PRLE", "NONE"};
    return std::nullopt;
}

}  // namespace AVBPropertyEnum

namespace AVBParameterNames {

namespace {

// Identifier (lower case, hyphenated, no braces) → display name, ascending.
// The rows come from the parameter definitions in the dictionaries of AAF
// files, most of them written by Media Composer, which identifies a parameter
// in a bin and in the AAF file it exports from the same sequence alike.
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
#include "avb/AVBParameterNameTable.inc"
};

// Accepts 36 characters in groups of 8, 4, 4, 4 and 12 with hyphens between them. Upper-case
// digits are refused because name() lower-cases its key, so a row holding one could never match.
constexpr bool isIdentifierText(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool hyphenAt = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenAt ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A row that lookups could never reach, or two rows for one identifier, is a
// fault of the generated table; it fails the build, not a lookup.
constexpr bool tableIsWellFormed() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (!isIdentifierText(kNames[i].first) || kNames[i].second.empty()) return false;
        // The strict comparison catches a repeated identifier as well as a wrong order.
        if (i > 0 && !(kNames[i - 1].first < kNames[i].first)) return false;
    }
    return true;
}
static_assert(tableIsWellFormed(), "parameter names must be unique, ascending, lower-case hyphenated identifiers");

// The map holds views into kNames, which has static storage, so no text is copied. Were an
// identifier repeated, the map would keep one row and drop the other without a sign.
const std::unordered_map<std::string_view, std::string_view>& nameMap() {
    static const std::unordered_map<std::string_view, std::string_view> map(std::begin(kNames), std::end(kNames));
    return map;
}

}  // namespace

// Strips whole runs of braces at either end, so {{ABC}} would be looked up as abc. White space
// inside the braces stays and makes the lookup fail, since the identifiers in the table hold only
// hex digits and hyphens.
std::optional<std::string> name(std::string_view identifier) {
    std::string text = platform::trimWhitespace(identifier);
    // inner points into text, so text must stay unchanged while inner is in use.
    std::string_view inner = text;
    while (!inner.empty() && (inner.front() == '{' || inner.front() == '}')) inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == '{' || inner.back() == '}')) inner.remove_suffix(1);
    const std::string key = platform::toLower(inner);
    const auto& map = nameMap();
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return std::string(found->second);
}

// A missing uuid and one whose value gives no string both end as none, before any lookup.
std::optional<std::string> nameForProperties(const AVBPropertyMap& properties) {
    const AVBValue* uuid = properties.find("uuid");
    const auto text = uuid ? uuid->stringValue() : std::nullopt;
    if (!text) return std::nullopt;
    return name(*text);
}

std::optional<std::string> nameForChunk(std::uint32_t index, Kelmar& document) {
    try {
        return nameForProperties(document.chunk(index).properties);
    } catch (const AVBError&) {
        // Only AVBError is turned into none; an exception of another kind passes to the caller.
        return std::nullopt;
    }
}

}  // namespace AVBParameterNames

}  // namespace tovrin::avb
