#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Random.hpp"
#include "platform/TextEncoding.hpp"
#include "xmeml/FCPDocument.hpp"
#include "xmeml/FCPParser.hpp"

namespace tovrin::xmeml::testing {

// A deterministic source: every UUID it makes differs from the last, and two
// sources made alike give the same sequence.
inline platform::RandomSource countingRandom(std::uint64_t after = 0) {
    auto counter = std::make_shared<std::uint64_t>(after);
    return [counter](std::span<std::uint8_t> out) {
        ++*counter;
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = i < 8 ? static_cast<std::uint8_t>(*counter >> (8 * i)) : 0;
        }
    };
}

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A whole document around `body`.
inline std::string xmemlDocument(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">" + std::string(body) +
           "</xmeml>\n";
}

inline std::shared_ptr<FCPDocument> parseText(std::string_view text) {
    return FCPParser::parse(platform::bytesOf(text), countingRandom());
}

inline std::shared_ptr<FCPDocument> parseBody(std::string_view body) {
    return parseText(xmemlDocument(body));
}

}  // namespace tovrin::xmeml::testing

namespace tovrin::xmeml {

inline void PrintTo(const FCPRate& rate, std::ostream* out) {
    *out << "{timebase " << rate.timebase << (rate.ntsc ? ", ntsc}" : "}");
}

}  // namespace tovrin::xmeml
