/*
 * Decides whether a value would survive storage in a limited field, and words that limit for a
 * message. `kind` selects the test and the wording; the bounds count only for whole numbers.
 */
#include "avb/AVBFieldRule.hpp"

#include "avb/AVBReader.hpp"

namespace tovrin::avb {

namespace {

// A bound as a reader writes it: with the minus sign, not a hyphen.
std::string boundText(std::int64_t bound) {
    // Negating after the cast to unsigned is defined even for the lowest int64, whose positive
    // counterpart does not fit; -128 gives 128.
    if (bound >= 0) return std::to_string(bound);
    return "\u2212" + std::to_string(-static_cast<std::uint64_t>(bound));
}

}  // namespace

bool AVBFieldRule::holds(const AVBValue& value) const {
    switch (kind) {
        case Kind::wholeNumber:
            if (auto v = value.asInt()) return *v >= min && *v <= max;
            // The sign of each bound is checked before its cast, since -1 would turn into a huge
            // unsigned number. With -128 to 127, an unsigned 200 fails and 5 passes.
            if (auto v = value.asUInt())
                return max >= 0 && *v <= static_cast<std::uint64_t>(max) &&
                       (min <= 0 || *v >= static_cast<std::uint64_t>(min));
            return false;
        case Kind::fourCharacters: {
            const std::string* text = value.asString();
            // Shorter texts pass, the empty one included.
            if (!text || text->size() > 4) return false;
            for (char c : *text)
                if (static_cast<unsigned char>(c) >= 0x80) return false;
            return true;
        }
        case Kind::uuid: {
            const std::string* text = value.asString();
            return text && parseUUIDText(*text).has_value();
        }
    }
    return false;
}

std::string AVBFieldRule::needs() const {
    switch (kind) {
        case Kind::wholeNumber:
            return "needs a whole number from " + boundText(min) + " to " + boundText(max);
        case Kind::fourCharacters:
            return "needs at most four ASCII characters, such as AVHD";
        case Kind::uuid:
            return "needs a UUID such as 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    }
    return {};
}

}  // namespace tovrin::avb
