#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "aaf/AAFAuid.hpp"

namespace tovrin::aaf {

class Ostrel;

// What a file's own dictionaries say about the definitions it uses: the
// names of its data and operation definitions (the Header's Dictionary), and
// the pids its property definitions give the properties a writer adds (the
// meta-dictionary). Each table is read on first use and kept; the document
// must not change while the dictionary lives.
class AAFDictionary {
public:
    explicit AAFDictionary(const Ostrel& document) : doc_(document) {}

    // The Name of the data definition with this Identification.
    std::optional<std::string> dataDefinitionName(const AAFAuid& identifier);
    // The Name of the operation definition (an effect) with this
    // Identification.
    std::optional<std::string> operationDefinitionName(const AAFAuid& identifier);
    // The local pid of the property the file defines by this name, compared
    // without regard to ASCII case; of two definitions of a name, the one at
    // the smaller path.
    std::optional<std::uint16_t> propertyPid(std::string_view name);

private:
    using Names = std::map<std::array<std::uint8_t, 16>, std::string>;
    const Names& definitions(std::optional<Names>& table, std::uint16_t setPid);
    const std::map<std::string, std::uint16_t, std::less<>>& propertyPids();

    const Ostrel& doc_;
    std::optional<Names> dataDefinitions_;
    std::optional<Names> operationDefinitions_;
    std::optional<std::map<std::string, std::uint16_t, std::less<>>> propertyPids_;
};

}  // namespace tovrin::aaf
