#include "avb/AVBRenumbering.hpp"

#include <algorithm>

namespace tovrin::avb {

namespace {

std::optional<AVBPropertyMap> remappedMap(const AVBPropertyMap& map, const AVBIndexMap& f) {
    AVBPropertyMap copy = map;
    if (!remapRefsInPlace(copy, f)) return std::nullopt;
    return copy;
}

}  // namespace

std::optional<AVBValue> remappedRefs(const AVBValue& value, const AVBIndexMap& f) {
    switch (value.kind()) {
        case AVBValue::Kind::ref: {
            const std::uint32_t r = *value.asRef();
            if (r == 0) return std::nullopt;
            const std::uint32_t mapped = f(r);
            if (mapped == r) return std::nullopt;
            return AVBValue::ref(mapped);
        }
        case AVBValue::Kind::refs: {
            const auto& entries = *value.asRefs();
            std::vector<std::uint32_t> out;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::uint32_t r = entries[i];
                const std::uint32_t mapped = r == 0 ? 0 : f(r);
                if (mapped != r && out.empty()) out.assign(entries.begin(), entries.end());
                if (!out.empty()) out[i] = mapped;
            }
            if (out.empty()) return std::nullopt;
            return AVBValue::refs(std::move(out));
        }
        case AVBValue::Kind::list: {
            const auto& rows = *value.asList();
            std::vector<AVBPropertyMap> out;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                auto row = remappedMap(rows[i], f);
                if (row && out.empty()) out.assign(rows.begin(), rows.end());
                if (row) out[i] = std::move(*row);
            }
            if (out.empty()) return std::nullopt;
            return AVBValue::list(std::move(out));
        }
        case AVBValue::Kind::dict: {
            auto map = remappedMap(*value.asDict(), f);
            if (!map) return std::nullopt;
            return AVBValue::dict(std::move(*map));
        }
        default:
            return std::nullopt;
    }
}

AVBValue remapRefs(const AVBValue& value, const AVBIndexMap& f) {
    auto changed = remappedRefs(value, f);
    return changed ? std::move(*changed) : value;
}

bool remapRefsInPlace(AVBPropertyMap& properties, const AVBIndexMap& f) {
    return properties.transformValues([&](const AVBValue& value) { return remappedRefs(value, f); });
}

AVBValue shiftRefsUp(const AVBValue& value, std::uint32_t k) {
    return remapRefs(value, [k](std::uint32_t r) { return r >= k ? r + 1 : r; });
}

AVBValue shiftRefsDown(const AVBValue& value, std::uint32_t k) {
    return remapRefs(value, [k](std::uint32_t r) -> std::uint32_t { return r == k ? 0 : r > k ? r - 1 : r; });
}

std::optional<std::uint32_t> renumberedIndex(std::uint32_t index, const std::vector<std::uint32_t>& removed) {
    const auto at = std::lower_bound(removed.begin(), removed.end(), index);
    if (at != removed.end() && *at == index) return std::nullopt;
    return index - static_cast<std::uint32_t>(at - removed.begin());
}

}  // namespace tovrin::avb
