#include "edl/EDLTransition.hpp"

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
        if (first == 'W') {
            std::string wipeCode(code.substr(1));
            for (char& c : wipeCode) c = text::asciiUpper(c);
            return wipe(std::move(wipeCode));
        }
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

const std::string* EDLTransition::code() const noexcept {
    if (const auto* wipe = std::get_if<Wipe>(&value_)) return &wipe->code;
    if (const auto* other = std::get_if<Other>(&value_)) return &other->code;
    return nullptr;
}

}  // namespace tovrin::edl
