/*
 * Supplies readable names for class codes and for the effects in a bin. Class names come from a
 * fixed table. An effect's name is looked up by going from its chunk to the attribute object it
 * refers to; a plugin name found there wins over the effect's own identifier. The calls that take
 * a document turn an AVBError into "no name", so a damaged object costs the caller only its label.
 */
#include "avb/AVBClassNames.hpp"

#include <unordered_map>
#include <utility>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb {

namespace {

// Codes are matched with their case, so "MDES" and "mdes" are separate rows. Two codes may share a
// name, as "WAVE" and "WAVD" do, so a name does not lead back to one code.
constexpr std::pair<std::string_view, std::string_view> kClassTable[] = {
    {"ATTR", "Attributes"},
    {"PRLS", "Parameter List"},
    {"TMCS", "Time Crumb List"},
    {"ABIN", "Bin"},
    {"BINF", "Avid First Bin"},
    {"ASET", "Setting"},
    {"BVst", "Bin View Setting"},
    {"COMP", "Component"},
    {"SEQU", "Sequence"},
    {"CLIP", "Clip"},
    {"SCLP", "Source Clip"},
    {"TCCP", "Timecode"},
    {"ECCP", "Edgecode"},
    {"TRKR", "Track Ref"},
    {"PRCL", "Param Clip"},
    {"CTRL", "Control Clip"},
    {"FILL", "Filler"},
    {"TRKG", "Track Group"},
    {"CMPO", "Composition"},
    {"TKFX", "Track Effect"},
    {"TNFX", "Transition Effect"},
    {"PVOL", "Pan Volume Effect"},
    {"WARP", "Time Warp"},
    {"MASK", "Capture Mask"},
    {"STRB", "Strobe Effect"},
    {"SPED", "Motion Effect"},
    {"REPT", "Repeat"},
    {"RSET", "Essence Group"},
    {"SLCT", "Selector"},
    {"FILE", "File Locator"},
    {"WINF", "Win File Locator"},
    {"UNXL", "Unix File Locator"},
    {"WINL", "Windows Locator"},
    {"MSML", "MSM Locator"},
    {"URLL", "URL Locator"},
    {"PRIT", "Parameter Item"},
    {"GRFX", "Graphic Effect"},
    {"CCFX", "Color Correction Effect"},
    {"SHLP", "Shape List"},
    {"RLED", "RLE Descriptor"},
    {"MCBR", "Bin Ref"},
    {"MCMR", "Mob Ref"},
    {"TMBC", "Marker"},
    {"TKMN", "Tracker Manager"},
    {"TKDS", "Tracker Data Slot"},
    {"TKPS", "Tracker Parameter Slot"},
    {"TKDA", "Tracker Data"},
    {"TKPA", "Tracker Parameter"},
    {"FXPS", "Effect Param List"},
    {"AVUP", "CF User Param"},
    {"ASPI", "AudioSuite Plugin Effect"},
    {"EQMB", "Equalizer Multi Band"},
    {"APOS", "Position"},
    {"ABOB", "BOB Position"},
    {"DIDP", "DID Position"},
    {"MPGP", "MPG Position"},
    {"MDES", "Media Descriptor"},
    {"mdes", "Media Descriptor (OMF2)"},
    {"MDTP", "Tape Descriptor"},
    {"MDFM", "Film Descriptor"},
    {"MDNG", "Nagra Descriptor"},
    {"MDFL", "Media File Descriptor"},
    {"MULD", "Multi Descriptor"},
    {"WAVE", "WAVE Descriptor"},
    {"WAVD", "WAVE Descriptor"},
    {"AIFC", "AIFC Descriptor"},
    {"PCMA", "PCM Audio Descriptor"},
    {"MPGA", "MPEG Audio Descriptor"},
    {"DIDD", "DID Descriptor"},
    {"CDCI", "CDCI Descriptor"},
    {"MPGI", "MPEG Image Descriptor"},
    {"JPED", "JPEG Descriptor"},
    {"RGBA", "RGBA Descriptor"},
    {"DATD", "Data Descriptor"},
    {"ANCD", "ANC Data Descriptor"},
};

// Text made only of whitespace counts as no name, so callers never get a blank label.
std::optional<std::string> trimmedNonEmpty(std::string_view text) {
    std::string trimmed = platform::trimWhitespace(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// The properties of the chunk's ATTR object, or none.
const AVBPropertyMap* attributeMap(Kelmar& document, const AVBChunk& chunk) {
    const auto ref = refValue(chunk.properties, "attributes");
    // Index 0 is taken as "no attributes", the same as a missing reference.
    if (!ref || *ref == 0) return nullptr;
    try {
        const AVBChunk& attributes = document.chunk(*ref);
        // The reference may lead to an object of another class, whose properties must not be read
        // as attributes.
        if (attributes.classId != "ATTR") return nullptr;
        // Points into the document's own chunk: the caller does not own it and must not keep it
        // beyond the document.
        return &attributes.properties;
    } catch (const AVBError&) {
        return nullptr;
    }
}

}  // namespace

// The table is built once, on the first call. Keys and names are views of string literals, so the
// returned view stays valid after the call. A code without a row gives "Unknown".
std::string_view AVBClassNames::name(std::string_view classId) {
    static const auto table = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        for (const auto& [code, name] : kClassTable) map.emplace(code, name);
        return map;
    }();
    auto it = table.find(classId);
    return it == table.end() ? std::string_view("Unknown") : it->second;
}

// None when the attribute is missing, has no text value or is blank.
std::optional<std::string> AVBClassNames::pluginName(const AVBPropertyMap& attributes) {
    auto text = textValue(attributes, "_EFFECT_PLUGIN_NAME");
    if (!text) return std::nullopt;
    return trimmedNonEmpty(*text);
}

std::optional<std::string> AVBClassNames::effectNameFromProperties(std::string_view classId,
                                                                   const AVBPropertyMap& properties,
                                                                   const AVBPropertyMap& attributes) {
    // Comes before the class test, so a plugin name is used for an effect of whatever class.
    if (auto plugin = pluginName(attributes)) return plugin;
    // Only track and transition effects fall back to their identifier. A blank "effect_id" gives
    // none, not an empty name.
    if (classId == "TKFX" || classId == "TNFX") {
        if (auto id = textValue(properties, "effect_id")) return trimmedNonEmpty(*id);
    }
    return std::nullopt;
}

std::optional<std::string> AVBClassNames::effectName(Kelmar& document, std::uint32_t index) {
    // Used when the chunk has no attribute object, so that a track effect without one can still be
    // named by its "effect_id".
    static const AVBPropertyMap none;
    try {
        // Chunks live in one vector that lookups never resize, so the
        // reference stays good while the attribute object is decoded.
        const AVBChunk& chunk = document.chunk(index);
        const AVBPropertyMap* attributes = attributeMap(document, chunk);
        return effectNameFromProperties(chunk.classId, chunk.properties, attributes ? *attributes : none);
    } catch (const AVBError&) {
        return std::nullopt;
    }
}

// Reports the plugin name alone. A "TKFX" chunk with an "effect_id" but no plugin attribute gives
// none here, while `effectName` returns the identifier.
std::optional<std::string> AVBClassNames::attributePluginName(Kelmar& document, std::uint32_t index) {
    try {
        const AVBPropertyMap* attributes = attributeMap(document, document.chunk(index));
        if (!attributes) return std::nullopt;
        return pluginName(*attributes);
    } catch (const AVBError&) {
        // Reached when the chunk itself cannot be had; `attributeMap` deals with errors from the
        // attribute object on its own.
        return std::nullopt;
    }
}

}  // namespace tovrin::avb
