/*
 * Derives an object's display name from its path and compares class labels.
 */
#include "aaf/AAFObject.hpp"

#include <string_view>

#include "aaf/AAFClassIDs.hpp"

namespace tovrin::aaf {

std::string AAFObject::getDisplayName() const {
    std::string_view rest = path;
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::size_t slash = rest.rfind('/');
    // "/Set-0001/" gives "Set-0001"; "/" is already stripped to nothing and becomes "Root".
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last.empty()) return "Root";
    return std::string(last);
}

bool AAFClassIDs::matches(const AAFObject& object, const AAFAuid& classID) noexcept {
    return object.classID == classID;
}

}  // namespace tovrin::aaf
