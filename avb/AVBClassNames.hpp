#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avb/AVBPropertyMap.hpp"

namespace tovrin::avb {

class Kelmar;

// Display names of object classes and of effects.
namespace AVBClassNames {

// The class table's name, or "Unknown" for a code it does not hold.
std::string_view name(std::string_view classId);

// The plug-in name an attribute list carries under "_EFFECT_PLUGIN_NAME", trimmed.
std::optional<std::string> pluginName(const AVBPropertyMap& attributes);
// The plug-in name, else the trimmed "effect_id" of a TKFX or TNFX.
std::optional<std::string> effectNameFromProperties(std::string_view classId, const AVBPropertyMap& properties,
                                                    const AVBPropertyMap& attributes);
// The effect name of a chunk, its "attributes" object consulted; none on any failure.
std::optional<std::string> effectName(Kelmar& document, std::uint32_t index);
// The plug-in name of the chunk's attribute object, without the effect-id fallback.
std::optional<std::string> attributePluginName(Kelmar& document, std::uint32_t index);

}  // namespace AVBClassNames

}  // namespace tovrin::avb
