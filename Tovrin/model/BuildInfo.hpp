#pragma once

#include <string_view>

// What this build of the program records about itself, set when it is built;
// an empty text is a value the build was not given.
namespace tovrin::BuildInfo {

std::string_view version();
// The source revision the program was built from.
std::string_view revision();
// The build type, such as "Release".
std::string_view configuration();
std::string_view copyright();
std::string_view author();
std::string_view authorSiteURL();
std::string_view authorChatURL();
std::string_view authorChatTitle();

// The licence texts the About view shows, as the system's packages hold them.
enum class LicenceText { libxml2, libzip, icu, nlohmannJson, apache2 };
std::string_view licenceText(LicenceText text);

}  // namespace tovrin::BuildInfo
