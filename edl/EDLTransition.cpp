/*
 * Sorts transition codes into five cases and stores them compactly. parse picks a case by the
 * first letter and builds it through the header's factories; value and code read it back. They
 * rely on one invariant: coded_ is set exactly when kind_ is wipe or other, which the constructors
 * and moves keep.
 */
#include "edl/EDLTransition.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "edl/EDLText.hpp"

namespace tovrin::edl {

EDLTransition EDLTransition::parse(std::string_view code) {
    // The one-letter codes of nearly every event line, told from their byte.
    if (code.size() == 1) {
        switch (code.front()) {
            case 'C':
            case 'c':
                return cut();
            case 'D':
            case 'd':
                return dissolve();
            case 'K':
            case 'k':
                return key();
            default:
                break;
        }
    }
    // Every list writes its codes in ASCII: they are told apart by their
    // bytes, and only a wipe's code is upper-cased.
    if (text::isAscii(code)) {
        const char first = code.empty() ? '\0' : text::asciiUpper(code.front());
        if (code.size() == 1 && first == 'C') return cut();
        if (code.size() == 1 && first == 'D') return dissolve();
        // "w001" gives the code "001", and a lone "W" a wipe with an empty code.
        if (first == 'W') {
            std::string wipeCode(code.substr(1));
            for (char& c : wipeCode) c = text::asciiUpper(c);
            return wipe(std::move(wipeCode));
        }
        // Whatever follows the K is not kept. An empty code or one like "CX" falls through to
        // other.
        if (first == 'K') return key();
        return other(std::string(code));
    }
    std::string upper = text::upper(code);
    if (upper == "C") return cut();
    if (upper == "D") return dissolve();
    if (upper.starts_with('W')) return wipe(upper.substr(1));
    if (upper.starts_with('K')) return key();
    return other(std::string(code));
}

// The cast needs Case and the variant's alternatives in the same order. A cut, dissolve or key
// leaves coded_ null.
EDLTransition::EDLTransition(Value value) : kind_(static_cast<Case>(value.index())) {
    if (kind_ == Case::wipe || kind_ == Case::other) coded_ = std::make_unique<const Value>(std::move(value));
}

EDLTransition::EDLTransition(const EDLTransition& other)
    : coded_(other.coded_ ? std::make_unique<const Value>(*other.coded_) : nullptr), kind_(other.kind_) {}

EDLTransition& EDLTransition::operator=(const EDLTransition& other) {
    // The copy is complete before the noexcept move, so a failed allocation leaves this transition
    // unchanged.
    if (this != &other) *this = EDLTransition(other);
    return *this;
}

const EDLTransition::Value& EDLTransition::value() const noexcept {
    // Shared by all transitions of these cases, whereas a wipe's or other's reference is good only
    // while its transition keeps that value.
    static const Value cutValue = Cut{};
    static const Value dissolveValue = Dissolve{};
    static const Value keyValue = Key{};
    switch (kind_) {
        case Case::cut:
            return cutValue;
        case Case::dissolve:
            return dissolveValue;
        case Case::key:
            return keyValue;
        case Case::wipe:
        case Case::other:
            break;
    }
    return *coded_;
}

const std::string* EDLTransition::code() const noexcept {
    if (!coded_) return nullptr;
    if (const auto* wipe = std::get_if<Wipe>(coded_.get())) return &wipe->code;
    // coded_ holds nothing but a Wipe or an Other, so this get cannot throw out of the noexcept
    // method.
    return &std::get<Other>(*coded_).code;
}

}  // namespace tovrin::edl
