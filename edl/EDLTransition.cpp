#include "edl/EDLTransition.hpp"

#include "edl/EDLText.hpp"

namespace tovrin::edl {

EDLTransition EDLTransition::parse(std::string_view code) {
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
