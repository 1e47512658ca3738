#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFByteOrder.hpp"
#include "aaf/AAFTypeTables.hpp"

namespace tovrin::aaf {

class AAFObjectMap;

// One type as the toolkit reads values of it: a registered type, or one that
// a file's MetaDictionary defines. Types refer to each other by their index
// in the dictionary that holds them.
struct AAFTypeDef {
    static constexpr std::int32_t kNone = -1;

    AAFAuid id;  // the type's label as a UL (a file's AUID turned by ulOfAuid)
    std::string name;
    AAFTypeKind kind = AAFTypeKind::opaque;
    std::uint8_t size = 0;  // integers and characters
    bool isSigned = false;
    AAFCharacterSet charset = AAFCharacterSet::none;  // characters
    std::int32_t element = kNone;  // element, renamed or enumerated integer type
    std::string targetClass;       // references: the referenced class's name
    std::uint32_t count = 0;       // fixed arrays
    std::vector<std::pair<std::string, std::int64_t>> enumValues;
    std::vector<std::pair<std::string, AAFAuid>> extendibleValues;  // values as ULs
    std::vector<std::pair<std::string, std::int32_t>> members;      // records
};

// Where a property's type was found.
enum class AAFTypeSource : std::uint8_t {
    baseline,        // the registered properties, by pid or UL
    fileDictionary,  // the file's own MetaDictionary
    guess,           // neither knows it: the value's reading is guessed
};

struct AAFPropertyType {
    std::int32_t type = AAFTypeDef::kNone;  // index in the dictionary; kNone for a guess
    AAFTypeSource source = AAFTypeSource::guess;
    std::string_view name;  // the property's registered or defined name, when known
};

// The types of a document's properties: the registered tables, and on top of
// them what a file's MetaDictionary defines (extension and vendor
// properties, classes and types) and the names of the definitions a file's
// Dictionary holds. A file cannot redefine a registered label or pid; a
// file's type whose parts cannot be resolved (unknown ids, cycles) is no type.
class AAFTypeDictionary {
public:
    // The registered tables alone.
    AAFTypeDictionary();
    // The registered tables and the definitions among `objects` (an AAF
    // file's MetaDictionary and Dictionary), whose AUIDs are stored in
    // `order`. Reads every object once; bounded by the bytes they hold.
    // `stream` gives a stream an object's storage holds beside its properties
    // (the index of a record's member types), when the objects do not.
    using StreamReader =
        std::function<std::optional<std::vector<std::uint8_t>>(std::string_view objectPath, std::string_view name)>;
    static AAFTypeDictionary build(const AAFObjectMap& objects, AAFByteOrder order = AAFByteOrder::little,
                                   const StreamReader& stream = {});

    // A property's type: registered by pid first, then the file's.
    AAFPropertyType typeForPid(std::uint16_t pid) const;
    // A property's name by pid, whether or not its type is known: the
    // registered name first, then the one the file's MetaDictionary gives.
    std::optional<std::string_view> propertyName(std::uint16_t pid) const;
    // A property's type by its UL (MXF primer entries): registered first,
    // then the file's.
    AAFPropertyType typeForUL(const AAFAuid& propertyUL) const;

    // The type with this label (a UL, or a file's AUID turned by ulOfAuid).
    std::optional<std::int32_t> typeIndexByID(const AAFAuid& id) const;
    const AAFTypeDef& type(std::int32_t index) const { return types_.at(static_cast<std::size_t>(index)); }
    std::size_t typeCount() const noexcept { return types_.size(); }
    // The type `index` names after following renames (at most 16 of them);
    // none when a rename leads nowhere or in a circle.
    std::optional<std::int32_t> resolved(std::int32_t index) const;

    // The name of a definition (data, operation, parameter, container, codec,
    // class, type, property ...) by the key a weak reference stores: the
    // file's name first, else the registered name.
    std::optional<std::string_view> definitionName(const AAFAuid& storedKey) const;
    // A class's name by the id an object stores: registered first, then the
    // file's ClassDefinition name.
    std::optional<std::string_view> className(const AAFAuid& storedClassID) const;

    AAFByteOrder order() const noexcept { return order_; }

private:
    std::int32_t addType(AAFTypeDef def);

    AAFByteOrder order_ = AAFByteOrder::little;
    std::vector<AAFTypeDef> types_;
    std::unordered_map<AAFAuid, std::int32_t> typeByID_;
    struct FileProperty {
        AAFAuid ul;
        AAFAuid typeID;
        std::string name;
    };
    std::unordered_map<std::uint16_t, FileProperty> filePropertiesByPid_;
    std::unordered_map<AAFAuid, std::uint16_t> filePidByUL_;
    std::unordered_map<AAFAuid, std::string> definitionNames_;  // by stored key
    std::unordered_map<AAFAuid, std::string> fileClassNames_;   // by stored id
};

}  // namespace tovrin::aaf
