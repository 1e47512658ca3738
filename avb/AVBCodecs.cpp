/*
 * Routes a four-byte class code to the functions that read and write its payload. The routes are
 * built once in a hash map, from the core codes and the codec families, and then indexed by a
 * probing table that serves lookups of single codes, while supportedClassIds walks the map itself.
 * A code without a route decodes to an opaque map and encodes to the raw payload it came with. A
 * code whose family lacks the needed function is known but throws instead.
 */
#include "avb/AVBCodecs.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "avb/AVBError.hpp"
#include "avb/codecs/AVBCodecFamilies.hpp"

namespace tovrin::avb {

namespace {

// With none the codec is found through the route's family pointer; the other values name a core
// codec and leave that pointer null.
enum class Core { none, attributes, parameterList, timeCrumbList, bin };

struct Route {
    Core core = Core::none;
    const codecs::AVBCodecFamily* family = nullptr;
};

// Class codes are four bytes: packed into one word (the first byte highest)
// they key the table without hashing text on every object read.
std::uint32_t packedCode(std::string_view classId) {
    // "ATTR" packs to 0x41545452. The cast to unsigned char keeps a byte above 0x7F from being
    // sign-extended over the bytes already shifted up.
    std::uint32_t code = 0;
    for (char c : classId) code = code << 8 | static_cast<unsigned char>(c);
    return code;
}

const std::unordered_map<std::uint32_t, Route>& routes() {
    static const auto table = [] {
        std::unordered_map<std::uint32_t, Route> map;
        auto add = [&](std::string_view code, Route route) {
            if (code.size() != 4) throw std::logic_error("class codes are four bytes");
            // Assignment lets a later entry replace an earlier one, so a family that listed a core
            // code would take over its route.
            map[packedCode(code)] = route;
        };
        add("ATTR", {Core::attributes, nullptr});
        add("PRLS", {Core::parameterList, nullptr});
        add("TMCS", {Core::timeCrumbList, nullptr});
        add("ABIN", {Core::bin, nullptr});
        add("BINF", {Core::bin, nullptr});
        // Each route keeps the address of its family, so the families must stay where they are for
        // as long as the table is used.
        for (const auto& family : codecs::codecFamilies())
            for (auto code : family.classIds) add(code, {Core::none, &family});
        return map;
    }();
    return table;
}

// The routes again, as an open-addressed table of packed codes: every object
// read looks its code up, and this costs a multiplication and a probe or two
// where the hash map divides and follows a list.
class RouteIndex {
public:
    RouteIndex() {
        const auto& all = routes();
        // At most 512 of the 1024 slots are filled, so a free slot is certain to exist. Without
        // one the search for an unknown code would not end.
        if (all.size() > kSlots / 2) throw std::logic_error("too many class codes for the route index");
        for (const auto& [code, route] : all) {
            std::size_t i = slotOf(code);
            while (routes_[i]) i = (i + 1) & (kSlots - 1);
            codes_[i] = code;
            routes_[i] = &route;
        }
    }
    const Route* find(std::uint32_t code) const noexcept {
        for (std::size_t i = slotOf(code);; i = (i + 1) & (kSlots - 1)) {
            // A free slot is told by its null route, since codes_ holds 0 there and 0 is also a
            // possible code.
            if (!routes_[i]) return nullptr;
            if (codes_[i] == code) return routes_[i];
        }
    }

private:
    static constexpr std::size_t kSlots = 1024;
    // The product wraps at 32 bits and the shift keeps its top 10 bits, 0 to 1023, so the shift
    // must change together with kSlots. Code 1 gives 0x9E3779B1 >> 22, slot 632.
    static std::size_t slotOf(std::uint32_t code) noexcept { return (code * 0x9E3779B1u) >> 22; }
    std::array<std::uint32_t, kSlots> codes_{};
    std::array<const Route*, kSlots> routes_{};
};

const Route* routeOf(std::string_view classId) {
    // The load below reads four bytes whatever the length, so other lengths must leave first.
    if (classId.size() != 4) return nullptr;
    static const RouteIndex index;
    // packedCode of four bytes, as one load.
    return index.find(
        loadOrdered<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(classId.data()), AVBByteOrder::big));
}

// The map of a payload no codec reads. Apart, so that the dispatch of every
// other object does not make room for its work.
[[gnu::noinline]] AVBPropertyMap opaqueMap(std::string_view classId, const AVBData& payload) {
    AVBFields map;
    map.set("_note", AVBValue::string("opaque payload; class " + std::string(classId), AVBStringForm::macRoman));
    map.set("_raw", AVBValue::data(payload));
    return map.take();
}

AVBPropertyMap decodeOpaque(std::string_view classId, AVBReader& payload) {
    return opaqueMap(classId, payload.readData(payload.remaining()));
}

// Takes the place of a missing decode function, so decoderOf gives a callable pointer for every
// code and the error comes only when a payload is decoded.
AVBPropertyMap refuseDecode(std::string_view classId, AVBReader&) {
    throw AVBError::cannotEncode(std::string(classId));
}

}  // namespace

AVBCodecs::Decoder AVBCodecs::decoderOf(std::string_view classId) {
    const Route* route = routeOf(classId);
    if (!route) return decodeOpaque;
    switch (route->core) {
        case Core::attributes:
            return [](std::string_view, AVBReader& payload) { return decodeAttributes(payload); };
        case Core::parameterList:
            return [](std::string_view, AVBReader& payload) { return decodeParameterList(payload); };
        case Core::timeCrumbList:
            return [](std::string_view, AVBReader& payload) { return decodeTimeCrumbList(payload); };
        case Core::bin:
            return [](std::string_view code, AVBReader& payload) { return decodeBin(code, payload); };
        case Core::none:
            break;
    }
    return route->family->decode ? route->family->decode : refuseDecode;
}

AVBPropertyMap AVBCodecs::decode(std::string_view classId, const AVBData& payload, AVBByteOrder order) {
    const Decoder decoder = decoderOf(classId);
    if (decoder == decodeOpaque) return opaqueMap(classId, payload);
    AVBReader reader(payload, order);
    return decoder(classId, reader);
}

AVBData AVBCodecs::encode(std::string_view classId, const AVBPropertyMap& properties, AVBByteOrder order,
                          const AVBData& rawPayload) {
    const Route* route = routeOf(classId);
    if (!route) return rawPayload;
    switch (route->core) {
        case Core::attributes:
            return AVBData(encodeAttributes(properties, order));
        case Core::parameterList:
            return AVBData(encodeParameterList(properties, order));
        case Core::timeCrumbList:
            return AVBData(encodeTimeCrumbList(properties, order));
        case Core::bin:
            return AVBData(encodeBin(classId, properties, order));
        case Core::none:
            break;
    }
    if (!route->family->encode) throw AVBError::cannotEncode(std::string(classId));
    return AVBData(route->family->encode(classId, properties, order));
}

const std::set<std::string, std::less<>>& AVBCodecs::supportedClassIds() {
    static const auto ids = [] {
        std::set<std::string, std::less<>> set;
        // A family with only one of the two functions is left out, though isKnownClass still
        // accepts its codes. The bytes are taken highest first, undoing packedCode.
        for (const auto& [code, route] : routes())
            if (route.core != Core::none || (route.family->decode && route.family->encode))
                set.emplace(std::string{static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                                        static_cast<char>(code >> 8), static_cast<char>(code)});
        return set;
    }();
    return ids;
}

bool AVBCodecs::hasCodec(std::string_view classId) {
    return supportedClassIds().contains(classId);
}

bool AVBCodecs::isKnownClass(std::string_view classId) {
    return routeOf(classId) != nullptr;
}

}  // namespace tovrin::avb
