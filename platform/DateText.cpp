/*
 * Turns a time point into text for a given zone, using the reentrant time functions and a locale
 * object created once on first use.
 */
#include "platform/DateText.hpp"

#include <ctime>

#include <locale.h>

namespace tovrin::platform {

Clock systemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

std::string formatTime(TimePoint time, std::string_view strftimePattern, const TimeZone& zone) {
    // The C locale whatever the process's locale is: dates are file content.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));

    // floor rounds towards the past, so half a second before 1970 is -1, not 0.
    auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::tm parts{};
    if (zone.fixedOffset()) {
        // Shifting first lets gmtime_r yield the zone's wall-clock time.
        std::time_t shifted = static_cast<std::time_t>(seconds + *zone.fixedOffset());
        gmtime_r(&shifted, &parts);
    } else {
        std::time_t plain = static_cast<std::time_t>(seconds);
        localtime_r(&plain, &parts);
    }
    std::string pattern(strftimePattern);
    char buffer[256];
    // strftime_l returns 0 when the text does not fit, which gives an empty string.
    std::size_t length = strftime_l(buffer, sizeof buffer, pattern.c_str(), &parts, cLocale);
    return std::string(buffer, length);
}

}  // namespace tovrin::platform
