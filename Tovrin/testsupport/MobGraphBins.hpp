#pragma once
// Bins for the mob-graph tests, built object by object: clips, fillers,
// sequences and compositions whose track rows name them, under an ABIN root
// that lists the compositions (added last by `bytes`).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tovrin/testsupport/BinFixture.hpp"
#include "avb/AVBValue.hpp"

namespace tovrin::test {

class MobGraphBin {
public:
    std::uint32_t add(std::string classId, avb::AVBPropertyMap properties = {}) {
        objects_.push_back(object(std::move(classId), std::move(properties)));
        return static_cast<std::uint32_t>(objects_.size());
    }
    avb::AVBPropertyMap& at(std::uint32_t index) { return objects_.at(index - 1).properties; }

    std::uint32_t clip(std::int32_t length, std::int32_t kind = 1) {
        return add("SCLP", props({{"length", avb::AVBValue::int_(length)},
                                  {"start_time", avb::AVBValue::int_(0)},
                                  {"media_kind_id", avb::AVBValue::int_(kind)}}));
    }
    std::uint32_t fill(std::int32_t length, std::int32_t kind = 1) {
        return add("FILL",
                   props({{"length", avb::AVBValue::int_(length)}, {"media_kind_id", avb::AVBValue::int_(kind)}}));
    }
    std::uint32_t sequence(std::vector<std::uint32_t> components, std::optional<std::int32_t> kind = 1) {
        avb::AVBPropertyMap map = props({{"components", avb::AVBValue::refs(std::move(components))}});
        if (kind) map.set("media_kind_id", avb::AVBValue::int_(*kind));
        return add("SEQU", std::move(map));
    }
    // A sequence of `count` clips of `length` frames each.
    std::uint32_t clips(int count, std::int32_t kind = 1, std::int32_t length = 10) {
        std::vector<std::uint32_t> components;
        for (int i = 0; i < count; ++i) components.push_back(clip(length, kind));
        return sequence(std::move(components), kind);
    }
    static avb::AVBPropertyMap track(std::uint32_t component, std::int32_t index) {
        return props({{"component", avb::AVBValue::ref(component)},
                      {"flags", avb::AVBValue::int_(0x005)},
                      {"index", avb::AVBValue::int_(index)}});
    }
    // A composition whose track rows name the components, in order; its
    // "mob_type_id" as given (none: no such property).
    std::uint32_t composition(const std::vector<std::uint32_t>& components,
                              std::optional<avb::AVBValue> mobType = std::nullopt, const std::string& name = "Cut") {
        std::vector<avb::AVBPropertyMap> rows;
        for (std::size_t i = 0; i < components.size(); ++i)
            rows.push_back(track(components[i], static_cast<std::int32_t>(i + 1)));
        avb::AVBPropertyMap map = props({{"name", text(name)}, {"tracks", avb::AVBValue::list(std::move(rows))}});
        if (mobType) map.set("mob_type_id", *mobType);
        const auto index = add("CMPO", std::move(map));
        mobs_.push_back(index);
        return index;
    }

    // The bin file, with an ABIN root listing the compositions added last.
    std::vector<std::uint8_t> bytes() const {
        auto objects = objects_;
        std::vector<avb::AVBPropertyMap> items;
        for (auto mob : mobs_) items.push_back(props({{"mob", avb::AVBValue::ref(mob)}}));
        objects.push_back(object("ABIN", props({{"items", avb::AVBValue::list(std::move(items))}})));
        return binBytes(objects, static_cast<std::uint32_t>(objects.size()));
    }
    std::uint32_t root() const { return static_cast<std::uint32_t>(objects_.size() + 1); }

private:
    std::vector<FixtureObject> objects_;
    std::vector<std::uint32_t> mobs_;
};

}  // namespace tovrin::test
